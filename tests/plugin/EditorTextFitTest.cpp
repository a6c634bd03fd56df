// Every text of the window is drawn whole inside its widget: no glyph replaced by JUCE's "..." and no
// glyph outside the widget. Measured on the glyphs the widgets really paint, in the fonts they really use.
#include "EditorTestAccess.h"

namespace
{
using Editor = VornAudioProcessorEditor;

// A software renderer that also notes every glyph it draws, with its font and its origin in the
// coordinates of the component being painted.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number;
        juce::Font font;
        juce::Point<float> origin;
    };

    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setOrigin (juce::Point<int> o) override
    {
        transforms.back() = juce::AffineTransform::translation (o.toFloat()).followedBy (transforms.back());
        LowLevelGraphicsSoftwareRenderer::setOrigin (o);
    }

    void addTransform (const juce::AffineTransform& t) override
    {
        transforms.back() = t.followedBy (transforms.back());
        LowLevelGraphicsSoftwareRenderer::addTransform (t);
    }

    void saveState() override
    {
        transforms.push_back (transforms.back());
        LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        if (transforms.size() > 1)
            transforms.pop_back();
        LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void beginTransparencyLayer (float opacity) override
    {
        transforms.push_back (transforms.back());
        LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
    }

    void endTransparencyLayer() override
    {
        if (transforms.size() > 1)
            transforms.pop_back();
        LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ glyphNumber, getFont(), juce::Point<float>().transformedBy (t.followedBy (transforms.back())) });
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Glyph> glyphs;

private:
    std::vector<juce::AffineTransform> transforms { juce::AffineTransform() };
};

// Paints `widget` on its own and checks that it draws exactly the glyphs of `text`, each inside the widget.
void expectDrawnWhole (juce::Component& widget, const juce::String& text, const std::string& what)
{
    SCOPED_TRACE (what + " \"" + text.toStdString() + "\"");
    ASSERT_FALSE (widget.getLocalBounds().isEmpty());

    juce::Image image (juce::Image::ARGB, widget.getWidth(), widget.getHeight(), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        widget.paintEntireComponent (g, false);
    }
    const auto& drawn = recorder.glyphs;
    ASSERT_FALSE (drawn.empty());

    // The glyphs of the text in the font it was drawn with; spaces draw nothing.
    juce::Array<int> expected;
    juce::Array<float> offsets;
    drawn.front().font.getGlyphPositions (text.removeCharacters (" "), expected, offsets);

    std::vector<int> drawnNumbers;
    for (const auto& glyph : drawn)
        drawnNumbers.push_back (glyph.number);
    EXPECT_EQ (drawnNumbers, std::vector<int> (expected.begin(), expected.end())) << "cut short with an ellipsis";

    const auto area = widget.getLocalBounds().toFloat().expanded (0.5f);
    for (const auto& glyph : drawn)
    {
        juce::Path outline;
        glyph.font.getTypefacePtr()->getOutlineForGlyph (glyph.number, outline);
        const float height = glyph.font.getHeight();
        const auto bounds = outline.getBoundsTransformed (
            juce::AffineTransform::scale (height * glyph.font.getHorizontalScale(), height).translated (glyph.origin));
        EXPECT_TRUE (area.contains (bounds)) << "glyph " << glyph.number << " at " << bounds.toString()
                                             << " leaves " << widget.getLocalBounds().toString();
    }
}

TEST (EditorTexts, EveryCaptionLabelButtonAndMenuItemFitsItsWidget)
{
    VornAudioProcessor processor;
    Editor editor (processor);
    auto& keyboard = VornEditorTestAccess::keyboard (editor);
    auto& popup = VornEditorTestAccess::popup (editor);
    int checked = 0;

    for (auto* child : editor.getChildren())
    {
        if (child == &keyboard || child == &popup)
            continue; // key names are JUCE's own; the pop-up's text is checked with the knobs' values

        const auto where = child->getBounds().toString().toStdString();

        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            expectDrawnWhole (*label, label->getText(), "label at " + where);
            ++checked;
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            for (const bool on : { false, true })
            {
                button->setToggleState (on, juce::dontSendNotification);
                expectDrawnWhole (*button, button->getButtonText(),
                                  std::string ("button ") + (on ? "on" : "off") + " at " + where);
            }
            ++checked;
        }
        else if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
        {
            for (int i = 0; i < combo->getNumItems(); ++i)
            {
                combo->setSelectedItemIndex (i, juce::dontSendNotification);
                expectDrawnWhole (*combo, combo->getItemText (i), "menu at " + where);
            }
            ++checked;
        }
    }

    // 17 labels, 57 knob captions, 20 toggles, 2 arrows, 3 menus and the title: nothing was skipped.
    EXPECT_EQ (checked, 17 + 57 + 20 + 2 + 3 + 1);
}
} // namespace
