/*
 * Lets the editor tests drive private parts of VornAudioProcessorEditor through a friend struct,
 * and adds helpers that write and read processor parameters and record writes.
 * VornEditorTestAccess only forwards: it runs the editor's timer step on demand, hands out
 * references to its combos, buttons, labels, keyboard and tooltip window, and finds a knob by
 * parameter id. The tamo::test helpers work on the processor's apvts with normalised values.
 * WriteRecorder listens to one parameter and keeps every value reported to its listeners.
 */
#pragma once

#include "PluginEditor.h"

#include <gtest/gtest.h>

// The editor's widgets are private; the tests reach the ones they drive through this friend.
struct VornEditorTestAccess
{
    using Editor = VornAudioProcessorEditor;

    // Calls the timer callback synchronously, so a test advances the editor's periodic update
    // without running a message loop or waiting for the interval.
    static void tick (Editor& e) { e.timerCallback(); }
    static juce::uint8 noiseGrey (float r) { return Editor::noiseGrey (r); }
    static int currentEffect (const Editor& e) { return e.currentEffect; }
    // JUCE's Timer reports 0 here while the timer is stopped.
    static int timerInterval (const Editor& e) { return e.getTimerInterval(); }

    // The combos and buttons sit inside wrapper members; these dereference the inner widget, so
    // the wrapper and its widget must already exist when called.
    static juce::ComboBox& legatoCombo (Editor& e) { return *e.legatoModeCombo->comboBox; }
    static juce::ComboBox& unisonCombo (Editor& e) { return *e.unisonVoicesCombo->comboBox; }
    static juce::ComboBox& voiceCountCombo (Editor& e) { return *e.voiceCountCombo->comboBox; }
    static juce::TextButton& unisonButton (Editor& e) { return *e.unisonButton->button; }
    static juce::TextButton& invertButton (Editor& e) { return *e.fenvInvertButton->button; }
    static juce::TextButton& prevArrow (Editor& e) { return *e.prevEffectButton; }
    static juce::TextButton& nextArrow (Editor& e) { return *e.nextEffectButton; }
    static juce::Label& pageName (Editor& e) { return *e.effectNameLabel; }
    static juce::Label& popup (Editor& e) { return *e.valuePopupLabel; }
    static juce::Label& title (Editor& e) { return *e.titleLabel; }
    static juce::MidiKeyboardComponent& keyboard (Editor& e) { return *e.keyboardComponent; }
    static juce::TooltipWindow& tooltipWindow (Editor& e) { return e.tooltipWindow; }

    // Linear search over knobs(); the first knob whose parameterId matches wins.
    static Editor::LabeledSlider& knob (Editor& e, const juce::String& parameterId)
    {
        for (auto* k : knobs (e))
            if (k->parameterId == parameterId)
                return *k;
        // Throws rather than returning a reference to nothing, so a misspelt id fails the test at
        // once.
        throw std::runtime_error (("no knob for " + parameterId).toStdString());
    }

    // Lists the 57 knobs as raw pointers taken with get(); they stay valid only while the editor
    // holds them, and a knob left out of this list cannot be found by knob().
    static std::vector<Editor::LabeledSlider*> knobs (Editor& e)
    {
        return { e.reverbDryWetKnob.get(),  e.reverbDecayKnob.get(),    e.reverbWidthKnob.get(),
                 e.reverbDampKnob.get(),    e.reverbPredelayKnob.get(), e.reverbInputLPFKnob.get(),
                 e.reverbInputHPFKnob.get(), e.phaserMixKnob.get(),     e.phaserDepthKnob.get(),
                 e.phaserFeedbackKnob.get(), e.phaserRateKnob.get(),    e.phaserStagesKnob.get(),
                 e.volumeKnob.get(),        e.tuneKnob.get(),           e.octaveKnob.get(),
                 e.voiceDetuneKnob.get(),   e.portamentoKnob.get(),     e.osc1PitchKnob.get(),
                 e.osc2PitchKnob.get(),     e.oscillator2detuneKnob.get(), e.pulseWidthKnob.get(),
                 e.xmodKnob.get(),          e.brightnessKnob.get(),     e.envelopeToPitchKnob.get(),
                 e.pwEnvKnob.get(),         e.pwOfsKnob.get(),          e.osc1MixKnob.get(),
                 e.osc2MixKnob.get(),       e.noiseMixKnob.get(),       e.cutoffKnob.get(),
                 e.resonanceKnob.get(),     e.filterEnvAmountKnob.get(), e.filterKeyFollowKnob.get(),
                 e.multimodeKnob.get(),     e.lfoFrequencyKnob.get(),   e.lfoAmount1Knob.get(),
                 e.lfoAmount2Knob.get(),    e.filterAttackKnob.get(),   e.filterDecayKnob.get(),
                 e.filterSustainKnob.get(), e.filterReleaseKnob.get(),  e.attackKnob.get(),
                 e.decayKnob.get(),         e.sustainKnob.get(),        e.releaseKnob.get(),
                 e.filterDetuneKnob.get(),  e.envelopeDetuneKnob.get(), e.portamentoDetuneKnob.get(),
                 e.levelDifKnob.get(),      e.pan1Knob.get(),           e.pan2Knob.get(),
                 e.pan3Knob.get(),          e.pan4Knob.get(),           e.pan5Knob.get(),
                 e.pan6Knob.get(),          e.pan7Knob.get(),           e.pan8Knob.get() };
    }
};

namespace tamo::test
{
// Sets a parameter the way a host or a program change would (normalised value, host notified).
inline void setParameter (VornAudioProcessor& processor, const char* id, float normalisedValue)
{
    // getParameter yields nullptr for an unknown id, which is turned into an exception here.
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    // Expects a value in 0..1; listeners, and so any WriteRecorder on this parameter, see the
    // write.
    parameter->setValueNotifyingHost (normalisedValue);
}

inline float parameterValue (VornAudioProcessor& processor, const char* id)
{
    // Returns the normalised 0..1 value, not the value in the parameter's own range.
    return processor.apvts.getParameter (id)->getValue();
}

// Records every value handed to a parameter's listeners, i.e. every write with host notification.
struct WriteRecorder : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so the recorder must not
    // outlive the parameter it references.
    explicit WriteRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~WriteRecorder() override { parameter.removeListener (this); }

    // The parameter index is ignored; values are kept in notification order, repeats included.
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    // Gestures carry no value, so nothing is recorded for them.
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
};
} // namespace tamo::test
