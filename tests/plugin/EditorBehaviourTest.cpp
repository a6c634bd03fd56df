// The editor's choice menus, their read-back by the timer, the two start-up quirks of the ENV knob and
// the INVERSE toggle, and the value pop-up's text.
#include "EditorTestAccess.h"

namespace
{
using Editor = VornAudioProcessorEditor;
using Access = VornEditorTestAccess;
using tamo::test::parameterValue;
using tamo::test::setParameter;
using tamo::test::WriteRecorder;

// Each test gets a fresh processor and an editor on it; members are destroyed in reverse order, so
// the editor always goes before the processor it refers to.
class EditorBehaviourTest : public ::testing::Test
{
protected:
    VornAudioProcessor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    // Looks a parameter up by ID in the processor's value tree, for attaching recorders or reading
    // values.
    juce::AudioProcessorParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
};

TEST_F (EditorBehaviourTest, OpeningTheEditorWritesNoChoiceParameter)
{
    // The first editor is closed so the recorders are attached before a new one is built; writes
    // made during construction would otherwise go unseen.
    editor.reset();
    const float voiceCountBefore = parameterValue (processor, "VoiceCount");
    WriteRecorder legato (parameter ("LegatoMode")), unison (parameter ("Unison")), voices (parameter ("VoiceCount"));
    editor = std::make_unique<Editor> (processor);
    Access::tick (*editor);

    EXPECT_TRUE (legato.values.empty());
    EXPECT_TRUE (unison.values.empty());
    EXPECT_TRUE (voices.values.empty());
    EXPECT_EQ (parameterValue (processor, "VoiceCount"), voiceCountBefore);
    // Item 8 is the voice menu's starting item; the first tick shows it without writing the
    // parameter.
    EXPECT_EQ (Access::voiceCountCombo (*editor).getSelectedId(), 8);
}

// Picking an item writes (item ID - 1) / N once, with host notification.
TEST_F (EditorBehaviourTest, PickingAnItemWritesItsValue)
{
    struct Case
    {
        // Returns the menu under test from the editor, so one loop covers all three menus.
        juce::ComboBox& (*combo) (Editor&);
        const char* id;
        int itemId;
        float written;
    };
    // Each expected value is (itemId - 1) / (count - 1): legato has 4 items, so item 2 gives 1/3;
    // unison has 16, so item 8 gives 7/15 = 0.46666667; voice IDs run over 32 counts, so item 12
    // gives 11/31 and item 8 gives 7/31 = 0.22580644.
    const Case cases[] = {
        { Access::legatoCombo, "LegatoMode", 4, 1.0f },
        { Access::legatoCombo, "LegatoMode", 2, 1.0f / 3.0f },
        { Access::legatoCombo, "LegatoMode", 3, 2.0f / 3.0f },
        { Access::legatoCombo, "LegatoMode", 1, 0.0f },
        { Access::unisonCombo, "Unison", 8, 0.46666667f },
        { Access::unisonCombo, "Unison", 9, 0.53333336f },
        { Access::unisonCombo, "Unison", 16, 1.0f },
        { Access::unisonCombo, "Unison", 1, 0.0f },
        { Access::voiceCountCombo, "VoiceCount", 32, 1.0f },
        { Access::voiceCountCombo, "VoiceCount", 1, 0.0f },
        { Access::voiceCountCombo, "VoiceCount", 12, 11.0f / 31.0f },
        { Access::voiceCountCombo, "VoiceCount", 8, 0.22580644f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " item " + std::to_string (c.itemId));
        // A new recorder per case, so its count of one proves a single write for this pick alone.
        WriteRecorder recorder (parameter (c.id));
        // sendNotificationSync runs the menu's change handler before setSelectedId returns, so the
        // write is already recorded on the next line.
        c.combo (*editor).setSelectedId (c.itemId, juce::sendNotificationSync);
        ASSERT_EQ (recorder.values.size(), 1u);
        EXPECT_EQ (recorder.values[0], c.written);
        // The stored value is snapped to the parameter's step, so it is compared within half a
        // step, while the written value is compared exactly.
        EXPECT_NEAR (parameterValue (processor, c.id), c.written, 0.5e-4); // the parameter keeps 0.0001 steps

        // The timer's read-back lands on the picked item and writes nothing more.
        Access::tick (*editor);
        EXPECT_EQ (c.combo (*editor).getSelectedId(), c.itemId);
        EXPECT_EQ (recorder.values.size(), 1u);
    }
}

TEST_F (EditorBehaviourTest, UnisonMenuDrivesTheUniToggleThroughTheSharedParameter)
{
    auto& uni = Access::unisonButton (*editor);
    // Item 8 writes 7/15 and item 9 writes 8/15; the UNI toggle is drawn on only from 0.5 upward,
    // so 8 leaves it off and 9 turns it on.
    Access::unisonCombo (*editor).setSelectedId (8, juce::sendNotificationSync);
    EXPECT_FALSE (uni.getToggleState());
    Access::unisonCombo (*editor).setSelectedId (9, juce::sendNotificationSync);
    EXPECT_TRUE (uni.getToggleState());

    // And back: clicking UNI on moves the menu to "16" at the next tick, off to "1".
    Access::unisonCombo (*editor).setSelectedId (5, juce::sendNotificationSync);
    // Clicking UNI on writes 1.0, the top of the range, which the next tick reads back as item 16;
    // clicking it off writes 0, read back as item 1.
    uni.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "Unison"), 1.0f);
    Access::tick (*editor);
    EXPECT_EQ (Access::unisonCombo (*editor).getSelectedId(), 16);
    uni.setToggleState (false, juce::sendNotificationSync);
    Access::tick (*editor);
    EXPECT_EQ (Access::unisonCombo (*editor).getSelectedId(), 1);

    // Exactly 0.5: the toggle is drawn on, and 7.5 rounds to even, item 9.
    setParameter (processor, "Unison", 0.5f);
    EXPECT_TRUE (uni.getToggleState());
    Access::tick (*editor);
    EXPECT_EQ (Access::unisonCombo (*editor).getSelectedId(), 9);
}

TEST_F (EditorBehaviourTest, VoiceCountReadBackPicksTheNearestOfferedCountSmallerOnTies)
{
    struct Band
    {
        int from, to, item;
    };
    // Each band holds the counts that read back to one offered item: the nearest offered count,
    // with ties going to the smaller, so 3 (between 2 and 4) gives 2 and 10 (between 8 and 12)
    // gives 8.
    const Band bands[] = { { 1, 1, 1 },    { 2, 3, 2 },    { 4, 5, 4 },     { 6, 7, 6 },    { 8, 10, 8 },
                           { 11, 14, 12 }, { 15, 20, 16 }, { 21, 28, 24 }, { 29, 32, 32 } };
    WriteRecorder recorder (parameter ("VoiceCount"));
    for (const auto& band : bands)
        for (int voices = band.from; voices <= band.to; ++voices)
        {
            // The static helper and the menu read-back are checked against the same band, so the
            // two cannot drift apart.
            EXPECT_EQ (Editor::nearestOfferedVoiceCount (voices), band.item) << voices;
            // (voices - 1) / 31 is the normalised value for a count; 12 voices is 11/31.
            setParameter (processor, "VoiceCount", (float) (voices - 1) / 31.0f);
            // Counted after setParameter, so the comparison below sees only writes made by the
            // tick.
            const auto writes = recorder.values.size();
            Access::tick (*editor);
            EXPECT_EQ (Access::voiceCountCombo (*editor).getSelectedId(), band.item) << voices << " voices";
            EXPECT_EQ (recorder.values.size(), writes) << "the read-back writes nothing";
        }
}

TEST_F (EditorBehaviourTest, UnisonAndLegatoReadBackRoundToTheNearestItem)
{
    struct Case
    {
        const char* id;
        float value;
        juce::ComboBox& (*combo) (Editor&);
        int item;
    };
    // Read-back rounds value × (items - 1): unison 0.2 × 15 = 3 gives item 4; legato 0.3333 × 3 =
    // 0.9999 gives item 2, 0.5 × 3 = 1.5 rounds to even 2 for item 3, and 0.8 × 3 = 2.4 also gives
    // item 3.
    const Case cases[] = {
        { "Unison", 0.0f, Access::unisonCombo, 1 },         { "Unison", 1.0f, Access::unisonCombo, 16 },
        { "Unison", 0.2f, Access::unisonCombo, 4 },         { "Unison", 0.5f, Access::unisonCombo, 9 },
        { "LegatoMode", 0.0f, Access::legatoCombo, 1 },     { "LegatoMode", 1.0f, Access::legatoCombo, 4 },
        { "LegatoMode", 0.3333f, Access::legatoCombo, 2 },  { "LegatoMode", 0.5f, Access::legatoCombo, 3 },
        { "LegatoMode", 0.8f, Access::legatoCombo, 3 },
    };
    for (const auto& c : cases)
    {
        // Start from another item so each case really moves the menu.
        c.combo (*editor).setSelectedId (c.item == 1 ? 2 : 1, juce::dontSendNotification);
        bool handlerRan = false;
        // Replaces the menu's own handler with a flag, so any change notification from the
        // read-back is caught instead of being turned into a parameter write.
        c.combo (*editor).onChange = [&handlerRan] { handlerRan = true; };
        setParameter (processor, c.id, c.value);
        Access::tick (*editor);
        EXPECT_EQ (c.combo (*editor).getSelectedId(), c.item) << c.id << " = " << c.value;
        EXPECT_FALSE (handlerRan) << "the read-back must not notify";
    }
}

// Notes every area of the component it is attached to that is marked for repainting.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Holds references only: the component and the list must both outlive it, which is why the
    // test detaches it before the list goes out of scope.
    RepaintRecorder (juce::Component& c, juce::RectangleList<int>& list) : component (c), marked (list) {}

    void paint (juce::Graphics&) override {}
    // A whole-component invalidation is stored as the full local bounds, so a full repaint appears
    // as that one rectangle; returning true reports the request as handled.
    bool invalidateAll() override
    {
        marked.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        marked.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int>& marked;
};

// Each tick repaints the whole window, whether or not a menu moved: that redraws the noise field
// (a fresh pattern at every paint) ten times a second.
TEST_F (EditorBehaviourTest, EveryTickRepaintsTheWholeWindow)
{
    juce::RectangleList<int> marked;
    // Repaint requests only reach the cached image of a visible component.
    editor->setVisible (true);
    // The editor takes ownership of the recorder and deletes it when it is replaced.
    editor->setCachedComponentImage (new RepaintRecorder (*editor, marked));
    Access::tick (*editor); // the menus now show their parameters

    for (int tick = 0; tick < 3; ++tick)
    {
        marked.clear();
        Access::tick (*editor);
        // containsRectangle rather than equality, since other areas may also be marked during the
        // same tick.
        EXPECT_TRUE (marked.containsRectangle (editor->getLocalBounds())) << "tick " << tick;
    }

    marked.clear();
    setParameter (processor, "LegatoMode", 1.0f);
    Access::tick (*editor);
    EXPECT_EQ (Access::legatoCombo (*editor).getSelectedId(), 4);
    EXPECT_TRUE (marked.containsRectangle (editor->getLocalBounds())) << "a tick that moves a menu";

    editor->setCachedComponentImage (nullptr); // `marked` ends here, before the editor
}

TEST_F (EditorBehaviourTest, EnvKnobAndInverseToggleIgnoreTheirParametersUntilTheyChange)
{
    editor.reset();
    // Both parameters are set before the editor exists, so the editor is built over non-default
    // values.
    setParameter (processor, "FilterEnvAmount", 0.5f);
    setParameter (processor, "FenvInvert", 1.0f);
    WriteRecorder amount (parameter ("FilterEnvAmount")), invert (parameter ("FenvInvert"));
    editor = std::make_unique<Editor> (processor);

    auto& env = *Access::knob (*editor, "FilterEnvAmount").slider;
    auto& inverse = Access::invertButton (*editor);
    // The knob starts at 1.0 and the toggle off whatever the stored 0.5 and 1.0 say, and neither
    // control writes its start value back.
    EXPECT_DOUBLE_EQ (env.getValue(), 1.0);
    EXPECT_FALSE (inverse.getToggleState());
    EXPECT_TRUE (amount.values.empty());
    EXPECT_TRUE (invert.values.empty());

    // Once a parameter changes, its control follows it: the knob to 0.25 and the toggle on at
    // 0.75.
    setParameter (processor, "FilterEnvAmount", 0.25f);
    EXPECT_NEAR (env.getValue(), 0.25, 1e-6);
    setParameter (processor, "FenvInvert", 0.75f);
    EXPECT_TRUE (inverse.getToggleState());

    // Clicking INVERSE writes 1 to the parameter.
    setParameter (processor, "FenvInvert", 0.0f);
    // The parameter was reset to 0 just before, so the click's write of 1 shows as a change.
    inverse.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "FenvInvert"), 1.0f);
}

TEST (ValuePopupText, NumberRulesAndSuffixes)
{
    // Each tuple is value, parameter ID, expected text; numbers below 0.01 in size read 0.00,
    // below 10 take two decimals, below 100 one, and from 100 a whole number cut toward zero.
    const std::tuple<float, const char*, const char*> cases[] = {
        // magnitude bands
        { 0.0f, "Cutoff", "0.00" },
        { 0.004f, "Cutoff", "0.00" },
        { -0.004f, "Cutoff", "0.00" }, // no minus sign below 0.01
        { 0.01f, "Cutoff", "0.01" },
        { 0.5f, "Cutoff", "0.50" },
        { 1.0f, "Cutoff", "1.00" },
        { -0.25f, "Cutoff", "-0.25" },
        { 9.0f, "phaserStages", "9.00" },
        { 10.0f, "reverbPredelay", "10.0" },
        { 12.0f, "phaserStages", "12.0" },
        { 99.0f, "reverbInputLPF", "99.0" },
        { 100.0f, "reverbPredelay", "100" },
        { 20000.0f, "reverbInputLPF", "20000" },
        { 1234.9f, "reverbInputHPF", "1234" },  // truncated, not rounded
        { -150.7f, "reverbInputHPF", "-150" }, // toward zero
        // suffix groups: case-sensitive substrings, first group wins
        { 0.25f, "VoiceDetune", "0.25 st" },
        { 0.25f, "Oscillator2detune", "0.25 st" },
        { 0.25f, "EnvelopeDetune", "0.25 st" },
        { 0.25f, "FilterDetune", "0.25 st" },
        { 0.25f, "PortamentoDetune", "0.25 st" },
        { 0.25f, "Tune", "0.25" },
        { 0.25f, "Osc1Pitch", "0.25" },
        { 0.25f, "LfoFrequency", "0.25" },
        { 0.25f, "phaserMix", "0.25" },
        { 0.25f, "Attack", "0.25" },
        { 0.25f, "cutofftime", "0.25 Hz" },
        { 0.25f, "xfreq", "0.25 Hz" },
        { 0.25f, "decaymix", "0.25 ms" },
        { 0.25f, "sustain", "0.25 ms" },
        { 0.25f, "pitchamount", "0.25 st" },
        { 0.25f, "mix", "0.25%" },
        { 0.25f, "lfoamt", "0.25%" },
    };
    // valuePopupText is static, so no editor is needed; case decides the suffix, as phaserMix and
    // LfoFrequency get none while mix and xfreq do.
    for (const auto& [value, id, text] : cases)
        EXPECT_EQ (Editor::valuePopupText (value, id), text) << value << " " << id;
}

TEST_F (EditorBehaviourTest, PopupShowsTheKnobsValueAtTheBottomRight)
{
    struct Case
    {
        const char* id;
        double sliderValue;
        const char* text;
    };
    const Case cases[] = {
        { "Cutoff", 0.5, "0.50" },          { "VoiceDetune", 0.25, "0.25 st" }, { "Resonance", 0.004, "0.00" },
        { "Volume", 1.0, "1.00" },          { "phaserStages", 3.0, "3.00" },    { "phaserStages", 12.0, "12.0" },
        { "reverbPredelay", 100.0, "100" }, { "reverbInputLPF", 20.0, "20.0" }, { "reverbInputLPF", 20000.0, "20000" },
    };
    // One pop-up label serves every knob, so each case hides it again before the next.
    auto& popup = Access::popup (*editor);
    for (const auto& c : cases)
    {
        auto& knob = Access::knob (*editor, c.id);
        // dontSendNotification keeps the slider's own handlers out of it; the pop-up is then shown
        // directly with the ID.
        knob.slider->setValue (c.sliderValue, juce::dontSendNotification);
        editor->showValuePopup (knob.slider.get(), c.id);
        EXPECT_EQ (popup.getText(), c.text) << c.id;
        // One fixed place for every knob: 1050 + 80 = 1130 and 415 + 25 = 440 leave 10 pixels to
        // the right and bottom edges of the 1140 by 450 window.
        EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (1050, 415, 80, 25));
        EXPECT_TRUE (popup.isVisible());
        EXPECT_EQ (editor->getIndexOfChildComponent (&popup), editor->getNumChildComponents() - 2)
            << "in front of every child but the tool-tip window";
        popup.setVisible (false);
    }

    // Ignored: no slider, or an ID the tree does not hold.
    popup.setText ("kept", juce::dontSendNotification);
    // The text set just before shows that neither ignored call touches the label.
    editor->showValuePopup (nullptr, "Cutoff");
    editor->showValuePopup (Access::knob (*editor, "Cutoff").slider.get(), "NoSuchParameter");
    EXPECT_EQ (popup.getText(), "kept");
    EXPECT_FALSE (popup.isVisible());
}

TEST_F (EditorBehaviourTest, ValueChangesWithoutAMouseButtonShowNoPopup)
{
    auto& popup = Access::popup (*editor);
    auto& knob = *Access::knob (*editor, "Cutoff").slider;
    setParameter (processor, "Cutoff", 0.2f);             // host, program change, MIDI
    knob.setValue (0.7, juce::sendNotificationSync);      // anything else that is not a held button
    EXPECT_FALSE (popup.isVisible());
    EXPECT_TRUE (popup.getText().isEmpty());

    // The end of a drag hides the pop-up even when the drag changed nothing.
    editor->showValuePopup (&knob, "Cutoff");
    ASSERT_TRUE (popup.isVisible());
    // onDragEnd is called with no drag before it and still hides the pop-up.
    knob.onDragEnd();
    EXPECT_FALSE (popup.isVisible());
}
} // namespace
