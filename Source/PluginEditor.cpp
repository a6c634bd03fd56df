/*
 * The editor window. createControls builds every label, knob, toggle, combo box and effect-page
 * control, resized places them at fixed pixel positions, and paint draws a cached noise background
 * with section separators. Knobs and toggles are built from the processor's parameter tree by
 * parameter ID. The three combo boxes write their parameter through writeChoice when changed, and
 * the 100 ms timer brings them back in line with the parameters and repaints. The effects section
 * shows one page at a time, chosen by the arrow buttons through switchEffect. In the constructor,
 * the controls must exist before switchEffect runs and before setSize triggers resized.
 */
#include "PluginEditor.h"

#include <cstring>

namespace
{
using Editor = VornAudioProcessorEditor;

// noiseGrey hard-codes this colour's channel value, so changing this colour also means changing
// the value there.
const juce::Colour backgroundColour (0xff0a0a0a);
const juce::Colour accentColour (0xff4da6ff);

// These counts double as the voice combo's item IDs. nearestOfferedVoiceCount snaps the VoiceCount
// parameter to one of them.
constexpr int offeredVoiceCounts[] = { 1, 2, 4, 6, 8, 12, 16, 24, 32 };

enum class LabelStyle
{
    title,
    subLabel,
    pageName
};

// Sets the font height by style: titles 14, sub-labels 9, page names 11. Titles use the accent
// colour and the rest are white.
std::unique_ptr<juce::Label> makeLabel (const juce::String& text, LabelStyle style)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    const float height = style == LabelStyle::title ? 14.0f : style == LabelStyle::subLabel ? 9.0f : 11.0f;
    label->setFont (juce::Font (height, juce::Font::bold));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, style == LabelStyle::title ? accentColour : juce::Colours::white);
    return label;
}

// The title asks for Arial. JUCE's Linux font list knows only real family names, so where Arial itself is
// missing use Liberation Sans, the metric-compatible family fontconfig maps Arial to.
juce::String titleTypefaceName()
{
    const auto available = juce::Font::findAllTypefaceNames();

    // Arial wins when both families are installed.
    for (const auto* name : { "Arial", "Liberation Sans" })
        if (available.contains (name))
            return name;

    // Used when neither family is installed.
    return juce::Font::getDefaultSansSerifFontName();
}

// The slider is a square of the given size at (x, y), and its caption takes the same x and width
// at the given caption row.
void placeKnob (Editor::LabeledSlider& knob, int x, int y, int size, int captionY, int captionHeight)
{
    knob.slider->setBounds (x, y, size, size);
    knob.label->setBounds (x, captionY, size, captionHeight);
}

void placeKnob (Editor::LabeledSlider& knob, int x, int y, int size)
{
    // The caption sits directly under the knob and is 15 pixels high.
    placeKnob (knob, x, y, size, y + size, 15);
}

// The effects knobs' captions sit two pixels lower than the others.
void placeEffectKnob (Editor::LabeledSlider& knob, int x, int y)
{
    placeKnob (knob, x, y, 40, y + 42, 15);
}

// Combo item IDs start at 1, so (itemId - 1) / steps spreads them evenly over 0..1. Example:
// legato item 3 with 3 steps writes 2/3. A missing parameter ID writes nothing.
void writeChoice (juce::AudioProcessorValueTreeState& tree, const char* parameterId, int itemId, float steps)
{
    if (auto* parameter = tree.getParameter (parameterId))
        parameter->setValueNotifyingHost ((float) (itemId - 1) / steps);
}

// It skips an already selected ID and sends no notification. The timer's updates therefore never
// run onChange, and so never write the parameter back.
void selectQuietly (juce::ComboBox& comboBox, int itemId)
{
    if (comboBox.getSelectedId() != itemId)
        comboBox.setSelectedId (itemId, juce::dontSendNotification);
}
} // namespace

//==============================================================================
Editor::CustomTooltipWindow::CustomTooltipWindow (juce::Component* parent, int millisecondsBeforeTipAppears)
    : juce::TooltipWindow (parent, millisecondsBeforeTipAppears)
{
}

Editor::CustomTooltipWindow::~CustomTooltipWindow() = default;

//==============================================================================
VornAudioProcessorEditor::VornAudioProcessorEditor (VornAudioProcessor& p)
    : AudioProcessorEditor (&p), audioProcessor (p), tooltipWindow (this, 700)
{
    // Children that set no look-and-feel of their own draw with this one.
    setLookAndFeel (&hardwareLookAndFeel);
    setOpaque (true); // paint covers every pixel, so the window need not draw what lies beneath

    // A hidden child until showValuePopup fills it in and shows it.
    valuePopupLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    valuePopupLabel->setFont (juce::Font (14.0f, juce::Font::bold));
    valuePopupLabel->setJustificationType (juce::Justification::centred);
    valuePopupLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xdd000000));
    valuePopupLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    valuePopupLabel->setColour (juce::Label::outlineColourId, accentColour);
    valuePopupLabel->setBorderSize (juce::BorderSize<int> (2));
    addChildComponent (*valuePopupLabel);

    // switchEffect reads the effect knobs and buttons, so it must come after createControls. Page
    // 0 makes the phaser page the first one shown, replacing the label's initial "REVERB" text.
    createControls();
    switchEffect (0);

    // The keyboard shares the processor's keyboardState. It can show keys 36..84 and opens
    // scrolled to key 48.
    keyboardComponent = std::make_unique<juce::MidiKeyboardComponent> (audioProcessor.keyboardState,
                                                                       juce::MidiKeyboardComponent::horizontalKeyboard);
    keyboardComponent->setLowestVisibleKey (48);
    keyboardComponent->setAvailableRange (36, 84);
    keyboardComponent->setKeyWidth (18.0f);
    keyboardComponent->setScrollButtonsVisible (true);
    addAndMakeVisible (*keyboardComponent);

    titleLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    titleLabel->setText ("TAMO SYNTH 2", juce::dontSendNotification);
    titleLabel->setFont (juce::Font (titleTypefaceName(), 36.0f, juce::Font::bold));
    titleLabel->setJustificationType (juce::Justification::centredLeft);
    titleLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*titleLabel);

    // setSize runs resized, which places every control including the keyboard and title, so all of
    // them must already exist.
    setSize (1140, 450);

    // Under Pro Tools no timer runs: the combo boxes then stop following parameter changes, and
    // the periodic repaint is skipped.
    if (! juce::PluginHostType().isProTools())
        startTimer (100);
}

VornAudioProcessorEditor::~VornAudioProcessorEditor()
{
    // The component base outlives hardwareLookAndFeel, so it must let go of it first.
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::uint8 VornAudioProcessorEditor::noiseGrey (float r)
{
    // Colour::brighter (0.03 r) of the background, spelled out so the loop below needs no call per dot;
    // the tests hold it to Colour::brighter.
    const float amount = 1.0f / (1.0f + 0.03f * r);
    // Worked through: r = 0 gives amount 1 and 255 - 245 = 10, the background itself. r = 1 gives
    // amount 1 / 1.03 ≈ 0.971, so 255 - 237.9 = 17.1, which the cast truncates to 17.
    return (juce::uint8) (255 - (amount * (float) (255 - 0x0a)));
}

// The image is rebuilt and cleared only when the editor's size changes. Every call then redraws,
// with fresh random greys, the dots that touch the given area, on a 4-pixel grid.
const juce::Image& VornAudioProcessorEditor::renderBackground (juce::Rectangle<int> area)
{
    const int width = getWidth();
    const int height = getHeight();

    if (backgroundImage.getWidth() != width || backgroundImage.getHeight() != height)
    {
        // Opaque RGB: a grey dot row is one memset, and copying RGB into a window's ARGB image is cheaper
        // than blending ARGB into it.
        backgroundImage = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        backgroundImage.clear (backgroundImage.getBounds(), backgroundColour);
    }

    // Keeps the pixel writes inside the image even if the clip region reaches past the editor.
    area = area.getIntersection (backgroundImage.getBounds());

    // Nothing is drawn and no random numbers are used.
    if (area.isEmpty())
        return backgroundImage;

    // The pixel data is written straight into the kept image; dots from earlier calls outside the
    // area stay as they were.
    juce::Image::BitmapData pixels (backgroundImage, juce::Image::BitmapData::writeOnly);
    auto& random = juce::Random::getSystemRandom();

    // Same dots, order and random draws as filling a 2 x 2 rectangle per dot with
    // backgroundColour.brighter (0.03 r); dots entirely outside the repainted area are not visible and
    // are skipped.
    for (int x = 0; x < width; x += 4)
    {
        // Skips a column whose 2-pixel dot misses the area. Example: with area x = 10, the dot at
        // x = 8 covers 8..9 and is skipped, while x = 12 is drawn.
        if (x + 2 <= area.getX() || x >= area.getRight())
            continue;

        // Narrows the last column at the right edge; since x < width, the dot is always at least
        // one pixel wide.
        const int dotWidth = juce::jmin (2, width - x);

        for (int y = 0; y < height; y += 4)
        {
            if (y + 2 <= area.getY() || y >= area.getBottom())
                continue;

            // One random draw per dot that is drawn, taken column by column.
            const auto grey = noiseGrey (random.nextFloat());
            // Every byte of each pixel gets the same grey, which works because the image is RGB
            // with no alpha. Rows are clamped at the bottom edge.
            for (int row = y; row < juce::jmin (y + 2, height); ++row)
                std::memset (pixels.getPixelPointer (x, row), grey, (size_t) (dotWidth * pixels.pixelStride));
        }
    }

    return backgroundImage;
}

void VornAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int height = getHeight();

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality); // keep dots crisp on scaled displays
    // Only dots inside the clip are renewed, and the draw itself is clipped to the same region.
    g.drawImageAt (renderBackground (g.getClipBounds()), 0, 0);

    struct Separator
    {
        int x, y, height;
    };

    // The x positions match the section edges used in resized. The heights are measured from the
    // window height, so the lines end above the keyboard or the bottom edge.
    const Separator separators[] = {
        { 85, 55, height - 152 },  // MASTER / GLOBAL
        { 225, 10, height - 107 }, // GLOBAL / OSCILLATORS
        { 470, 10, height - 20 },  // OSCILLATORS / FILTER and MIXER
        { 550, 165, height - 175 }, // MIXER / MOD LFO
        { 720, 10, height - 20 },  // FILTER and MOD LFO / envelopes
        { 985, 10, height - 20 },  // envelopes / EFFECTS
    };

    // Each line is a 3-pixel translucent band with a 1-pixel accent line at its centre x.
    for (const auto& line : separators)
    {
        g.setColour (juce::Colour (0x4c4da6ff));
        g.fillRect (line.x - 1, line.y, 3, line.height);
        g.setColour (accentColour);
        g.fillRect (line.x, line.y, 1, line.height);
    }

    // A horizontal rule between the separators at 470 and 720 (470 + 250), at y 165, where the
    // mixer and MOD LFO sections begin.
    g.setColour (juce::Colour (0x804da6ff));
    g.fillRect (470, 165, 250, 1);
}

// Coordinates are fixed for the 1140 x 450 window, and only the keyboard depends on the height.
// Both effect pages are placed in the same space, and switchEffect decides which one is visible.
void VornAudioProcessorEditor::resized()
{
    // MASTER
    masterLabel->setBounds (0, 55, 85, 20);
    placeKnob (*volumeKnob, 18, 100, 50);
    placeKnob (*tuneKnob, 18, 177, 50);
    placeKnob (*octaveKnob, 18, 252, 50);

    // GLOBAL
    globalLabel->setBounds (90, 55, 135, 20);
    placeKnob (*voiceDetuneKnob, 112, 100, 40);
    placeKnob (*portamentoKnob, 162, 100, 40);
    unisonLabel->setBounds (100, 165, 115, 12);
    unisonButton->button->setBounds (100, 180, 35, 24);
    unisonVoicesCombo->comboBox->setBounds (140, 180, 75, 25);
    voicesLabel->setBounds (100, 230, 115, 12);
    voiceCountCombo->comboBox->setBounds (100, 245, 115, 25);
    legatoLabel->setBounds (100, 285, 115, 12);
    legatoModeCombo->comboBox->setBounds (100, 300, 115, 25);

    // OSCILLATORS
    oscillatorsLabel->setBounds (230, 10, 240, 20);
    placeKnob (*osc1PitchKnob, 240, 60, 45);
    osc1SawButton->button->setBounds (293, 72, 35, 20);
    osc1PulseButton->button->setBounds (333, 72, 35, 20);
    placeKnob (*osc2PitchKnob, 240, 123, 45);
    osc2SawButton->button->setBounds (293, 135, 35, 20);
    osc2PulseButton->button->setBounds (333, 135, 35, 20);
    osc2HardSyncButton->button->setBounds (377, 101, 40, 22);
    pitchQuantButton->button->setBounds (422, 101, 40, 22);
    placeKnob (*oscillator2detuneKnob, 252, 213, 45);
    placeKnob (*pulseWidthKnob, 302, 213, 45);
    placeKnob (*xmodKnob, 352, 213, 45);
    placeKnob (*brightnessKnob, 402, 213, 45);
    placeKnob (*envelopeToPitchKnob, 277, 283, 45);
    placeKnob (*pwEnvKnob, 327, 283, 45);
    placeKnob (*pwOfsKnob, 377, 283, 45);

    // MIXER
    mixerLabel->setBounds (475, 170, 75, 20);
    placeKnob (*osc1MixKnob, 487, 215, 50);
    placeKnob (*osc2MixKnob, 487, 285, 50);
    placeKnob (*noiseMixKnob, 487, 355, 50);

    // FILTER
    filterLabel->setBounds (565, 10, 60, 20);
    placeKnob (*cutoffKnob, 492, 35, 40);
    placeKnob (*resonanceKnob, 537, 35, 40);
    placeKnob (*filterEnvAmountKnob, 582, 35, 40);
    placeKnob (*filterKeyFollowKnob, 515, 95, 40);
    placeKnob (*multimodeKnob, 560, 95, 40);
    fourPoleButton->button->setBounds (645, 46, 45, 22);
    bandpassBlendButton->button->setBounds (645, 76, 45, 22);
    selfOscPushButton->button->setBounds (645, 106, 45, 22);

    // MOD LFO
    modLfoLabel->setBounds (552, 170, 165, 20);
    placeKnob (*lfoFrequencyKnob, 569, 210, 40);
    placeKnob (*lfoAmount1Knob, 614, 210, 40);
    placeKnob (*lfoAmount2Knob, 659, 210, 40);
    modulationTypeLabel->setBounds (552, 290, 165, 12);
    lfoSineWaveButton->button->setBounds (578, 305, 35, 22);
    lfoSquareWaveButton->button->setBounds (617, 305, 35, 22);
    lfoSampleHoldWaveButton->button->setBounds (656, 305, 35, 22);
    triggerLabel->setBounds (552, 347, 165, 12);
    lfoOsc1Button->button->setBounds (578, 362, 35, 22);
    lfoOsc2Button->button->setBounds (617, 362, 35, 22);
    lfoFilterButton->button->setBounds (656, 362, 35, 22);
    lfoPw1Button->button->setBounds (597, 394, 35, 22);
    lfoPw2Button->button->setBounds (636, 394, 35, 22);

    // FILTER ENV
    filterEnvLabel->setBounds (726, 10, 260, 20);
    placeKnob (*filterAttackKnob, 748, 35, 50);
    placeKnob (*filterDecayKnob, 803, 35, 50);
    placeKnob (*filterSustainKnob, 858, 35, 50);
    placeKnob (*filterReleaseKnob, 913, 35, 50);
    fenvInvertButton->button->setBounds (821, 110, 70, 20);

    // AMP ENV
    ampEnvLabel->setBounds (726, 155, 260, 20);
    placeKnob (*attackKnob, 748, 185, 50);
    placeKnob (*decayKnob, 803, 185, 50);
    placeKnob (*sustainKnob, 858, 185, 50);
    placeKnob (*releaseKnob, 913, 185, 50);

    // VOICE VARIATION
    voiceVariationLabel->setBounds (726, 275, 260, 20);
    placeKnob (*filterDetuneKnob, 768, 300, 40);
    placeKnob (*envelopeDetuneKnob, 813, 300, 40);
    placeKnob (*portamentoDetuneKnob, 858, 300, 40);
    placeKnob (*levelDifKnob, 903, 300, 40);

    // Pointers to the members, so one loop can place all eight pan knobs.
    const std::unique_ptr<LabeledSlider>* pans[] = { &pan1Knob, &pan2Knob, &pan3Knob, &pan4Knob,
                                                     &pan5Knob, &pan6Knob, &pan7Knob, &pan8Knob };
    for (int i = 0; i < 8; ++i)
        placeKnob (**pans[i], 738 + 30 * i, 370, 25, 395, 12);

    // EFFECTS
    effectsLabel->setBounds (993, 10, 148, 20);
    prevEffectButton->setBounds (1009, 35, 20, 20);
    effectNameLabel->setBounds (1017, 35, 100, 20);
    nextEffectButton->setBounds (1105, 35, 20, 20);
    placeEffectKnob (*reverbDryWetKnob, 1015, 60);
    placeEffectKnob (*reverbDecayKnob, 1080, 60);
    placeEffectKnob (*reverbWidthKnob, 1015, 130);
    placeEffectKnob (*reverbDampKnob, 1080, 130);
    placeEffectKnob (*reverbPredelayKnob, 1047, 200);
    reverbFilterLabel->setBounds (1037, 275, 60, 12);
    placeEffectKnob (*reverbInputLPFKnob, 1015, 290);
    placeEffectKnob (*reverbInputHPFKnob, 1080, 290);
    // The phaser controls overlap the reverb positions on purpose, since only one page is visible
    // at a time.
    placeEffectKnob (*phaserMixKnob, 1015, 70);
    placeEffectKnob (*phaserDepthKnob, 1080, 70);
    placeEffectKnob (*phaserFeedbackKnob, 1015, 140);
    placeEffectKnob (*phaserRateKnob, 1080, 140);
    placeEffectKnob (*phaserStagesKnob, 1045, 210);
    phaserAnalogButton->button->setBounds (1034, 280, 65, 24);

    // Anchored 81 pixels above the bottom edge, so it follows the window height.
    keyboardComponent->setBounds (17, getHeight() - 81, 435, 70);
    titleLabel->setBounds (10, 10, 210, 35);
}

//==============================================================================
int VornAudioProcessorEditor::nearestOfferedVoiceCount (int voiceCount)
{
    // The comparison is strict, so a tie goes to the earlier, smaller count, and anything above 32
    // ends at 32. Example: 3 is one away from both 2 and 4 and becomes 2.
    int best = offeredVoiceCounts[0];

    for (const int offered : offeredVoiceCounts)
        if (std::abs (offered - voiceCount) < std::abs (best - voiceCount))
            best = offered;

    return best;
}

void VornAudioProcessorEditor::timerCallback()
{
    // The reverse of the writeChoice mappings: a normalised value is scaled by the same step count
    // and then shifted to a 1-based item ID.
    auto& tree = audioProcessor.apvts;

    if (auto* unison = tree.getParameter ("Unison"))
        selectQuietly (*unisonVoicesCombo->comboBox, juce::roundToInt (15.0f * unison->getValue()) + 1);

    if (auto* voiceCount = tree.getParameter ("VoiceCount"))
        selectQuietly (*voiceCountCombo->comboBox,
                       nearestOfferedVoiceCount (juce::roundToInt (31.0f * voiceCount->getValue()) + 1));

    if (auto* legato = tree.getParameter ("LegatoMode"))
        selectQuietly (*legatoModeCombo->comboBox, juce::roundToInt (3.0f * legato->getValue()) + 1);

    // Repaints the whole editor each tick, which also renews every background dot.
    repaint();
}

//==============================================================================
juce::String VornAudioProcessorEditor::valuePopupText (float value, const juce::String& parameterId)
{
    struct SuffixGroup
    {
        std::initializer_list<const char*> keywords;
        const char* suffix;
    };

    // Case-sensitive on purpose: most IDs are capitalised and so show a bare number.
    static const SuffixGroup groups[] = {
        { { "cutoff", "freq" }, " Hz" },
        { { "time", "attack", "decay", "sustain", "release" }, " ms" },
        { { "tune", "pitch", "detune" }, " st" },
        { { "mix", "amount", "amt" }, "%" },
    };

    juce::String suffix;

    // The first group with a matching keyword wins. Example: "VoiceDetune" contains "tune" and
    // gets " st", while "Tune" and "phaserMix" match nothing and get no suffix.
    for (const auto& group : groups)
    {
        for (const auto* keyword : group.keywords)
            if (parameterId.contains (keyword))
                suffix = group.suffix;

        if (suffix.isNotEmpty())
            break;
    }

    // Magnitudes under 0.01, negatives included, show as "0.00". Below 10 the number gets two
    // decimals and below 100 one. Larger values are cast to int, so 123.9 shows as "123".
    const float magnitude = std::abs (value);
    juce::String number;

    if (magnitude < 0.01f)
        number = "0.00";
    else if (magnitude < 10.0f)
        number = juce::String ((double) value, 2);
    else if (magnitude < 100.0f)
        number = juce::String ((double) value, 1);
    else
        number = juce::String ((int) value);

    return number + suffix;
}

void VornAudioProcessorEditor::showValuePopup (juce::Slider* slider, const juce::String& parameterId)
{
    // It returns without change unless the slider, the popup label and the parameter ID all exist.
    if (slider == nullptr || valuePopupLabel == nullptr || audioProcessor.apvts.getParameter (parameterId) == nullptr)
        return;

    valuePopupLabel->setText (valuePopupText ((float) slider->getValue(), parameterId), juce::dontSendNotification);
    // Placed at the bottom-right corner, 90 pixels from the right edge and 35 from the bottom.
    valuePopupLabel->setBounds (getWidth() - 90, getHeight() - 35, 80, 25);
    valuePopupLabel->setVisible (true);
    // Brings the popup above the controls without taking keyboard focus.
    valuePopupLabel->toFront (false);
}

//==============================================================================
void VornAudioProcessorEditor::switchEffect (int effect)
{
    // Page 1 is reverb and page 0 is phaser. Any other value hides both pages and leaves the page
    // name as it was.
    currentEffect = effect;

    LabeledSlider* const reverbKnobs[] = { reverbDryWetKnob.get(),   reverbDecayKnob.get(),    reverbWidthKnob.get(),
                                           reverbDampKnob.get(),     reverbPredelayKnob.get(), reverbInputLPFKnob.get(),
                                           reverbInputHPFKnob.get() };
    LabeledSlider* const phaserKnobs[] = { phaserMixKnob.get(), phaserDepthKnob.get(), phaserFeedbackKnob.get(),
                                           phaserRateKnob.get(), phaserStagesKnob.get() };

    // Generic, so one lambda serves both knob arrays despite their different lengths.
    const auto setKnobsVisible = [] (auto& knobs, bool visible)
    {
        for (auto* knob : knobs)
        {
            knob->slider->setVisible (visible);
            knob->label->setVisible (visible);
        }
    };

    // Everything is hidden first, so exactly the chosen page shows afterwards.
    setKnobsVisible (reverbKnobs, false);
    reverbFilterLabel->setVisible (false);
    setKnobsVisible (phaserKnobs, false);
    phaserAnalogButton->button->setVisible (false);

    if (currentEffect == 1)
    {
        effectNameLabel->setText ("REVERB", juce::dontSendNotification);
        setKnobsVisible (reverbKnobs, true);
        reverbFilterLabel->setVisible (true);
    }

    if (currentEffect == 0)
    {
        effectNameLabel->setText ("PHASER", juce::dontSendNotification);
        setKnobsVisible (phaserKnobs, true);
        phaserAnalogButton->button->setVisible (true);
    }

    repaint();
}

//==============================================================================
void VornAudioProcessorEditor::createControls()
{
    auto& tree = audioProcessor.apvts;

    // Each helper below creates its member and adds it to the editor, so the later loops over
    // members need every one of them created first.
    const auto label = [this] (std::unique_ptr<juce::Label>& member, const char* text, LabelStyle style)
    {
        member = makeLabel (text, style);
        addAndMakeVisible (*member);
    };

    const auto knob = [this, &tree] (std::unique_ptr<LabeledSlider>& member, const char* caption, const char* id,
                                     const char* tooltip)
    {
        // The knob is built from the caption, parameter ID, tree and tooltip given.
        member = std::make_unique<LabeledSlider> (caption, id, tree, tooltip, this);
        // The timer repaints the whole window ten times a second; a knob is only drawn again when it
        // changes itself, which keeps the knob drawing out of most of those repaints.
        member->slider->setBufferedToImage (true);
        addAndMakeVisible (*member->slider);
        addAndMakeVisible (*member->label);
    };

    // Toggles marked yes draw with syncStepLookAndFeel instead of the section colours applied at
    // the end.
    enum class Amber
    {
        no,
        yes
    };

    const auto toggle = [this, &tree] (std::unique_ptr<LabeledButton>& member, const char* caption, const char* id,
                                       const char* tooltip, Amber amber = Amber::no)
    {
        member = std::make_unique<LabeledButton> (caption, id, tree, tooltip);

        if (amber == Amber::yes)
            member->button->setLookAndFeel (&syncStepLookAndFeel);

        addAndMakeVisible (*member->button);
    };

    // texts and itemIds run in parallel, item i showing texts[i] under itemIds[i]. initialId is
    // shown until the timer selects the parameter's current item.
    const auto choice = [this] (std::unique_ptr<LabeledComboBox>& member, const juce::StringArray& texts,
                                const juce::Array<int>& itemIds, int initialId, std::function<void()> onChange,
                                const char* tooltip)
    {
        member = std::make_unique<LabeledComboBox>();
        auto& box = *member->comboBox;

        for (int i = 0; i < texts.size(); ++i)
            box.addItem (texts[i], itemIds[i]);

        // Set before onChange is attached, so the initial selection writes no parameter.
        box.setSelectedId (initialId, juce::dontSendNotification);
        box.onChange = std::move (onChange);
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1e1e1e));
        box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffff3030));
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffff3030));
        box.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff3a3a3a));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffff3030));
        box.setTooltip (tooltip);
        addAndMakeVisible (box);
    };

    // The arrows use the dark button colour with the accent colour for their text.
    const auto arrow = [this] (std::unique_ptr<juce::TextButton>& member, const char* text,
                               std::function<void()> onClick)
    {
        member = std::make_unique<juce::TextButton> (text);
        member->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2d2d2d));
        member->setColour (juce::TextButton::textColourOffId, accentColour);
        member->onClick = std::move (onClick);
        addAndMakeVisible (*member);
    };

    label (masterLabel, "MASTER", LabelStyle::title);
    label (globalLabel, "GLOBAL", LabelStyle::title);
    label (oscillatorsLabel, "OSCILLATORS", LabelStyle::title);
    label (mixerLabel, "MIXER", LabelStyle::title);
    label (filterLabel, "FILTER", LabelStyle::title);
    label (modLfoLabel, "MOD LFO", LabelStyle::title);
    label (modulationTypeLabel, "MODULATION TYPE", LabelStyle::subLabel);
    label (triggerLabel, "TRIGGER", LabelStyle::subLabel);
    label (filterEnvLabel, "FILTER ENV", LabelStyle::title);
    label (ampEnvLabel, "AMP ENV", LabelStyle::title);
    label (voiceVariationLabel, "VOICE VARIATION", LabelStyle::title);
    label (effectsLabel, "EFFECTS", LabelStyle::title);

    // Reverb page
    label (reverbFilterLabel, "FILTER", LabelStyle::subLabel);
    knob (reverbDryWetKnob, "MIX", "reverbDryWet", "Reverb dry/wet mix");
    knob (reverbDecayKnob, "DECAY", "reverbDecay", "Reverb decay time");
    knob (reverbWidthKnob, "WIDTH", "reverbWidth", "Reverb stereo width");
    knob (reverbDampKnob, "DAMP", "reverbDamp", "Reverb damping (high frequency attenuation)");
    knob (reverbPredelayKnob, "PREDLY", "reverbPredelay", "Reverb predelay time");
    knob (reverbInputLPFKnob, "IN LPF", "reverbInputLPF", "Reverb input low-pass filter");
    knob (reverbInputHPFKnob, "IN HPF", "reverbInputHPF", "Reverb input high-pass filter");

    // Phaser page
    knob (phaserMixKnob, "MIX", "phaserMix", "Phaser dry/wet mix");
    knob (phaserDepthKnob, "DEPTH", "phaserDepth", "Phaser modulation depth");
    knob (phaserFeedbackKnob, "FDBCK", "phaserFeedback", "Phaser feedback/resonance");
    knob (phaserRateKnob, "RATE", "phaserRate", "Phaser LFO rate/speed");
    knob (phaserStagesKnob, "STAGES", "phaserStages", "Number of phaser stages (1-12)");
    toggle (phaserAnalogButton, "ANALOG", "phaserAnalog", "Digital (off) vs Analog JFET (on)", Amber::yes);

    // With two pages, both arrows simply swap between 0 and 1. Previous goes from 1 to 0 and from
    // 0 to 1, and next does the same.
    arrow (prevEffectButton, "<", [this] { switchEffect (currentEffect > 0 ? currentEffect - 1 : 1); });
    arrow (nextEffectButton, ">", [this] { switchEffect (currentEffect <= 0 ? currentEffect + 1 : 0); });
    label (effectNameLabel, "REVERB", LabelStyle::pageName);
    // It overlaps both arrows; clicks there must reach them.
    effectNameLabel->setInterceptsMouseClicks (false, false);

    // MASTER
    knob (volumeKnob, "VOLUME", "Volume", "Master volume control");
    knob (tuneKnob, "FINE", "Tune", "Fine tuning in cents (-100 to +100)");
    knob (octaveKnob, "COARSE", "Octave", "Octave transpose (-2 to +2)");

    // GLOBAL
    knob (voiceDetuneKnob, "SPREAD", "VoiceDetune", "Unison voice detune for thicker sound");
    knob (portamentoKnob, "GLIDE", "Portamento", "Glide time between notes (portamento)");
    label (legatoLabel, "LEGATO", LabelStyle::subLabel);
    // Items 1..4 write 0, 1/3, 2/3 and 1 through writeChoice's 3 steps.
    choice (legatoModeCombo, { "Keep All", "Keep Filter Env", "Keep Amp Env", "Retrig" }, { 1, 2, 3, 4 }, 1,
            [this] { writeChoice (audioProcessor.apvts, "LegatoMode", legatoModeCombo->comboBox->getSelectedId(), 3.0f); },
            "Legato mode: controls envelope behavior when playing legato");
    toggle (unisonButton, "UNI", "Unison", "Unison mode: layers all voices onto a single note");
    label (unisonLabel, "UNISON", LabelStyle::subLabel);

    // Item IDs equal the voice numbers 1..16, matching the 15 steps used for Unison.
    juce::StringArray unisonTexts;
    juce::Array<int> unisonIds;
    for (int n = 1; n <= 16; ++n)
    {
        unisonTexts.add (juce::String (n));
        unisonIds.add (n);
    }
    choice (unisonVoicesCombo, unisonTexts, unisonIds, 1,
            [this] { writeChoice (audioProcessor.apvts, "Unison", unisonVoicesCombo->comboBox->getSelectedId(), 15.0f); },
            "Number of voices played per note (1-16)");
    label (voicesLabel, "VOICES", LabelStyle::subLabel);

    // Here the item ID is the count itself, so writeChoice's 31 steps write (count - 1) / 31; for
    // example, 8 voices write 7/31.
    juce::StringArray voiceTexts;
    juce::Array<int> voiceIds;
    for (const int count : offeredVoiceCounts)
    {
        voiceTexts.add (juce::String (count));
        voiceIds.add (count);
    }
    choice (voiceCountCombo, voiceTexts, voiceIds, 8,
            [this] { writeChoice (audioProcessor.apvts, "VoiceCount", voiceCountCombo->comboBox->getSelectedId(), 31.0f); },
            "Maximum synthesizer polyphony (1-32 voices)");

    // OSCILLATORS
    knob (osc1PitchKnob, "OSC1", "Osc1Pitch", "Oscillator 1 transpose in semitones");
    knob (osc2PitchKnob, "OSC2", "Osc2Pitch", "Oscillator 2 transpose in semitones");
    knob (oscillator2detuneKnob, "DETUNE", "Oscillator2detune", "Fine detune of oscillator 2 for beating");
    knob (pulseWidthKnob, "PW", "PulseWidth", "Pulse width of square waves (50% = perfect square)");
    knob (xmodKnob, "XMOD", "Xmod", "Cross modulation: OSC1 modulates OSC2 frequency");
    knob (brightnessKnob, "BRIGHT", "Brightness", "Filter brightness (cuts high frequencies)");
    knob (envelopeToPitchKnob, "P ENV", "EnvelopeToPitch", "Filter envelope amount applied to pitch");
    knob (pwEnvKnob, "PW ENV", "PwEnv", "Envelope amount applied to pulse width");
    knob (pwOfsKnob, "PW OFS", "PwOfs", "Pulse width offset for oscillator 2");
    toggle (osc1SawButton, "SAW", "Osc1Saw", "Enable sawtooth waveform for OSC1 (rich harmonics)");
    toggle (osc1PulseButton, "PUL", "Osc1Pulse", "Enable square/pulse waveform for OSC1");
    toggle (osc2SawButton, "SAW", "Osc2Saw", "Enable sawtooth waveform for OSC2");
    toggle (osc2PulseButton, "PUL", "Osc2Pulse", "Enable square/pulse waveform for OSC2");
    toggle (osc2HardSyncButton, "SYNC", "Osc2HardSync", "Hard Sync: OSC1 resets OSC2 for metallic timbres", Amber::yes);
    toggle (pitchQuantButton, "STEP", "PitchQuant", "Quantize pitch to semitones (sequencer effect)", Amber::yes);

    // MIXER
    knob (osc1MixKnob, "OSC1", "Osc1Mix", "Oscillator 1 volume in mix");
    knob (osc2MixKnob, "OSC2", "Osc2Mix", "Oscillator 2 volume in mix");
    knob (noiseMixKnob, "NOISE", "NoiseMix", "White noise volume in mix");

    // FILTER
    knob (cutoffKnob, "CUTOFF", "Cutoff", "Filter cutoff frequency (opens/closes filter)");
    knob (resonanceKnob, "RES", "Resonance", "Filter resonance (emphasizes cutoff frequency)");
    knob (filterEnvAmountKnob, "ENV", "FilterEnvAmount", "Envelope amount applied to filter (temporal modulation)");
    // Shown at full until FilterEnvAmount next changes; the parameter itself is left alone.
    filterEnvAmountKnob->slider->setValue (1.0, juce::dontSendNotification);
    knob (filterKeyFollowKnob, "TRACK", "FilterKeyFollow", "Keyboard tracking: filter opens with higher notes");
    knob (multimodeKnob, "MIX", "Multimode", "Mix between low-pass and high-pass");
    toggle (fourPoleButton, "LP24", "FourPole", "24dB/octave filter (4-pole) for steeper slope");
    toggle (bandpassBlendButton, "BP", "BandpassBlend", "Enable band-pass mode");
    toggle (selfOscPushButton, "PUSH", "SelfOscPush", "Push filter into self-oscillation");

    // MOD LFO
    knob (lfoFrequencyKnob, "RATE", "LfoFrequency", "LFO speed (low frequency oscillator)");
    knob (lfoAmount1Knob, "FREQ", "LfoAmount1", "LFO frequency modulation intensity");
    knob (lfoAmount2Knob, "PW", "LfoAmount2", "LFO pulse width modulation intensity");
    toggle (lfoSineWaveButton, "SIN", "LfoSineWave", "Sine waveform for LFO (smooth modulation)");
    toggle (lfoSquareWaveButton, "SQ", "LfoSquareWave", "Square waveform for LFO (abrupt modulation)");
    toggle (lfoSampleHoldWaveButton, "S&H", "LfoSampleHoldWave", "Sample & Hold: random stepped modulation");
    toggle (lfoOsc1Button, "OSC1", "LfoOsc1", "LFO modulates oscillator 1 pitch");
    toggle (lfoOsc2Button, "OSC2", "LfoOsc2", "LFO modulates oscillator 2 pitch");
    toggle (lfoFilterButton, "FLT", "LfoFilter", "LFO modulates filter cutoff frequency");
    toggle (lfoPw1Button, "PW1", "LfoPw1", "LFO modulates oscillator 1 pulse width");
    toggle (lfoPw2Button, "PW2", "LfoPw2", "LFO modulates oscillator 2 pulse width");

    // FILTER ENV
    knob (filterAttackKnob, "A", "FilterAttack", "Attack: filter rise time (0 = instant)");
    knob (filterDecayKnob, "D", "FilterDecay", "Decay: time to reach sustain level");
    knob (filterSustainKnob, "S", "FilterSustain", "Sustain: level held while note is pressed");
    knob (filterReleaseKnob, "R", "FilterRelease", "Release: fall time after note release");
    toggle (fenvInvertButton, "INVERSE", "FenvInvert", "Invert filter envelope (closes instead of opening)");
    // Shown off until FenvInvert next changes; the parameter itself is left alone.
    fenvInvertButton->button->setToggleState (false, juce::dontSendNotification);

    // AMP ENV
    knob (attackKnob, "A", "Attack", "Attack: volume rise time (0 = instant)");
    knob (decayKnob, "D", "Decay", "Decay: time to reach sustain level");
    knob (sustainKnob, "S", "Sustain", "Sustain: volume level held");
    knob (releaseKnob, "R", "Release", "Release: sound fade-out time");

    // VOICE VARIATION
    knob (filterDetuneKnob, "Flt", "FilterDetune", "Filter variation between voices (0 = clean, max = vintage detuned)");
    knob (envelopeDetuneKnob, "Env", "EnvelopeDetune", "Envelope variation between voices (simulates analog imperfection)");
    knob (portamentoDetuneKnob, "Port", "PortamentoDetune", "Portamento variation between voices");
    knob (levelDifKnob, "Level", "LevelDif", "Volume variation between voices (simulates component differences)");

    // Pointers to the members, so the loop can create all eight pan knobs.
    std::unique_ptr<LabeledSlider>* const pans[] = { &pan1Knob, &pan2Knob, &pan3Knob, &pan4Knob,
                                                     &pan5Knob, &pan6Knob, &pan7Knob, &pan8Knob };
    for (int i = 0; i < 8; ++i)
    {
        // The IDs "Pan1".."Pan8" must match the engine parameter IDs.
        const juce::String voice (i + 1);
        // The strings built here are temporaries that end with this statement, so their raw
        // pointers are valid only during the knob call.
        knob (*pans[i], ("V" + voice).toRawUTF8(), ("Pan" + voice).toRawUTF8(),
              ("Stereo panning of voice " + voice).toRawUTF8());
    }

    // Section colours go on the knob or toggle itself only; captions keep the editor's label colour.
    for (auto* k : { osc1PitchKnob.get(), osc2PitchKnob.get(), oscillator2detuneKnob.get(), pulseWidthKnob.get(),
                     xmodKnob.get(), brightnessKnob.get(), envelopeToPitchKnob.get(), pwEnvKnob.get(), pwOfsKnob.get() })
        k->slider->setLookAndFeel (&oscillatorLookAndFeel);
    // The STEP and SYNC toggles are not in these lists and keep the syncStepLookAndFeel set on
    // them earlier.
    for (auto* b : { osc1SawButton.get(), osc1PulseButton.get(), osc2SawButton.get(), osc2PulseButton.get() })
        b->button->setLookAndFeel (&oscillatorLookAndFeel);
    // The mixer knobs share the oscillator colours.
    for (auto* k : { osc1MixKnob.get(), osc2MixKnob.get(), noiseMixKnob.get() })
        k->slider->setLookAndFeel (&oscillatorLookAndFeel);

    // The filter knobs draw with the filter colours.
    for (auto* k : { cutoffKnob.get(), resonanceKnob.get(), filterEnvAmountKnob.get(), filterKeyFollowKnob.get(),
                     multimodeKnob.get() })
        k->slider->setLookAndFeel (&filterLookAndFeel);
    // The filter section's toggles draw with the filter colours too.
    for (auto* b : { fourPoleButton.get(), bandpassBlendButton.get(), selfOscPushButton.get() })
        b->button->setLookAndFeel (&filterLookAndFeel);

    // The MOD LFO knobs draw with the LFO colours.
    for (auto* k : { lfoFrequencyKnob.get(), lfoAmount1Knob.get(), lfoAmount2Knob.get() })
        k->slider->setLookAndFeel (&lfoLookAndFeel);
    // All eight LFO wave and target toggles draw with the LFO colours.
    for (auto* b : { lfoSineWaveButton.get(), lfoSquareWaveButton.get(), lfoSampleHoldWaveButton.get(),
                     lfoOsc1Button.get(), lfoOsc2Button.get(), lfoFilterButton.get(), lfoPw1Button.get(),
                     lfoPw2Button.get() })
        b->button->setLookAndFeel (&lfoLookAndFeel);

    // The filter envelope knobs draw with the envelope colours.
    for (auto* k : { filterAttackKnob.get(), filterDecayKnob.get(), filterSustainKnob.get(), filterReleaseKnob.get() })
        k->slider->setLookAndFeel (&envelopeLookAndFeel);
    // The INVERSE toggle sits under the filter envelope and draws with the same colours.
    fenvInvertButton->button->setLookAndFeel (&envelopeLookAndFeel);
    // The amp envelope knobs share the envelope colours.
    for (auto* k : { attackKnob.get(), decayKnob.get(), sustainKnob.get(), releaseKnob.get() })
        k->slider->setLookAndFeel (&envelopeLookAndFeel);
}
