#pragma once

#include "PluginProcessor.h"

#include <memory>

// The synthesizer's fixed-size window: ten sections of knobs, toggles and choice menus bound to the
// processor's parameter tree, an effects panel with a phaser and a reverb page, the on-screen keyboard
// and a value pop-up for the knob being dragged. It reaches the processor only through `apvts` and
// `keyboardState`.
class VornAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    //==============================================================================
    // Look-and-feels. Only colours differ between them; every knob is drawn by the one routine below.
    class HardwareLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        HardwareLookAndFeel();
        ~HardwareLookAndFeel() override;

        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                               juce::Slider& slider) override;

        // JUCE's button font, made smaller for a caption that would not fit the button at full size.
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    };

    class OscillatorLookAndFeel : public HardwareLookAndFeel
    {
    public:
        OscillatorLookAndFeel();
        ~OscillatorLookAndFeel() override;
    };

    class FilterLookAndFeel : public HardwareLookAndFeel
    {
    public:
        FilterLookAndFeel();
        ~FilterLookAndFeel() override;
    };

    class EnvelopeLookAndFeel : public HardwareLookAndFeel
    {
    public:
        EnvelopeLookAndFeel();
        ~EnvelopeLookAndFeel() override;
    };

    class LfoLookAndFeel : public HardwareLookAndFeel
    {
    public:
        LfoLookAndFeel();
        ~LfoLookAndFeel() override;
    };

    // Amber toggles; deliberately not a HardwareLookAndFeel.
    class SyncStepLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SyncStepLookAndFeel();
        ~SyncStepLookAndFeel() override;
    };

    //==============================================================================
    // Widget holders. They are not components: the editor adds their widgets as its own children.
    // Never copied or moved, because the slider callbacks capture the holder's widgets.
    class LabeledSlider
    {
    public:
        LabeledSlider (const juce::String& caption, const juce::String& parameterId,
                       juce::AudioProcessorValueTreeState& tree, const juce::String& tooltip,
                       VornAudioProcessorEditor* editor);

        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String parameterId;
        VornAudioProcessorEditor* editor = nullptr; // not owned; null means no value pop-up

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
    };

    class LabeledButton
    {
    public:
        LabeledButton (const juce::String& caption, const juce::String& parameterId,
                       juce::AudioProcessorValueTreeState& tree, const juce::String& tooltip);

        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledButton)
    };

    class LabeledComboBox
    {
    public:
        LabeledComboBox();

        std::unique_ptr<juce::ComboBox> comboBox;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledComboBox)
    };

    class CustomTooltipWindow : public juce::TooltipWindow
    {
    public:
        CustomTooltipWindow (juce::Component* parent, int millisecondsBeforeTipAppears);
        ~CustomTooltipWindow() override;
    };

    //==============================================================================
    explicit VornAudioProcessorEditor (VornAudioProcessor&);
    ~VornAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows `slider`'s value in the shared pop-up at the bottom-right corner; called while a knob is
    // dragged.
    void showValuePopup (juce::Slider* slider, const juce::String& parameterId);

    // The pop-up's text for a value of the parameter `parameterId` (number plus unit suffix).
    static juce::String valuePopupText (float value, const juce::String& parameterId);

    // The offered voice-count item nearest to `voiceCount`; on a tie the smaller count.
    static int nearestOfferedVoiceCount (int voiceCount);

private:
    friend struct VornEditorTestAccess; // lets the tests drive the timer and reach the widgets

    void timerCallback() override;
    void createControls();
    void switchEffect (int effect);

    // Writes the noise dots that touch `area` into `backgroundImage` and returns that image.
    const juce::Image& renderBackground (juce::Rectangle<int> area);

    // The grey level (10..17) of a noise dot for the random number r in [0, 1).
    static juce::uint8 noiseGrey (float r);

    VornAudioProcessor& audioProcessor;

    // Declared before every widget so they outlive every component that uses them.
    HardwareLookAndFeel hardwareLookAndFeel;
    SyncStepLookAndFeel syncStepLookAndFeel;
    OscillatorLookAndFeel oscillatorLookAndFeel;
    FilterLookAndFeel filterLookAndFeel;
    EnvelopeLookAndFeel envelopeLookAndFeel;
    LfoLookAndFeel lfoLookAndFeel;

    // MASTER
    std::unique_ptr<LabeledSlider> volumeKnob, tuneKnob, octaveKnob;

    // GLOBAL
    std::unique_ptr<LabeledSlider> voiceDetuneKnob, portamentoKnob;
    std::unique_ptr<LabeledButton> unisonButton;
    std::unique_ptr<LabeledComboBox> voiceCountCombo, unisonVoicesCombo, legatoModeCombo;
    std::unique_ptr<juce::Label> voicesLabel, unisonLabel, legatoLabel, globalLabel;

    // OSCILLATORS
    std::unique_ptr<LabeledSlider> osc1PitchKnob, osc2PitchKnob, oscillator2detuneKnob, pulseWidthKnob, xmodKnob,
        brightnessKnob, envelopeToPitchKnob, pwEnvKnob, pwOfsKnob;
    std::unique_ptr<LabeledButton> osc1SawButton, osc2SawButton, osc1PulseButton, osc2PulseButton, osc2HardSyncButton,
        pitchQuantButton;

    // MIXER
    std::unique_ptr<LabeledSlider> osc1MixKnob, osc2MixKnob, noiseMixKnob;

    // FILTER
    std::unique_ptr<LabeledSlider> cutoffKnob, resonanceKnob, filterEnvAmountKnob, filterKeyFollowKnob, multimodeKnob;
    std::unique_ptr<LabeledButton> fourPoleButton, bandpassBlendButton, selfOscPushButton;

    // MOD LFO
    std::unique_ptr<LabeledSlider> lfoFrequencyKnob, lfoAmount1Knob, lfoAmount2Knob;
    std::unique_ptr<LabeledButton> lfoSineWaveButton, lfoSquareWaveButton, lfoSampleHoldWaveButton, lfoOsc1Button,
        lfoOsc2Button, lfoFilterButton, lfoPw1Button, lfoPw2Button;

    // FILTER ENV
    std::unique_ptr<LabeledSlider> filterAttackKnob, filterDecayKnob, filterSustainKnob, filterReleaseKnob;
    std::unique_ptr<LabeledButton> fenvInvertButton;

    // AMP ENV
    std::unique_ptr<LabeledSlider> attackKnob, decayKnob, sustainKnob, releaseKnob;

    // VOICE VARIATION
    std::unique_ptr<LabeledSlider> filterDetuneKnob, envelopeDetuneKnob, portamentoDetuneKnob, levelDifKnob, pan1Knob,
        pan2Knob, pan3Knob, pan4Knob, pan5Knob, pan6Knob, pan7Knob, pan8Knob;

    // EFFECTS
    std::unique_ptr<LabeledSlider> reverbDryWetKnob, reverbDecayKnob, reverbWidthKnob, reverbDampKnob,
        reverbPredelayKnob, reverbInputLPFKnob, reverbInputHPFKnob, phaserMixKnob, phaserDepthKnob,
        phaserFeedbackKnob, phaserRateKnob, phaserStagesKnob;
    std::unique_ptr<LabeledButton> phaserAnalogButton;

    int currentEffect = 0; // 0 phaser page, 1 reverb page

    std::unique_ptr<juce::TextButton> prevEffectButton, nextEffectButton;
    std::unique_ptr<juce::Label> effectNameLabel;

    std::unique_ptr<juce::Label> masterLabel, oscillatorsLabel, mixerLabel, filterLabel, modLfoLabel,
        modulationTypeLabel, triggerLabel, filterEnvLabel, ampEnvLabel, voiceVariationLabel, effectsLabel,
        reverbFilterLabel;

    CustomTooltipWindow tooltipWindow;
    std::unique_ptr<juce::Label> valuePopupLabel;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboardComponent;
    std::unique_ptr<juce::Label> titleLabel;

    // Background and noise dots, kept between paints: only the dot pixels are rewritten each time.
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessorEditor)
};
