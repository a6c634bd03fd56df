// The editor's component tree: every control in creation order with its kind, text, tool-tip, bounds,
// look-and-feel, colours and parameter binding.
#include "EditorTestAccess.h"

#include <typeinfo>

namespace
{
using Editor = VornAudioProcessorEditor;
using Access = VornEditorTestAccess;
using R = juce::Rectangle<int>;

// The kind of component a table row expects, which decides what is checked for it.
enum class Kind
{
    title,    // label, 14 bold, accent blue
    subLabel, // label, 9 bold, white
    pageName, // label, 11 bold, white
    // a rotary slider, followed in creation order by its caption label
    knob,
    // a TextButton that toggles on click and is bound to a parameter
    toggle,
    // a ComboBox, checked for tool-tip, bounds, look and colours only
    combo,
    // a page button with no toggle state and no tool-tip
    arrow
};

// Which look-and-feel a control must carry; hasLook maps each value to one of the editor's nested
// classes by exact type.
enum class Look
{
    editor,
    oscillator,
    filter,
    lfo,
    envelope,
    syncStep
};

// One expected control; an empty string stands for no parameter or no tool-tip.
struct Row
{
    Kind kind;
    const char* text; // label text, knob caption, button text; unused for combos
    // looked up in the processor's value tree for knobs and toggles; empty for labels, menus and
    // arrows
    const char* parameterId;
    const char* tooltip;
    // in editor coordinates, compared exactly
    R bounds;
    R caption; // knobs only
    // Defaults to the editor's look, so only controls with a section look name one.
    Look look = Look::editor;
};

// Creation order; bounds from the layout table.
const std::vector<Row> controls = {
    { Kind::title, "MASTER", "", "", R (0, 55, 85, 20), {} },
    { Kind::title, "GLOBAL", "", "", R (90, 55, 135, 20), {} },
    { Kind::title, "OSCILLATORS", "", "", R (230, 10, 240, 20), {} },
    { Kind::title, "MIXER", "", "", R (475, 170, 75, 20), {} },
    { Kind::title, "FILTER", "", "", R (565, 10, 60, 20), {} },
    { Kind::title, "MOD LFO", "", "", R (552, 170, 165, 20), {} },
    { Kind::subLabel, "MODULATION TYPE", "", "", R (552, 290, 165, 12), {} },
    { Kind::subLabel, "TRIGGER", "", "", R (552, 347, 165, 12), {} },
    { Kind::title, "FILTER ENV", "", "", R (726, 10, 260, 20), {} },
    { Kind::title, "AMP ENV", "", "", R (726, 155, 260, 20), {} },
    { Kind::title, "VOICE VARIATION", "", "", R (726, 275, 260, 20), {} },
    { Kind::title, "EFFECTS", "", "", R (993, 10, 148, 20), {} },
    { Kind::subLabel, "FILTER", "", "", R (1037, 275, 60, 12), {} },
    { Kind::knob, "MIX", "reverbDryWet", "Reverb dry/wet mix", R (1015, 60, 40, 40), R (1015, 102, 40, 15) },
    { Kind::knob, "DECAY", "reverbDecay", "Reverb decay time", R (1080, 60, 40, 40), R (1080, 102, 40, 15) },
    { Kind::knob, "WIDTH", "reverbWidth", "Reverb stereo width", R (1015, 130, 40, 40), R (1015, 172, 40, 15) },
    { Kind::knob, "DAMP", "reverbDamp", "Reverb damping (high frequency attenuation)", R (1080, 130, 40, 40),
      R (1080, 172, 40, 15) },
    { Kind::knob, "PREDLY", "reverbPredelay", "Reverb predelay time", R (1047, 200, 40, 40), R (1047, 242, 40, 15) },
    { Kind::knob, "IN LPF", "reverbInputLPF", "Reverb input low-pass filter", R (1015, 290, 40, 40),
      R (1015, 332, 40, 15) },
    { Kind::knob, "IN HPF", "reverbInputHPF", "Reverb input high-pass filter", R (1080, 290, 40, 40),
      R (1080, 332, 40, 15) },
    { Kind::knob, "MIX", "phaserMix", "Phaser dry/wet mix", R (1015, 70, 40, 40), R (1015, 112, 40, 15) },
    { Kind::knob, "DEPTH", "phaserDepth", "Phaser modulation depth", R (1080, 70, 40, 40), R (1080, 112, 40, 15) },
    { Kind::knob, "FDBCK", "phaserFeedback", "Phaser feedback/resonance", R (1015, 140, 40, 40),
      R (1015, 182, 40, 15) },
    { Kind::knob, "RATE", "phaserRate", "Phaser LFO rate/speed", R (1080, 140, 40, 40), R (1080, 182, 40, 15) },
    { Kind::knob, "STAGES", "phaserStages", "Number of phaser stages (1-12)", R (1045, 210, 40, 40),
      R (1045, 252, 40, 15) },
    { Kind::toggle, "ANALOG", "phaserAnalog", "Digital (off) vs Analog JFET (on)", R (1034, 280, 65, 24), {},
      Look::syncStep },
    { Kind::arrow, "<", "", "", R (1009, 35, 20, 20), {} },
    { Kind::arrow, ">", "", "", R (1105, 35, 20, 20), {} },
    { Kind::pageName, "PHASER", "", "", R (1017, 35, 100, 20), {} },
    { Kind::knob, "VOLUME", "Volume", "Master volume control", R (18, 100, 50, 50), R (18, 150, 50, 15) },
    { Kind::knob, "FINE", "Tune", "Fine tuning in cents (-100 to +100)", R (18, 177, 50, 50), R (18, 227, 50, 15) },
    { Kind::knob, "COARSE", "Octave", "Octave transpose (-2 to +2)", R (18, 252, 50, 50), R (18, 302, 50, 15) },
    { Kind::knob, "SPREAD", "VoiceDetune", "Unison voice detune for thicker sound", R (112, 100, 40, 40),
      R (112, 140, 40, 15) },
    { Kind::knob, "GLIDE", "Portamento", "Glide time between notes (portamento)", R (162, 100, 40, 40),
      R (162, 140, 40, 15) },
    { Kind::subLabel, "LEGATO", "", "", R (100, 285, 115, 12), {} },
    { Kind::combo, "", "", "Legato mode: controls envelope behavior when playing legato", R (100, 300, 115, 25), {} },
    { Kind::toggle, "UNI", "Unison", "Unison mode: layers all voices onto a single note", R (100, 180, 35, 24), {} },
    { Kind::subLabel, "UNISON", "", "", R (100, 165, 115, 12), {} },
    { Kind::combo, "", "", "Number of voices played per note (1-16)", R (140, 180, 75, 25), {} },
    { Kind::subLabel, "VOICES", "", "", R (100, 230, 115, 12), {} },
    { Kind::combo, "", "", "Maximum synthesizer polyphony (1-32 voices)", R (100, 245, 115, 25), {} },
    { Kind::knob, "OSC1", "Osc1Pitch", "Oscillator 1 transpose in semitones", R (240, 60, 45, 45),
      R (240, 105, 45, 15), Look::oscillator },
    { Kind::knob, "OSC2", "Osc2Pitch", "Oscillator 2 transpose in semitones", R (240, 123, 45, 45),
      R (240, 168, 45, 15), Look::oscillator },
    { Kind::knob, "DETUNE", "Oscillator2detune", "Fine detune of oscillator 2 for beating", R (252, 213, 45, 45),
      R (252, 258, 45, 15), Look::oscillator },
    { Kind::knob, "PW", "PulseWidth", "Pulse width of square waves (50% = perfect square)", R (302, 213, 45, 45),
      R (302, 258, 45, 15), Look::oscillator },
    { Kind::knob, "XMOD", "Xmod", "Cross modulation: OSC1 modulates OSC2 frequency", R (352, 213, 45, 45),
      R (352, 258, 45, 15), Look::oscillator },
    { Kind::knob, "BRIGHT", "Brightness", "Filter brightness (cuts high frequencies)", R (402, 213, 45, 45),
      R (402, 258, 45, 15), Look::oscillator },
    { Kind::knob, "P ENV", "EnvelopeToPitch", "Filter envelope amount applied to pitch", R (277, 283, 45, 45),
      R (277, 328, 45, 15), Look::oscillator },
    { Kind::knob, "PW ENV", "PwEnv", "Envelope amount applied to pulse width", R (327, 283, 45, 45),
      R (327, 328, 45, 15), Look::oscillator },
    { Kind::knob, "PW OFS", "PwOfs", "Pulse width offset for oscillator 2", R (377, 283, 45, 45),
      R (377, 328, 45, 15), Look::oscillator },
    { Kind::toggle, "SAW", "Osc1Saw", "Enable sawtooth waveform for OSC1 (rich harmonics)", R (293, 72, 35, 20), {},
      Look::oscillator },
    { Kind::toggle, "PUL", "Osc1Pulse", "Enable square/pulse waveform for OSC1", R (333, 72, 35, 20), {},
      Look::oscillator },
    { Kind::toggle, "SAW", "Osc2Saw", "Enable sawtooth waveform for OSC2", R (293, 135, 35, 20), {},
      Look::oscillator },
    { Kind::toggle, "PUL", "Osc2Pulse", "Enable square/pulse waveform for OSC2", R (333, 135, 35, 20), {},
      Look::oscillator },
    { Kind::toggle, "SYNC", "Osc2HardSync", "Hard Sync: OSC1 resets OSC2 for metallic timbres", R (377, 101, 40, 22),
      {}, Look::syncStep },
    { Kind::toggle, "STEP", "PitchQuant", "Quantize pitch to semitones (sequencer effect)", R (422, 101, 40, 22), {},
      Look::syncStep },
    { Kind::knob, "OSC1", "Osc1Mix", "Oscillator 1 volume in mix", R (487, 215, 50, 50), R (487, 265, 50, 15),
      Look::oscillator },
    { Kind::knob, "OSC2", "Osc2Mix", "Oscillator 2 volume in mix", R (487, 285, 50, 50), R (487, 335, 50, 15),
      Look::oscillator },
    { Kind::knob, "NOISE", "NoiseMix", "White noise volume in mix", R (487, 355, 50, 50), R (487, 405, 50, 15),
      Look::oscillator },
    { Kind::knob, "CUTOFF", "Cutoff", "Filter cutoff frequency (opens/closes filter)", R (492, 35, 40, 40),
      R (492, 75, 40, 15), Look::filter },
    { Kind::knob, "RES", "Resonance", "Filter resonance (emphasizes cutoff frequency)", R (537, 35, 40, 40),
      R (537, 75, 40, 15), Look::filter },
    { Kind::knob, "ENV", "FilterEnvAmount", "Envelope amount applied to filter (temporal modulation)",
      R (582, 35, 40, 40), R (582, 75, 40, 15), Look::filter },
    { Kind::knob, "TRACK", "FilterKeyFollow", "Keyboard tracking: filter opens with higher notes", R (515, 95, 40, 40),
      R (515, 135, 40, 15), Look::filter },
    { Kind::knob, "MIX", "Multimode", "Mix between low-pass and high-pass", R (560, 95, 40, 40), R (560, 135, 40, 15),
      Look::filter },
    { Kind::toggle, "LP24", "FourPole", "24dB/octave filter (4-pole) for steeper slope", R (645, 46, 45, 22), {},
      Look::filter },
    { Kind::toggle, "BP", "BandpassBlend", "Enable band-pass mode", R (645, 76, 45, 22), {}, Look::filter },
    { Kind::toggle, "PUSH", "SelfOscPush", "Push filter into self-oscillation", R (645, 106, 45, 22), {},
      Look::filter },
    { Kind::knob, "RATE", "LfoFrequency", "LFO speed (low frequency oscillator)", R (569, 210, 40, 40),
      R (569, 250, 40, 15), Look::lfo },
    { Kind::knob, "FREQ", "LfoAmount1", "LFO frequency modulation intensity", R (614, 210, 40, 40),
      R (614, 250, 40, 15), Look::lfo },
    { Kind::knob, "PW", "LfoAmount2", "LFO pulse width modulation intensity", R (659, 210, 40, 40),
      R (659, 250, 40, 15), Look::lfo },
    { Kind::toggle, "SIN", "LfoSineWave", "Sine waveform for LFO (smooth modulation)", R (578, 305, 35, 22), {},
      Look::lfo },
    { Kind::toggle, "SQ", "LfoSquareWave", "Square waveform for LFO (abrupt modulation)", R (617, 305, 35, 22), {},
      Look::lfo },
    { Kind::toggle, "S&H", "LfoSampleHoldWave", "Sample & Hold: random stepped modulation", R (656, 305, 35, 22), {},
      Look::lfo },
    { Kind::toggle, "OSC1", "LfoOsc1", "LFO modulates oscillator 1 pitch", R (578, 362, 35, 22), {}, Look::lfo },
    { Kind::toggle, "OSC2", "LfoOsc2", "LFO modulates oscillator 2 pitch", R (617, 362, 35, 22), {}, Look::lfo },
    { Kind::toggle, "FLT", "LfoFilter", "LFO modulates filter cutoff frequency", R (656, 362, 35, 22), {},
      Look::lfo },
    { Kind::toggle, "PW1", "LfoPw1", "LFO modulates oscillator 1 pulse width", R (597, 394, 35, 22), {}, Look::lfo },
    { Kind::toggle, "PW2", "LfoPw2", "LFO modulates oscillator 2 pulse width", R (636, 394, 35, 22), {}, Look::lfo },
    { Kind::knob, "A", "FilterAttack", "Attack: filter rise time (0 = instant)", R (748, 35, 50, 50),
      R (748, 85, 50, 15), Look::envelope },
    { Kind::knob, "D", "FilterDecay", "Decay: time to reach sustain level", R (803, 35, 50, 50), R (803, 85, 50, 15),
      Look::envelope },
    { Kind::knob, "S", "FilterSustain", "Sustain: level held while note is pressed", R (858, 35, 50, 50),
      R (858, 85, 50, 15), Look::envelope },
    { Kind::knob, "R", "FilterRelease", "Release: fall time after note release", R (913, 35, 50, 50),
      R (913, 85, 50, 15), Look::envelope },
    { Kind::toggle, "INVERSE", "FenvInvert", "Invert filter envelope (closes instead of opening)",
      R (821, 110, 70, 20), {}, Look::envelope },
    { Kind::knob, "A", "Attack", "Attack: volume rise time (0 = instant)", R (748, 185, 50, 50), R (748, 235, 50, 15),
      Look::envelope },
    { Kind::knob, "D", "Decay", "Decay: time to reach sustain level", R (803, 185, 50, 50), R (803, 235, 50, 15),
      Look::envelope },
    { Kind::knob, "S", "Sustain", "Sustain: volume level held", R (858, 185, 50, 50), R (858, 235, 50, 15),
      Look::envelope },
    { Kind::knob, "R", "Release", "Release: sound fade-out time", R (913, 185, 50, 50), R (913, 235, 50, 15),
      Look::envelope },
    { Kind::knob, "Flt", "FilterDetune", "Filter variation between voices (0 = clean, max = vintage detuned)",
      R (768, 300, 40, 40), R (768, 340, 40, 15) },
    { Kind::knob, "Env", "EnvelopeDetune", "Envelope variation between voices (simulates analog imperfection)",
      R (813, 300, 40, 40), R (813, 340, 40, 15) },
    { Kind::knob, "Port", "PortamentoDetune", "Portamento variation between voices", R (858, 300, 40, 40),
      R (858, 340, 40, 15) },
    { Kind::knob, "Level", "LevelDif", "Volume variation between voices (simulates component differences)",
      R (903, 300, 40, 40), R (903, 340, 40, 15) },
    { Kind::knob, "V1", "Pan1", "Stereo panning of voice 1", R (738, 370, 25, 25), R (738, 395, 25, 12) },
    { Kind::knob, "V2", "Pan2", "Stereo panning of voice 2", R (768, 370, 25, 25), R (768, 395, 25, 12) },
    { Kind::knob, "V3", "Pan3", "Stereo panning of voice 3", R (798, 370, 25, 25), R (798, 395, 25, 12) },
    { Kind::knob, "V4", "Pan4", "Stereo panning of voice 4", R (828, 370, 25, 25), R (828, 395, 25, 12) },
    { Kind::knob, "V5", "Pan5", "Stereo panning of voice 5", R (858, 370, 25, 25), R (858, 395, 25, 12) },
    { Kind::knob, "V6", "Pan6", "Stereo panning of voice 6", R (888, 370, 25, 25), R (888, 395, 25, 12) },
    { Kind::knob, "V7", "Pan7", "Stereo panning of voice 7", R (918, 370, 25, 25), R (918, 395, 25, 12) },
    { Kind::knob, "V8", "Pan8", "Stereo panning of voice 8", R (948, 370, 25, 25), R (948, 395, 25, 12) },
};

// Compares exact dynamic types, so a class derived from the expected one would not match;
// getLookAndFeel falls back to the parent's look when a component has none of its own, so a look
// inherited from the editor passes as Look::editor.
bool hasLook (juce::Component& c, Look look)
{
    auto& lnf = c.getLookAndFeel();
    switch (look)
    {
        case Look::editor: return typeid (lnf) == typeid (Editor::HardwareLookAndFeel);
        case Look::oscillator: return typeid (lnf) == typeid (Editor::OscillatorLookAndFeel);
        case Look::filter: return typeid (lnf) == typeid (Editor::FilterLookAndFeel);
        case Look::lfo: return typeid (lnf) == typeid (Editor::LfoLookAndFeel);
        case Look::envelope: return typeid (lnf) == typeid (Editor::EnvelopeLookAndFeel);
        case Look::syncStep: return typeid (lnf) == typeid (Editor::SyncStepLookAndFeel);
    }
    // Reached only for a value outside the enum.
    return false;
}

// Empty for any component that is not a TooltipClient, so such components and controls without a
// tip read alike.
juce::String tooltipOf (juce::Component& c)
{
    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

// JUCE keeps the tool-tip delay private and offers no getter. An explicit instantiation may name a
// private member, so this reads the delay the window was really given.
int& tipDelayOf (juce::TooltipWindow& window);

// Takes the member pointer as a template argument; the friend defined inside becomes the body of
// the tipDelayOf declared above once the class is instantiated.
template <int juce::TooltipWindow::*delay>
struct TipDelayReader
{
    friend int& tipDelayOf (juce::TooltipWindow& window) { return window.*delay; }
};

// This explicit instantiation names the private member and so defines tipDelayOf.
template struct TipDelayReader<&juce::TooltipWindow::millisecondsBeforeTipAppears>;

// Builds a processor and an editor for each test; the editor is declared second, so it is
// destroyed first.
class EditorLayoutTest : public ::testing::Test
{
protected:
    VornAudioProcessor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    // Hit testing only finds components of a visible editor, as in a window.
    void SetUp() override { editor->setVisible (true); }

    // The children createControls made, in creation order: everything but the pop-up, the keyboard,
    // the title and the tool-tip window, which the constructor adds around them.
    std::vector<juce::Component*> controlChildren()
    {
        std::vector<juce::Component*> result;
        // Compared by address, so the four extra components are skipped wherever the constructor
        // placed them in the child list.
        for (auto* child : editor->getChildren())
            if (child != &Access::popup (*editor) && child != &Access::keyboard (*editor)
                && child != &Access::title (*editor) && child != &Access::tooltipWindow (*editor))
                result.push_back (child);
        return result;
    }
};

TEST_F (EditorLayoutTest, WindowSizeAndChildCounts)
{
    // The window is fixed at 1140 by 450 pixels.
    EXPECT_EQ (editor->getWidth(), 1140);
    EXPECT_EQ (editor->getHeight(), 450);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (Access::timerInterval (*editor), 100) << "menus follow their parameters, noise shimmers";

    // 156 from the control table, plus pop-up, keyboard, title and tool-tip window.
    EXPECT_EQ (editor->getNumChildComponents(), 160);

    // Each dynamic_cast adds 0 or 1; TextButton covers both toggles and arrows, and Label both
    // section labels and knob captions.
    int labels = 0, sliders = 0, buttons = 0, combos = 0;
    for (auto* child : controlChildren())
    {
        labels += dynamic_cast<juce::Label*> (child) != nullptr;
        sliders += dynamic_cast<juce::Slider*> (child) != nullptr;
        buttons += dynamic_cast<juce::TextButton*> (child) != nullptr;
        combos += dynamic_cast<juce::ComboBox*> (child) != nullptr;
    }
    // 17 section labels and 57 knob captions; with 57 sliders, 22 buttons and 3 menus that makes
    // the 156 control children.
    EXPECT_EQ (labels, 17 + 57); // labels and knob captions
    EXPECT_EQ (sliders, 57);
    // 20 toggles and the 2 page arrows.
    EXPECT_EQ (buttons, 20 + 2);
    EXPECT_EQ (combos, 3);
    EXPECT_EQ (Access::tooltipWindow (*editor).getParentComponent(), editor.get());
    // tipDelayOf reads the private field itself, so this is the delay the editor gave the window,
    // not an assumed default.
    EXPECT_EQ (tipDelayOf (Access::tooltipWindow (*editor)), 700) << "milliseconds before a tip appears";
}

TEST_F (EditorLayoutTest, EveryControlInCreationOrderWithItsTextsBoundsLooksAndBinding)
{
    // Walks the table and the children side by side: next moves one step per row and a second step
    // for each knob, to take its caption.
    const auto children = controlChildren();
    ASSERT_EQ (children.size(), 156u);
    const auto white = juce::Colours::white;
    // Expected text colour of titles and of the arrows' text.
    const juce::Colour accent (0xff4da6ff);

    size_t next = 0;
    for (size_t r = 0; r < controls.size(); ++r)
    {
        const auto& expected = controls[r];
        SCOPED_TRACE ("row " + std::to_string (r + 1) + " \"" + expected.text + "\" " + expected.parameterId);
        // at throws when there are fewer children than the table needs, instead of reading past
        // the end.
        auto* child = children.at (next++);

        switch (expected.kind)
        {
            case Kind::title:
            case Kind::subLabel:
            case Kind::pageName:
            {
                auto* label = dynamic_cast<juce::Label*> (child);
                ASSERT_NE (label, nullptr);
                EXPECT_EQ (label->getText(), expected.text);
                // Labels carry no component name, unlike toggles, whose name equals their text.
                EXPECT_TRUE (label->getName().isEmpty());
                EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
                EXPECT_TRUE (label->getFont().isBold());
                // Heights by kind: 14 for titles, 9 for sub-labels, 11 for the page name.
                const float height = expected.kind == Kind::title ? 14.0f : expected.kind == Kind::subLabel ? 9.0f : 11.0f;
                EXPECT_FLOAT_EQ (label->getFont().getHeight(), height);
                EXPECT_EQ (label->findColour (juce::Label::textColourId), expected.kind == Kind::title ? accent : white);
                EXPECT_TRUE (tooltipOf (*label).isEmpty());
                EXPECT_EQ (label->getBounds(), expected.bounds);
                EXPECT_TRUE (hasLook (*label, Look::editor));
                break;
            }
            case Kind::knob:
            {
                auto* slider = dynamic_cast<juce::Slider*> (child);
                ASSERT_NE (slider, nullptr);
                // The caption must be the child right after its slider; a swapped order fails this
                // cast or the text check.
                auto* caption = dynamic_cast<juce::Label*> (children.at (next++));
                ASSERT_NE (caption, nullptr);

                // Every knob shares one drag setup: rotary drag in both directions, no text box,
                // sensitivity 200 and no velocity mode.
                EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
                EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
                EXPECT_EQ (slider->getMouseDragSensitivity(), 200);
                EXPECT_FALSE (slider->getVelocityBasedMode());
                EXPECT_EQ (slider->getBounds(), expected.bounds);
                EXPECT_TRUE (hasLook (*slider, expected.look));
                EXPECT_EQ (tooltipOf (*slider), expected.tooltip);

                EXPECT_EQ (caption->getText(), expected.text);
                EXPECT_EQ (caption->getBounds(), expected.caption);
                EXPECT_EQ (tooltipOf (*caption), expected.tooltip); // pointing at the caption shows the same tip
                EXPECT_FLOAT_EQ (caption->getFont().getHeight(), 10.0f);
                EXPECT_FALSE (caption->getFont().isBold());
                EXPECT_EQ (caption->getJustificationType(), juce::Justification::centred);
                EXPECT_TRUE (hasLook (*caption, Look::editor)); // section colours never reach captions
                EXPECT_EQ (caption->findColour (juce::Label::textColourId), white);

                // Bound to its parameter: a host change moves the knob to the parameter's value.
                auto* parameter = processor.apvts.getParameter (expected.parameterId);
                ASSERT_NE (parameter, nullptr);
                // A host-side write of 0.3 must reach the slider through its binding, converted to
                // the parameter's real range.
                parameter->setValueNotifyingHost (0.3f);
                EXPECT_NEAR (slider->getValue(), parameter->convertFrom0to1 (0.3f), 1e-4);
                // The slider's range matches the parameter's NormalisableRange at both ends.
                EXPECT_DOUBLE_EQ (slider->getMinimum(), parameter->getNormalisableRange().start);
                EXPECT_DOUBLE_EQ (slider->getMaximum(), parameter->getNormalisableRange().end);
                EXPECT_TRUE (slider->isDoubleClickReturnEnabled()); // back to the default
                // The double-click target is the parameter's default converted from normalised to
                // real units.
                EXPECT_NEAR (slider->getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()),
                             1e-4);
                break;
            }
            case Kind::toggle:
            {
                auto* button = dynamic_cast<juce::TextButton*> (child);
                ASSERT_NE (button, nullptr);
                EXPECT_EQ (button->getButtonText(), expected.text);
                EXPECT_EQ (button->getName(), expected.text);
                // Toggles flip on click; the arrows below must not.
                EXPECT_TRUE (button->getClickingTogglesState());
                EXPECT_EQ (tooltipOf (*button), expected.tooltip);
                EXPECT_EQ (button->getBounds(), expected.bounds);
                EXPECT_TRUE (hasLook (*button, expected.look));

                auto* parameter = processor.apvts.getParameter (expected.parameterId);
                ASSERT_NE (parameter, nullptr);
                // Writing 1 and then 0 checks the binding both ways and leaves every toggle off
                // afterwards.
                parameter->setValueNotifyingHost (1.0f);
                EXPECT_TRUE (button->getToggleState());
                parameter->setValueNotifyingHost (0.0f);
                EXPECT_FALSE (button->getToggleState());
                break;
            }
            case Kind::combo:
            {
                auto* combo = dynamic_cast<juce::ComboBox*> (child);
                ASSERT_NE (combo, nullptr);
                EXPECT_EQ (tooltipOf (*combo), expected.tooltip);
                EXPECT_EQ (combo->getBounds(), expected.bounds);
                EXPECT_TRUE (hasLook (*combo, Look::editor));
                // All three menus share one colour set, compared as exact ARGB values.
                EXPECT_EQ (combo->findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff1e1e1e));
                EXPECT_EQ (combo->findColour (juce::ComboBox::textColourId), juce::Colour (0xffff3030));
                EXPECT_EQ (combo->findColour (juce::ComboBox::outlineColourId), juce::Colour (0xffff3030));
                EXPECT_EQ (combo->findColour (juce::ComboBox::buttonColourId), juce::Colour (0xff3a3a3a));
                EXPECT_EQ (combo->findColour (juce::ComboBox::arrowColourId), juce::Colour (0xffff3030));
                break;
            }
            case Kind::arrow:
            {
                auto* button = dynamic_cast<juce::TextButton*> (child);
                ASSERT_NE (button, nullptr);
                EXPECT_EQ (button->getButtonText(), expected.text);
                // The arrows are plain buttons that keep no toggle state.
                EXPECT_FALSE (button->getClickingTogglesState());
                EXPECT_TRUE (tooltipOf (*button).isEmpty());
                EXPECT_EQ (button->getBounds(), expected.bounds);
                EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2d2d2d));
                EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), accent);
                break;
            }
        }
    }
    // Every child has been matched to a row, so no control exists outside the table.
    EXPECT_EQ (next, children.size());
}

TEST_F (EditorLayoutTest, ChoiceMenusHoldTheirItemsAndStartOnTheirInitialItem)
{
    struct Case
    {
        // Held by reference, since a ComboBox cannot be copied.
        juce::ComboBox& combo;
        std::vector<std::pair<int, const char*>> items;
        int initialId;
    };
    // In the unison and voice menus each item ID equals its shown number, so the voice menu's IDs
    // jump (4, 6, 8, 12 ...) and its initial ID 8 means eight voices; the legato IDs 1 to 4 are
    // positions.
    const Case cases[] = {
        { Access::legatoCombo (*editor), { { 1, "Keep All" }, { 2, "Keep Filter Env" }, { 3, "Keep Amp Env" }, { 4, "Retrig" } }, 1 },
        { Access::unisonCombo (*editor), { { 1, "1" }, { 2, "2" }, { 3, "3" }, { 4, "4" }, { 5, "5" }, { 6, "6" }, { 7, "7" },
                                           { 8, "8" }, { 9, "9" }, { 10, "10" }, { 11, "11" }, { 12, "12" }, { 13, "13" },
                                           { 14, "14" }, { 15, "15" }, { 16, "16" } }, 1 },
        { Access::voiceCountCombo (*editor), { { 1, "1" }, { 2, "2" }, { 4, "4" }, { 6, "6" }, { 8, "8" }, { 12, "12" },
                                               { 16, "16" }, { 24, "24" }, { 32, "32" } }, 8 },
    };
    for (const auto& c : cases)
    {
        // The menu's tool-tip names it in failure output.
        SCOPED_TRACE (c.combo.getTooltip().toStdString());
        ASSERT_EQ (c.combo.getNumItems(), (int) c.items.size());
        for (int i = 0; i < c.combo.getNumItems(); ++i)
        {
            // Checked by index, so order matters as well as membership.
            EXPECT_EQ (c.combo.getItemId (i), c.items[(size_t) i].first);
            EXPECT_EQ (c.combo.getItemText (i), c.items[(size_t) i].second);
        }
        EXPECT_EQ (c.combo.getSelectedId(), c.initialId);
    }
}

TEST_F (EditorLayoutTest, KeyboardTitleAndPopupAreSetUpAsTheWindowNeedsThem)
{
    auto& keyboard = Access::keyboard (*editor);
    // Keys 36 to 84 at 18 pixels each need more than the 435 pixels given, so only part of the
    // range shows and the view can scroll.
    EXPECT_EQ (keyboard.getBounds(), R (17, 369, 435, 70));
    EXPECT_EQ (keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_EQ (keyboard.getRangeStart(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 84);
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), 18.0f);
    // Asked to start at 48, but the keyboard never scrolls past its last key: with 84 ending at the right
    // edge of 435 pixels the lowest visible key is 45. It scrolls within 36..45 only.
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 45);
    // Requests outside 36..45 are clamped to the nearer end.
    keyboard.setLowestVisibleKey (0);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 36);
    keyboard.setLowestVisibleKey (84);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 45);

    auto& title = Access::title (*editor);
    EXPECT_EQ (title.getText(), "TAMO SYNTH 2");
    EXPECT_EQ (title.getBounds(), R (10, 10, 210, 35));
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 36.0f);
    EXPECT_EQ (title.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::white);
    // Arial, or the metric-compatible family this system has for it.
    const auto typeface = title.getFont().getTypefaceName();
    // Either family name passes, since which one the font resolves to depends on the fonts
    // installed.
    EXPECT_TRUE (typeface == "Arial" || typeface == "Liberation Sans") << typeface;

    auto& popup = Access::popup (*editor);
    EXPECT_FALSE (popup.isVisible());
    // Empty bounds and text until a knob first shows the pop-up.
    EXPECT_TRUE (popup.getBounds().isEmpty());
    EXPECT_TRUE (popup.getText().isEmpty());
    EXPECT_TRUE (popup.getFont().isBold());
    EXPECT_FLOAT_EQ (popup.getFont().getHeight(), 14.0f);
    EXPECT_EQ (popup.findColour (juce::Label::backgroundColourId), juce::Colour (0xdd000000));
    EXPECT_EQ (popup.findColour (juce::Label::outlineColourId), juce::Colour (0xff4da6ff));
    // A 2-pixel border on every side keeps the text off the outline.
    EXPECT_EQ (popup.getBorderSize(), juce::BorderSize<int> (2));
}

// Hit testing decides which component a click reaches; the page-name label lies over both arrows but
// takes no clicks.
TEST_F (EditorLayoutTest, ClicksOnTheArrowsUnderThePageNameReachTheArrows)
{
    auto& prev = Access::prevArrow (*editor);
    auto& next = Access::nextArrow (*editor);
    // The points include each arrow's corners and x = 1017 and 1116, the page name's first and
    // last columns, where the label lies over an arrow.
    const std::tuple<int, int, juce::Component*> points[] = {
        { 1009, 35, &prev }, { 1015, 45, &prev }, { 1017, 45, &prev }, { 1028, 54, &prev },
        { 1105, 35, &next }, { 1110, 45, &next }, { 1116, 45, &next }, { 1124, 54, &next },
    };
    for (const auto& [x, y, expected] : points)
        EXPECT_EQ (editor->getComponentAt (x, y), expected) << x << ", " << y;

    // At this point only the label is there, yet getComponentAt must not return it, since it takes
    // no clicks.
    EXPECT_NE (editor->getComponentAt (1060, 45), &Access::pageName (*editor));
}

TEST_F (EditorLayoutTest, ArrowsFlipBetweenThePhaserAndReverbPages)
{
    // Reads one knob's slider visibility by parameter ID.
    const auto visible = [this] (const char* id) { return Access::knob (*editor, id).slider->isVisible(); };
    const auto onPhaserPage = [&]
    {
        EXPECT_EQ (Access::currentEffect (*editor), 0);
        EXPECT_EQ (Access::pageName (*editor).getText(), "PHASER");
        for (const auto* id : { "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages" })
        {
            EXPECT_TRUE (visible (id)) << id;
            EXPECT_TRUE (Access::knob (*editor, id).label->isVisible()) << id;
        }
        for (const auto* id : { "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay",
                                "reverbInputLPF", "reverbInputHPF" })
        {
            EXPECT_FALSE (visible (id)) << id;
            EXPECT_FALSE (Access::knob (*editor, id).label->isVisible()) << id;
        }
    };
    const auto onReverbPage = [&]
    {
        EXPECT_EQ (Access::currentEffect (*editor), 1);
        EXPECT_EQ (Access::pageName (*editor).getText(), "REVERB");
        for (const auto* id : { "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages" })
            EXPECT_FALSE (visible (id)) << id;
        for (const auto* id : { "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay",
                                "reverbInputLPF", "reverbInputHPF" })
            EXPECT_TRUE (visible (id)) << id;
    };
    // Hit-tests as a click would and then calls onClick directly, so it fails when the point
    // reaches no button.
    const auto click = [this] (int x, int y)
    {
        auto* button = dynamic_cast<juce::Button*> (editor->getComponentAt (x, y));
        ASSERT_NE (button, nullptr);
        button->onClick();
    };

    // Starts on the phaser page; with two pages, either arrow flips to the other one.
    onPhaserPage();
    click (1110, 45); // ">" under the page name
    onReverbPage();
    // 1122 lies right of the page name, on the bare > arrow.
    click (1122, 40); // ">" again
    onPhaserPage();
    click (1020, 45); // "<" under the page name
    onReverbPage();
    // 1012 lies left of the page name, on the bare < arrow.
    click (1012, 50);
    onPhaserPage();

    // Hidden knobs keep following their parameters.
    tamo::test::setParameter (processor, "reverbPredelay", 0.5f);
    // 0.5 normalised reads as 50 on the knob's real range, even while the knob is hidden.
    EXPECT_NEAR (Access::knob (*editor, "reverbPredelay").slider->getValue(), 50.0, 1e-6);
}

TEST_F (EditorLayoutTest, PageVisibilityAlsoCoversTheReverbSubLabelAndTheAnalogToggle)
{
    // The bounds tell the reverb FILTER sub-label apart from the filter section title with the
    // same text; buttons are found by text alone.
    const auto find = [this] (const juce::String& text) -> juce::Component*
    {
        for (auto* child : controlChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text
                                                                   && label->getBounds() == R (1037, 275, 60, 12))
                return label;
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        }
        return nullptr;
    };
    auto* reverbFilter = find ("FILTER");
    auto* analog = find ("ANALOG");
    ASSERT_NE (reverbFilter, nullptr);
    ASSERT_NE (analog, nullptr);

    EXPECT_FALSE (reverbFilter->isVisible());
    EXPECT_TRUE (analog->isVisible());
    // onClick is called directly and moves one page, from phaser to reverb.
    Access::nextArrow (*editor).onClick();
    EXPECT_TRUE (reverbFilter->isVisible());
    EXPECT_FALSE (analog->isVisible());
}
} // namespace
