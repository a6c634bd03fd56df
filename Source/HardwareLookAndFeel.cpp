// The editor's six look-and-feels and the knob drawing they share.
#include "PluginEditor.h"

namespace
{
using Editor = VornAudioProcessorEditor;

// Sets the accent on all three slider colours that the knob and track drawing read. buttonsToo
// also makes it the toggle's "on" colour.
void setAccent (juce::LookAndFeel& lookAndFeel, juce::Colour accent, bool buttonsToo)
{
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, accent);
    lookAndFeel.setColour (juce::Slider::thumbColourId, accent);
    lookAndFeel.setColour (juce::Slider::trackColourId, accent);

    if (buttonsToo)
        lookAndFeel.setColour (juce::TextButton::buttonOnColourId, accent);
}
} // namespace

Editor::HardwareLookAndFeel::HardwareLookAndFeel()
{
    // These defaults hold for every look-and-feel derived from this one, except where a derived
    // constructor overwrites them.
    setColour (juce::Slider::thumbColourId, juce::Colour (0xff4da6ff));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff4da6ff));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff0a0a0a));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff4da6ff));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff3030));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::Label::textColourId, juce::Colours::white);
}

Editor::HardwareLookAndFeel::~HardwareLookAndFeel() = default;

void Editor::HardwareLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPosProportional, float rotaryStartAngle,
                                                    float rotaryEndAngle, juce::Slider&)
{
    // Integer halves first, as the knob sizes of the layout rely on (50 -> 21, 45 -> 18, 25 -> 8).
    const float radius = (float) juce::jmin (width / 2, height / 2) - 4.0f;
    const float centreX = (float) x + (float) width * 0.5f;
    const float centreY = (float) y + (float) height * 0.5f;
    // The knob is a square of side 2 × radius, centred in the slider's bounds.
    const juce::Rectangle<float> knob (centreX - radius, centreY - radius, radius * 2.0f, radius * 2.0f);

    // A vertical gradient from lighter at the top to darker at the bottom gives the knob body
    // depth.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff353535), centreX, centreY - radius,
                                             juce::Colour (0xff1a1a1a), centreX, centreY + radius, false));
    g.fillEllipse (knob);

    g.setColour (juce::Colour (0xff0a0a0a));
    // The dark outer rim is drawn first; a faint inner ring one stroke width inside adds a
    // highlight.
    g.drawEllipse (knob, 2.0f);

    g.setColour (juce::Colour (0x4c505050));
    g.drawEllipse (knob.reduced (2.0f), 1.0f);

    // Example: with position 0.5 the angle lies halfway between the start and end angles.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path arc;
    // The value arc runs from the start angle to the current angle on the knob's edge.
    arc.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotaryStartAngle, angle, true);

    // The accent belongs to the look-and-feel, not to the slider: a colour set on one slider is ignored.
    const auto fill = findColour (juce::Slider::rotarySliderFillColourId);
    // A wide translucent stroke under a narrow opaque one gives the arc a soft halo.
    g.setColour (fill.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (arc, juce::PathStrokeType (5.0f));
    g.setColour (fill);
    g.strokePath (arc, juce::PathStrokeType (3.0f));

    juce::Path pointer;
    // The pointer is built at the origin from -radius towards the centre, so angle 0 points
    // straight up. It is rotated about the origin first and moved to the centre afterwards.
    pointer.addRectangle (-1.5f, -radius, 3.0f, radius * 0.7f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

    juce::Path shadow (pointer);
    // The shadow is a copy shifted 1 pixel down and right, filled before the white pointer so that
    // it lies beneath it.
    shadow.applyTransform (juce::AffineTransform::translation (1.0f, 1.0f));
    g.setColour (juce::Colour (0x80000000));
    g.fillPath (shadow);

    g.setColour (juce::Colours::white);
    g.fillPath (pointer);
}

juce::Font Editor::HardwareLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The width LookAndFeel_V2::drawButtonText leaves for the caption: its indents grow with the font.
    const auto room = [&button] (float fontHeight)
    {
        const int corner = juce::jmin (button.getHeight(), button.getWidth()) / 2;
        // Example: a 35 × 20 button with font height 14 has corner 10 and indent min(8, 7) = 7,
        // which leaves 21 pixels.
        const int indent = juce::jmin (juce::roundToInt (fontHeight * 0.6f), 2 + corner / 2);
        return (float) (button.getWidth() - 2 * indent);
    };

    auto font = LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
    const auto caption = button.getButtonText();

    // JUCE squeezes a caption down to this share of its width and cuts a longer one to "O..." (OSC1 in
    // a 35-pixel toggle). Such a caption gets a smaller font instead, small enough to need no squeeze.
    if (font.getStringWidthFloat (caption) * juce::Font::getDefaultMinimumHorizontalScaleFactor()
        < room (font.getHeight()))
        return font;

    // Shrinks in 0.5-point steps until the caption fits. The size never goes below 6 points, so a
    // caption still too wide at 6 keeps that size.
    while (font.getHeight() > 6.0f && font.getStringWidthFloat (caption) > room (font.getHeight()))
        font.setHeight (font.getHeight() - 0.5f);

    return font;
}

Editor::OscillatorLookAndFeel::OscillatorLookAndFeel()
{
    setAccent (*this, juce::Colour (0xff00d4ff), true);
    // Black text keeps the caption readable on the bright cyan "on" colour.
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
}

Editor::OscillatorLookAndFeel::~OscillatorLookAndFeel() = default;

Editor::FilterLookAndFeel::FilterLookAndFeel() { setAccent (*this, juce::Colour (0xffff1493), true); }

Editor::FilterLookAndFeel::~FilterLookAndFeel() = default;

// Envelope toggles keep the red "on" colour of the base.
Editor::EnvelopeLookAndFeel::EnvelopeLookAndFeel() { setAccent (*this, juce::Colour (0xff00ff88), false); }

Editor::EnvelopeLookAndFeel::~EnvelopeLookAndFeel() = default;

Editor::LfoLookAndFeel::LfoLookAndFeel() { setAccent (*this, juce::Colour (0xffaa00ff), true); }

Editor::LfoLookAndFeel::~LfoLookAndFeel() = default;

Editor::SyncStepLookAndFeel::SyncStepLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    // There is no setAccent call here, so knobs keep the base blue; only the toggles change to
    // amber with black text.
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffaa00));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
}

Editor::SyncStepLookAndFeel::~SyncStepLookAndFeel() = default;
