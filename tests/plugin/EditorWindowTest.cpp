// The editor in a real window, driven by mouse events through its peer: dragging a knob shows the value
// pop-up, the wheel does not, and clicks under the page name reach the arrows. Also opening and closing
// the editor many times. Needs an X display (tools/with-display.sh); skipped without one.
#include "EditorTestAccess.h"

#include <cstdlib>

namespace
{
using Editor = VornAudioProcessorEditor;
using Access = VornEditorTestAccess;

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

class EditorWindowTest : public ::testing::Test
{
protected:
    VornAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display";
        editor = std::make_unique<Editor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            release ({ 0.0f, 0.0f }); // never leave a button held for the next test
    }

    void mouse (juce::Point<float> position, juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time += 20);
    }

    void press (juce::Point<float> p) { mouse (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    void dragTo (juce::Point<float> p) { press (p); }
    void release (juce::Point<float> p) { mouse (p, juce::ModifierKeys()); }
    void click (juce::Point<float> p)
    {
        mouse (p, juce::ModifierKeys()); // move there first
        press (p);
        release (p);
    }
};

TEST_F (EditorWindowTest, DraggingAKnobShowsItsValueUntilReleased)
{
    auto& popup = Access::popup (*editor);
    const juce::Point<float> spread (132.0f, 120.0f); // centre of SPREAD (VoiceDetune), at 0

    mouse (spread, {});
    press (spread);
    EXPECT_FALSE (popup.isVisible()) << "a press that changes nothing shows nothing";

    dragTo (spread.translated (0.0f, -50.0f)); // 50 of the 200 pixels for the full range
    EXPECT_NEAR (processor.apvts.getParameter ("VoiceDetune")->getValue(), 0.25f, 1e-4);
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getText(), "0.25 st");
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (1050, 415, 80, 25));

    release (spread.translated (0.0f, -50.0f));
    EXPECT_FALSE (popup.isVisible());

    // The next drag, of another knob, shows it again with that knob's value and no suffix.
    const juce::Point<float> cutoff (512.0f, 55.0f); // CUTOFF, at 1
    mouse (cutoff, {});
    press (cutoff);
    dragTo (cutoff.translated (0.0f, 100.0f));
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getText(), "0.50");
    release (cutoff.translated (0.0f, 100.0f));
    EXPECT_FALSE (popup.isVisible());
}

// The ENV knob opens at its maximum whatever FilterEnvAmount holds; a drag starts from there and writes.
TEST_F (EditorWindowTest, DraggingTheEnvKnobStartsFromItsDisplayedMaximum)
{
    editor.reset();
    tamo::test::setParameter (processor, "FilterEnvAmount", 0.5f);
    SetUp();

    const juce::Point<float> env (602.0f, 55.0f);
    mouse (env, {});
    press (env);
    dragTo (env.translated (0.0f, 40.0f)); // 40 of 200 pixels down from 1.0
    release (env.translated (0.0f, 40.0f));
    EXPECT_NEAR (processor.apvts.getParameter ("FilterEnvAmount")->getValue(), 0.8f, 1e-4);
}

TEST_F (EditorWindowTest, TheWheelMovesAKnobWithoutPopup)
{
    const juce::Point<float> volume (43.0f, 125.0f);
    const float before = processor.apvts.getParameter ("Volume")->getValue();
    mouse (volume, {});
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, volume, time += 20, wheel);

    EXPECT_NE (processor.apvts.getParameter ("Volume")->getValue(), before);
    EXPECT_FALSE (Access::popup (*editor).isVisible());
}

TEST_F (EditorWindowTest, ClicksUnderThePageNameFlipThePage)
{
    auto& name = Access::pageName (*editor);
    ASSERT_EQ (name.getText(), "PHASER");

    const std::pair<juce::Point<float>, const char*> clicks[] = {
        { { 1108.0f, 45.0f }, "REVERB" }, // ">" where the page name lies over it
        { { 1122.0f, 45.0f }, "PHASER" }, // ">" clear of the label
        { { 1025.0f, 45.0f }, "REVERB" }, // "<" under the page name
        { { 1011.0f, 40.0f }, "PHASER" }, // "<" clear of the label
    };
    for (const auto& [point, page] : clicks)
    {
        click (point);
        EXPECT_EQ (name.getText(), page) << point.toString();
    }

    // A click on the label between the arrows changes nothing.
    click ({ 1065.0f, 45.0f });
    EXPECT_EQ (name.getText(), "PHASER");
}

// Each round opens a window, uses it and closes it again while the processor lives on; a leak or a
// look-and-feel used after deletion shows up in the debug and sanitizer builds of this suite.
TEST_F (EditorWindowTest, OpeningAndClosingManyTimes)
{
    editor.reset();
    for (int round = 0; round < 20; ++round)
    {
        auto* created = processor.createEditorIfNeeded();
        ASSERT_NE (dynamic_cast<Editor*> (created), nullptr);
        std::unique_ptr<Editor> window (static_cast<Editor*> (created));
        window->addToDesktop (0);
        window->setVisible (true);
        Access::tick (*window);
        Access::nextArrow (*window).onClick();
        window->showValuePopup (Access::knob (*window, "Cutoff").slider.get(), "Cutoff");
        (void) window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (processor.getActiveEditor(), window.get());
        processor.editorBeingDeleted (window.get()); // as the window that owns it does
        window.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
}
} // namespace
