// Look-and-feel colours, the knob drawing, and the pixels of an offscreen snapshot of the whole editor
// (saved as a PNG next to the test binary for people to look at).
#include "EditorTestAccess.h"

#include <set>

namespace
{
using Editor = VornAudioProcessorEditor;
using Access = VornEditorTestAccess;

constexpr juce::uint32 v4 = 0; // marks "LookAndFeel_V4's own default"

TEST (EditorLookAndFeels, ColourTables)
{
    const Editor::HardwareLookAndFeel hardware;
    const Editor::OscillatorLookAndFeel oscillator;
    const Editor::FilterLookAndFeel filter;
    const Editor::EnvelopeLookAndFeel envelope;
    const Editor::LfoLookAndFeel lfo;
    const Editor::SyncStepLookAndFeel syncStep;
    const juce::LookAndFeel_V4 plain;
    const juce::LookAndFeel* looks[] = { &hardware, &oscillator, &filter, &envelope, &lfo, &syncStep };

    struct Row
    {
        int id;
        const char* name;
        juce::uint32 expected[6]; // hardware, oscillator, filter, envelope, lfo, syncStep
    };
    const Row rows[] = {
        { juce::Slider::rotarySliderFillColourId, "fill", { 0xff4da6ff, 0xff00d4ff, 0xffff1493, 0xff00ff88, 0xffaa00ff, v4 } },
        { juce::Slider::thumbColourId, "thumb", { 0xff4da6ff, 0xff00d4ff, 0xffff1493, 0xff00ff88, 0xffaa00ff, v4 } },
        { juce::Slider::trackColourId, "track", { 0xff4da6ff, 0xff00d4ff, 0xffff1493, 0xff00ff88, 0xffaa00ff, v4 } },
        { juce::Slider::rotarySliderOutlineColourId, "outline", { 0xff0a0a0a, 0xff0a0a0a, 0xff0a0a0a, 0xff0a0a0a, 0xff0a0a0a, v4 } },
        { juce::TextButton::buttonColourId, "button", { 0xff3a3a3a, 0xff3a3a3a, 0xff3a3a3a, 0xff3a3a3a, 0xff3a3a3a, 0xff3a3a3a } },
        { juce::TextButton::buttonOnColourId, "button on", { 0xffff3030, 0xff00d4ff, 0xffff1493, 0xffff3030, 0xffaa00ff, 0xffffaa00 } },
        { juce::TextButton::textColourOffId, "text off", { 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff } },
        { juce::TextButton::textColourOnId, "text on", { 0xffffffff, 0xff000000, 0xffffffff, 0xffffffff, 0xffffffff, 0xff000000 } },
        { juce::Label::textColourId, "label", { 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, v4 } },
    };
    for (const auto& row : rows)
        for (size_t i = 0; i < 6; ++i)
        {
            const auto expected = row.expected[i] == v4 ? plain.findColour (row.id) : juce::Colour (row.expected[i]);
            EXPECT_EQ (looks[i]->findColour (row.id), expected) << row.name << " of look " << i;
        }
}

// Draws one knob of the given area through the look-and-feel and returns the image.
juce::Image drawKnob (juce::LookAndFeel& lookAndFeel, int width, int height, float position,
                      juce::Colour sliderOwnFill = {})
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    if (! sliderOwnFill.isTransparent())
        slider.setColour (juce::Slider::rotarySliderFillColourId, sliderOwnFill);

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const auto params = slider.getRotaryParameters();
    lookAndFeel.drawRotarySlider (g, 0, 0, width, height, position, params.startAngleRadians, params.endAngleRadians,
                                  slider);
    return image;
}

int countPixels (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) == colour;
    return n;
}

TEST (EditorKnob, ArcFollowsThePositionInTheLookAndFeelsAccentOnly)
{
    Editor::OscillatorLookAndFeel oscillator;
    const juce::Colour cyan (0xff00d4ff);

    // A 50 x 40 area: radius min(25, 20) - 4 = 16, centred at (25, 20).
    const auto full = drawKnob (oscillator, 50, 40, 1.0f, juce::Colours::red);
    EXPECT_EQ (full.getPixelAt (25, 4), cyan) << "top of the arc, on the radius";
    EXPECT_EQ (full.getPixelAt (8, 20), cyan) << "left of the arc";
    EXPECT_EQ (full.getPixelAt (41, 20), cyan) << "right of the arc";
    EXPECT_EQ (countPixels (full, juce::Colours::red), 0) << "the slider's own colour is ignored";
    for (int y = 0; y < 40; ++y)
    {
        EXPECT_TRUE (full.getPixelAt (5, y).isTransparent()) << "nothing beyond radius + glow, y " << y;
        EXPECT_TRUE (full.getPixelAt (45, y).isTransparent()) << "nothing beyond radius + glow, y " << y;
    }
    EXPECT_TRUE (full.getPixelAt (25, 0).isTransparent());

    // At 0 the arc has no length: no accent pixel at all; the pointer marks the start angle (216 degrees).
    const auto empty = drawKnob (oscillator, 50, 40, 0.0f);
    EXPECT_EQ (countPixels (empty, cyan), 0);
    const auto pointerTip = empty.getPixelAt (25 - 8, 20 + 10); // inside the pointer, towards lower left
    EXPECT_EQ (pointerTip, juce::Colours::white);

    // Half way: the arc ends at 12 o'clock, so the right-hand side stays dark.
    const auto half = drawKnob (oscillator, 50, 40, 0.5f);
    EXPECT_EQ (half.getPixelAt (8, 20), cyan);
    EXPECT_NE (half.getPixelAt (41, 20), cyan);
}

TEST (EditorKnob, EveryLayoutKnobSizeGetsItsRadius)
{
    Editor::HardwareLookAndFeel hardware;
    const juce::Colour blue (0xff4da6ff);
    // size, radius: the arc's 3-pixel core covers radius - 1.5 .. radius + 1.5 at 9 o'clock.
    for (const auto& [size, radius] : { std::pair { 50, 21 }, { 45, 18 }, { 40, 16 }, { 25, 8 } })
    {
        const auto image = drawKnob (hardware, size, size, 1.0f);
        const float centre = (float) size * 0.5f;
        const int leftOfArc = (int) std::floor (centre - (float) radius);
        EXPECT_EQ (image.getPixelAt (leftOfArc, (int) centre), blue) << size;
        EXPECT_NE (image.getPixelAt (leftOfArc - 3, (int) centre), blue) << size;
    }
}

// Pixels of a 50 x 50 knob worked out by hand from its drawing: centre (25, 25), r = 21, so the body
// fills radius 21, the rim covers radius 20..22, the arc's core 19.5..22.5 and its glow 18.5..23.5 about
// the same circle, and the pointer is the band x 23.5..26.5 from y 4 (the rim) to y 18.7 (0.3 r from the
// centre) when it points up. The body's grey runs from 0x35 at y 4 to 0x1a at y 46.
class EditorKnobPixels : public ::testing::Test
{
protected:
    Editor::HardwareLookAndFeel hardware;

    static float bodyGrey (int y) { return 53.0f - 27.0f * ((float) y + 0.5f - 4.0f) / 42.0f; }

    // A grey g under black at opacity a: what the pointer's shadow leaves.
    static float shaded (float g, float a) { return g * (1.0f - a); }

    // White at coverage c over the grey g: an edge pixel of the pointer.
    static float whiteOver (float g, float c) { return g + (255.0f - g) * c; }

    static constexpr float shadowAlpha = 128.0f / 255.0f;

    static void expectGrey (const juce::Image& image, int x, int y, float grey, float tolerance, const char* what)
    {
        const auto pixel = image.getPixelAt (x, y);
        EXPECT_EQ (pixel.getAlpha(), 255) << what << " at " << x << ", " << y;
        for (const int channel : { (int) pixel.getRed(), (int) pixel.getGreen(), (int) pixel.getBlue() })
            EXPECT_NEAR ((float) channel, grey, tolerance) << what << " at " << x << ", " << y;
    }
};

TEST_F (EditorKnobPixels, BodyIsAVerticalGradientFromLightTopToDarkBottom)
{
    // At 0 the arc is empty and the pointer lies towards the lower left, clear of the centre row and column.
    const auto image = drawKnob (hardware, 50, 50, 0.0f);
    for (int y = 8; y <= 42; ++y)
        expectGrey (image, 25, y, bodyGrey (y), 1.0f, "centre column");
    for (int x = 8; x <= 42; ++x)
        expectGrey (image, x, 25, bodyGrey (25), 1.0f, "centre row, one grey across");
}

TEST_F (EditorKnobPixels, RimIsTwoPixelsOfBackgroundColourAroundTheBody)
{
    const auto image = drawKnob (hardware, 50, 50, 0.0f);
    // On the four axes the pixels at radius 20..21 and 21..22 lie inside the rim; the outer ones touch its
    // outer edge, which the flattened circle renders a few percent short of full cover.
    for (const auto& [x, y] : { std::pair { 25, 4 }, { 25, 45 }, { 4, 25 }, { 45, 25 } })
        expectGrey (image, x, y, 10.0f, 1.0f, "rim over the body");
    for (const auto& [x, y] : { std::pair { 25, 3 }, { 25, 46 }, { 3, 25 }, { 46, 25 } })
    {
        const auto pixel = image.getPixelAt (x, y);
        EXPECT_GE (pixel.getAlpha(), 240) << "outer half of the rim at " << x << ", " << y;
        EXPECT_NEAR (pixel.getRed(), 10, 1) << "outer half of the rim at " << x << ", " << y;
    }
    // Radius 22..23 is outside everything drawn at position 0.
    for (const auto& [x, y] : { std::pair { 25, 2 }, { 25, 47 }, { 2, 25 }, { 47, 25 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (EditorKnobPixels, ArcIsAThreePixelCoreInAFivePixelGlow)
{
    const auto image = drawKnob (hardware, 50, 50, 1.0f);
    const juce::Colour accent (0xff4da6ff);
    const auto expectAccent = [&] (int x, int y, float alpha, const char* what)
    {
        const auto pixel = image.getPixelAt (x, y);
        EXPECT_NEAR (pixel.getAlpha(), alpha, 4.0f) << what << " at " << x << ", " << y;
        if (alpha > 0.0f)
        {
            // Stored premultiplied, so a faint pixel reads its colour back a few steps off.
            const float tolerance = 2.0f + 255.0f / alpha;
            EXPECT_NEAR (pixel.getRed(), accent.getRed(), tolerance) << what << " at " << x << ", " << y;
            EXPECT_NEAR (pixel.getGreen(), accent.getGreen(), tolerance) << what << " at " << x << ", " << y;
            EXPECT_NEAR (pixel.getBlue(), accent.getBlue(), tolerance) << what << " at " << x << ", " << y;
        }
    };
    const float glow = 0x4c;

    // Left (9 o'clock), top and right of the full arc, from outside inwards.
    for (const auto& [x, y, dx, dy] : { std::tuple { 0, 25, 1, 0 }, { 25, 0, 0, 1 }, { 49, 25, -1, 0 } })
    {
        expectAccent (x, y, 0.0f, "beyond the glow, radius 24..25");
        expectAccent (x + dx, y + dy, 0.5f * glow, "glow over half the pixel, radius 23..24");
        expectAccent (x + 2 * dx, y + 2 * dy, 0.5f * 255.0f + 0.5f * glow, "core over half the glow, radius 22..23");
        expectAccent (x + 3 * dx, y + 3 * dy, 255.0f, "core over the rim, radius 21..22");
        expectAccent (x + 4 * dx, y + 4 * dy, 255.0f, "core over the rim, radius 20..21");
    }
}

TEST_F (EditorKnobPixels, PointerReachesFromTheRimSeventyPercentInWithItsShadowDownRight)
{
    // Half way the pointer stands at 12 o'clock: x 23.5..26.5, y 4..18.7; its shadow x 24.5..27.5, y 5..19.7.
    const auto image = drawKnob (hardware, 50, 50, 0.5f);
    for (int y = 4; y <= 17; ++y)
        for (const int x : { 24, 25 })
            expectGrey (image, x, y, 255.0f, 0.0f, "pointer");

    struct Case
    {
        int x, y;
        float grey;
        const char* what;
    };
    const Case cases[] = {
        { 25, 18, whiteOver (shaded (bodyGrey (18), shadowAlpha), 0.7f), "pointer's inner end covers 0.7 of the row" },
        { 25, 19, shaded (bodyGrey (19), 0.7f * shadowAlpha), "shadow alone, 0.7 of the row" },
        { 25, 20, bodyGrey (20), "below pointer and shadow" },
        { 23, 10, whiteOver (bodyGrey (10), 0.5f), "left edge of the pointer, no shadow on that side" },
        { 26, 10, whiteOver (shaded (bodyGrey (10), shadowAlpha), 0.5f), "right edge of the pointer over its shadow" },
        { 27, 10, shaded (bodyGrey (10), 0.5f * shadowAlpha), "right edge of the shadow" },
        { 28, 10, bodyGrey (10), "right of the shadow" },
    };
    for (const auto& c : cases)
        expectGrey (image, c.x, c.y, c.grey, 2.0f, c.what);
}

TEST (EditorLookAndFeels, ToggleColoursPerLook)
{
    VornAudioProcessor processor;
    Editor editor (processor);
    // On colour, text colour on, off colour, text colour off as each section's toggles see them.
    struct Case
    {
        const char* text;
        juce::uint32 on, textOn;
    };
    const Case cases[] = {
        { "UNI", 0xffff3030, 0xffffffff },  { "INVERSE", 0xffff3030, 0xffffffff }, { "SAW", 0xff00d4ff, 0xff000000 },
        { "LP24", 0xffff1493, 0xffffffff }, { "SIN", 0xffaa00ff, 0xffffffff },     { "SYNC", 0xffffaa00, 0xff000000 },
        { "STEP", 0xffffaa00, 0xff000000 }, { "ANALOG", 0xffffaa00, 0xff000000 },
    };
    for (const auto& c : cases)
    {
        juce::TextButton* button = nullptr;
        for (auto* child : editor.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == c.text)
                button = b;
        ASSERT_NE (button, nullptr) << c.text;
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), juce::Colour (c.on)) << c.text;
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOnId), juce::Colour (c.textOn)) << c.text;
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff3a3a3a)) << c.text;
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colours::white) << c.text;
    }
}

//==============================================================================
class EditorSnapshotTest : public ::testing::Test
{
protected:
    VornAudioProcessor processor;
    Editor editor { processor };

    juce::Image snapshot() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    static bool isDot (int x, int y) { return x % 4 < 2 && y % 4 < 2; }

    // Colour of `c` at alpha a drawn over the grey `level`, per channel, as a float.
    static float over (int level, int channel, float alpha) { return (float) level + ((float) channel - (float) level) * alpha; }

    // The pixel is `c` (alpha `alpha`) blended over some dot or background grey 10..17.
    static void expectBlendOverGrey (juce::Colour pixel, juce::Colour c, float alpha, const std::string& where)
    {
        const int channels[3][2] = { { pixel.getRed(), c.getRed() }, { pixel.getGreen(), c.getGreen() },
                                     { pixel.getBlue(), c.getBlue() } };
        for (const auto& [actual, colour] : channels)
        {
            EXPECT_GE ((float) actual, over (10, colour, alpha) - 2.0f) << where;
            EXPECT_LE ((float) actual, over (17, colour, alpha) + 2.0f) << where;
        }
    }
};

TEST_F (EditorSnapshotTest, SeparatorsAndRuleAtTheirPlaces)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 1140);
    ASSERT_EQ (image.getHeight(), 450);
    const juce::Colour line (0xff4da6ff);

    struct Separator
    {
        int x, top, bottom; // inclusive
    };
    const Separator separators[] = { { 85, 55, 352 },   { 225, 10, 352 }, { 470, 10, 439 },
                                     { 550, 165, 439 }, { 720, 10, 439 }, { 985, 10, 439 } };
    for (const auto& s : separators)
    {
        const std::string at = "separator x " + std::to_string (s.x);
        for (int y = s.top; y <= s.bottom; y += 7)
        {
            if (y != 165) // where the rule crosses, its blend may round the accent by one step
            {
                EXPECT_EQ (image.getPixelAt (s.x, y), line) << at << " y " << y;
            }
        }
        EXPECT_EQ (image.getPixelAt (s.x, s.bottom), line) << at;
        EXPECT_NE (image.getPixelAt (s.x, s.top - 1), line) << at;
        EXPECT_NE (image.getPixelAt (s.x, s.bottom + 1), line) << at;
        // The glow on either side, 0x4c of the accent over the noise.
        for (const int x : { s.x - 1, s.x + 1 })
            expectBlendOverGrey (image.getPixelAt (x, (s.top + s.bottom) / 2), line, 0x4c / 255.0f,
                                 at + " glow at " + std::to_string (x));
    }

    // The rule: 250 pixels from x 470 at y 165, half-transparent accent; over a separator it stays the accent.
    for (const int x : { 474, 602, 718 })
    {
        expectBlendOverGrey (image.getPixelAt (x, 165), line, 0x80 / 255.0f, "rule x " + std::to_string (x));
        EXPECT_LE (image.getPixelAt (x, 164).getBlue(), 17) << x;
        EXPECT_LE (image.getPixelAt (x, 166).getBlue(), 17) << x;
    }
    EXPECT_LE (image.getPixelAt (722, 165).getBlue(), 17) << "the rule ends before the glow of x 720";
}

TEST_F (EditorSnapshotTest, NoiseDotsAreGrey10To17AndChangeEveryPaint)
{
    // The strip x < 8 holds nothing but background, noise and (at y 55..74) the left end of an empty
    // part of the MASTER label.
    const auto first = snapshot();
    const auto second = snapshot();
    std::set<int> levels;
    int differing = 0;

    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const auto pixel = first.getPixelAt (x, y);
            ASSERT_EQ (pixel.getAlpha(), 255);
            ASSERT_EQ (pixel.getRed(), pixel.getGreen()) << x << ", " << y;
            ASSERT_EQ (pixel.getRed(), pixel.getBlue()) << x << ", " << y;
            if (! isDot (x, y))
            {
                ASSERT_EQ (pixel.getRed(), 10) << "background at " << x << ", " << y;
                continue;
            }
            ASSERT_GE (pixel.getRed(), 10) << x << ", " << y;
            ASSERT_LE (pixel.getRed(), 17) << x << ", " << y;
            // A dot is one 2 x 2 square of one grey.
            const int left = x - x % 4, topRow = y - y % 4;
            ASSERT_EQ (pixel, first.getPixelAt (left, topRow)) << x << ", " << y;
            levels.insert (pixel.getRed());
            differing += pixel != second.getPixelAt (x, y);
        }

    EXPECT_GE (levels.size(), 5u);
    EXPECT_GT (differing, 100) << "a fresh pattern on every paint";
}

// A repaint of part of the window must renew every dot it shows, also dots it only half covers.
TEST_F (EditorSnapshotTest, PartialRepaintsRenewTheDotsTheyTouch)
{
    const juce::Rectangle<int> areas[] = {
        { 1, 0, 1, 450 },    // the right half of the dot column at x 0
        { 5, 0, 3, 450 },    // right half of column 4 plus background
        { 0, 1, 1140, 1 },   // the lower half of the dot row at y 0
        { 0, 447, 1140, 3 }, // bottom edge: background and the last dot row
        { 1137, 0, 3, 450 }, // right edge: column 1136 and background
    };
    // Each area shows at least 113 dots, so a fresh draw leaves fewer than half unchanged by chance.
    for (const auto& area : areas)
    {
        const auto first = editor.createComponentSnapshot (area, true, 1.0f);
        const auto second = editor.createComponentSnapshot (area, true, 1.0f);
        int dots = 0, changed = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = first.getPixelAt (x, y);
                if (! isDot (area.getX() + x, area.getY() + y))
                {
                    EXPECT_EQ (pixel, juce::Colour (0xff0a0a0a)) << area.toString() << " at " << x << ", " << y;
                    continue;
                }
                ++dots;
                EXPECT_GE (pixel.getRed(), 10);
                EXPECT_LE (pixel.getRed(), 17);
                changed += pixel != second.getPixelAt (x, y);
            }
        ASSERT_GT (dots, 0) << area.toString();
        EXPECT_GT (changed, dots / 2) << "stale dots in " << area.toString();
    }
}

// The dots are written as pixels, not drawn with Colour::brighter: the grey must still be brighter's,
// for every float r in [0, 1) (checked on a dense sweep and around every step between two greys).
TEST (EditorNoise, DotGreyIsTheBackgroundBrightenedBy3PercentOfR)
{
    const juce::Colour background (0xff0a0a0a);
    const auto brighter = [&] (float r) { return background.brighter (0.03f * r).getRed(); };
    int steps = 0;
    float previous = 0.0f;
    for (int i = 0; i < 1 << 20; ++i)
    {
        const float r = (float) i / (float) (1 << 20);
        ASSERT_EQ (Access::noiseGrey (r), brighter (r)) << r;
        if (brighter (r) != brighter (previous))
        {
            // Narrow down to the two adjacent floats where the grey steps up, and check both.
            ++steps;
            float below = previous, above = r;
            while (std::nextafter (below, 1.0f) < above)
            {
                const float mid = below + (above - below) * 0.5f;
                (brighter (mid) == brighter (below) ? below : above) = mid;
            }
            ASSERT_EQ (Access::noiseGrey (below), brighter (below)) << below;
            ASSERT_EQ (Access::noiseGrey (above), brighter (above)) << above;
        }
        previous = r;
    }
    EXPECT_EQ (steps, 7); // greys 10..17
    const float largest = std::nextafter (1.0f, 0.0f);
    EXPECT_EQ (Access::noiseGrey (largest), brighter (largest));
    EXPECT_EQ (Access::noiseGrey (0.0f), 10);
}

TEST_F (EditorSnapshotTest, TitleKnobArcsAndPngArtefact)
{
    const auto image = snapshot();

    // Title: white, left-aligned and vertically centred in (10, 10, 210, 35).
    int left = 1140, right = 0, top = 450, bottom = 0, white = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x)
            if (image.getPixelAt (x, y) == juce::Colours::white)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
                ++white;
            }
    EXPECT_GT (white, 300) << "solid white strokes of a 36-pixel bold title";
    EXPECT_GE (left, 10);
    EXPECT_LE (left, 20) << "left-aligned";
    EXPECT_LT (right, 220);
    EXPECT_GE (top, 10);
    EXPECT_LT (bottom, 45);
    EXPECT_NEAR ((top + bottom) / 2.0, 27.5, 3.0) << "vertically centred";

    // CUTOFF (filter pink) and OSC1 mix (oscillator cyan) stand at 1 by default: full arc, top point on the
    // radius. RES stands at 0: no pink anywhere in its area.
    EXPECT_EQ (image.getPixelAt (512, 39), juce::Colour (0xffff1493)) << "CUTOFF arc, centre (512, 55), r 16";
    EXPECT_EQ (image.getPixelAt (512, 219), juce::Colour (0xff00d4ff)) << "OSC1 mix arc, centre (512, 240), r 21";
    EXPECT_NE (image.getPixelAt (1035, 74), juce::Colour (0xff4da6ff)) << "phaser MIX stands at 0: no arc";
    for (int y = 35; y < 75; ++y)
        for (int x = 537; x < 577; ++x)
            ASSERT_NE (image.getPixelAt (x, y), juce::Colour (0xffff1493)) << x << ", " << y;

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("artefacts");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("editor-snapshot.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    std::cout << "editor snapshot: " << file.getFullPathName() << std::endl;
}
} // namespace
