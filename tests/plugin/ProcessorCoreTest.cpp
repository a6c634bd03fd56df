/*
 * Tests VornAudioProcessor's fixed answers, its state after construction, what prepareToPlay
 * changes and keeps, and the order of members whose lifetimes depend on each other. The EntryPoint
 * tests drive setEngineParameterValue and parameterChanged through ObservedProcessor. Its log
 * records each value written to the engine and each change message, so the tests can count how a
 * change passes between program, tree and engine. The remaining tests count heap allocations on
 * the audio-thread paths and measure how large the tree's undo history grows under long
 * automation.
 */
#include "HeapLockCounter.h"
#include "ProcessorFixture.h"

#include <functional>

namespace
{
using tamo::test::EntryPointLog;
using tamo::test::ObservedProcessor;

// Channel names are the index plus one, even for negative indices (-5 gives "-4"), and every
// index, negative included, counts as part of a stereo pair.
TEST (ProcessorCore, FixedAnswers)
{
    VornAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tamo Synth 2");
    EXPECT_EQ (processor.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 128);

    const std::pair<int, const char*> names[] = { { 0, "1" }, { 1, "2" }, { -5, "-4" }, { 15, "16" } };
    for (const auto& [index, text] : names)
    {
        EXPECT_EQ (processor.getInputChannelName (index), text);
        EXPECT_EQ (processor.getOutputChannelName (index), text);
    }
    for (const int index : { -1, 0, 1, 7 })
    {
        EXPECT_TRUE (processor.isInputChannelStereoPair (index));
        EXPECT_TRUE (processor.isOutputChannelStereoPair (index));
    }
}

// Enabled by default so that every host, the stand-alone app included, gives the outputs a device.
TEST (ProcessorCore, BothBusesStereoAndEnabledByDefault)
{
    // Both directions hold exactly one bus, named for its direction, with a stereo default layout.
    VornAudioProcessor processor;
    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (processor.getBusCount (isInput), 1);
        const auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }
}

// Checks the processor straight after construction: the flags and last-used parameter left by
// loading program 0, with no MIDI messages made yet.
TEST (ProcessorCore, StateRightAfterConstruction)
{
    VornAudioProcessor processor;
    EXPECT_TRUE (processor.isHostAutomatedChange);
    EXPECT_FALSE (processor.midiControlledParamSet);
    EXPECT_EQ (processor.lastMovedController, 0);
    EXPECT_EQ (processor.lastUsedParameter, EngineParam::SelfOscPush); // the last index program 0 applied
    EXPECT_EQ (processor.nextMidi, nullptr);
    EXPECT_EQ (processor.midiMsg, nullptr);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "Tamo Synth 2");

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // The current-program pointer points into the bank's own array rather than at a copy.
    EXPECT_EQ (processor.bank.currentProgramPtr, &processor.bank.programs[0]);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (processor.getProgramName (i), "Default");

    const VornParams defaults;
    // The tree holds each default snapped to the 0.0001 step while the program keeps it unsnapped.
    // For example, VoiceCount's 0.22580644 appears in the tree as 0.2258.
    for (int i = 0; i < numEngineParameters; ++i)
    {
        auto* p = processor.apvts.getParameter (getEngineParameterId (i));
        EXPECT_EQ (p->getValue(), p->convertFrom0to1 (defaults.values[i])) << getEngineParameterId (i);
        EXPECT_EQ (processor.bank.programs[0].values[i], defaults.values[i]);
    }

    // These are the raw atomic values the effects read. Depth and rate are expected at their
    // snapped defaults, 0.87 and 0.28, rather than 0.866 and 0.283.
    const std::pair<std::atomic<float>*, float> effects[] = {
        { processor.reverbDryWetValue, 0.0f }, { processor.reverbDecayValue, 0.25f },
        { processor.reverbWidthValue, 0.5f }, { processor.reverbDampValue, 0.5f },
        { processor.reverbPredelayValue, 10.0f }, { processor.reverbInputLPFValue, 20000.0f },
        { processor.reverbInputHPFValue, 20.0f }, { processor.phaserMixValue, 0.0f },
        { processor.phaserDepthValue, 0.87f }, { processor.phaserFeedbackValue, 0.5f },
        { processor.phaserRateValue, 0.28f }, { processor.phaserStagesValue, 3.0f },
        { processor.phaserAnalogValue, 0.0f },
    };
    for (size_t i = 0; i < std::size (effects); ++i)
    {
        ASSERT_NE (effects[i].first, nullptr) << "effect value " << i;
        // The tolerance grows with the value, so 20000 is allowed an error of 2 while values up to
        // 1 are allowed 1e-4.
        EXPECT_NEAR (effects[i].first->load(), effects[i].second, 1e-4f * std::max (1.0f, effects[i].second)) << "effect value " << i;
    }
    // The pointers follow the tree.
    processor.apvts.getParameter ("phaserStages")->setValueNotifyingHost (processor.apvts.getParameter ("phaserStages")->convertTo0to1 (7.0f));
    EXPECT_EQ (processor.phaserStagesValue->load(), 7.0f);
}

// Before any prepareToPlay, the engine already runs at 44100 Hz with program 0's values applied.
TEST (ProcessorCore, EngineAtFortyFourPointOneKilohertzHoldingProgramZero)
{
    VornAudioProcessor processor;
    auto& synth = processor.synth;
    EXPECT_EQ (synth.motherboard.sampleRate, 44100.0f);
    // In this test and the next, the expected factor equals the rate divided by 44000: 44100/44000
    // = 1.0022727 and 48000/44000 = 1.0909091.
    for (const auto* s : { &synth.cutoffSmoother, &synth.pitchBendSmoother, &synth.modWheelSmoother,
                           &synth.resonanceSmoother, &synth.volumeSmoother })
        EXPECT_FLOAT_EQ (s->rateFactor, 1.0022727f);

    // These targets scale from the program's values. Volume 0.5 gives 0.15, the next test's 1.0
    // gives 0.3, and cutoff 1.0 gives 120 (the next test's 0.25 gives 30).
    EXPECT_FLOAT_EQ (synth.volumeSmoother.target, 0.15f);
    EXPECT_FLOAT_EQ (synth.cutoffSmoother.target, 120.0f);
    EXPECT_NEAR (synth.resonanceSmoother.target, 0.0f, 1e-6f);
    EXPECT_EQ (synth.motherboard.voiceCount, 8);
    EXPECT_TRUE (synth.motherboard.economyMode);
}

TEST (ProcessorCore, PrepareTakesTheRateAndTheSmoothedTargetsOfTheCurrentProgram)
{
    VornAudioProcessor processor;
    processor.bank.programs[2].values[EngineParam::Volume] = 1.0f;
    processor.bank.programs[2].values[EngineParam::Cutoff] = 0.25f;
    processor.bank.programs[2].values[EngineParam::Resonance] = 1.0f;
    processor.setCurrentProgram (2);

    auto& synth = processor.synth;
    // Setting the targets to -1 means the expected values below can only appear if prepareToPlay
    // recomputes them from program 2.
    synth.volumeSmoother.target = synth.cutoffSmoother.target = synth.resonanceSmoother.target = -1.0f;
    // The held note checks that prepareToPlay keeps sounding voices rather than resetting the
    // voice pool.
    synth.motherboard.startNote (60, 1.0f);

    processor.prepareToPlay (48000.0, 256);

    EXPECT_EQ (synth.motherboard.sampleRate, 48000.0f);
    for (const auto* s : { &synth.cutoffSmoother, &synth.pitchBendSmoother, &synth.modWheelSmoother,
                           &synth.resonanceSmoother, &synth.volumeSmoother })
        EXPECT_FLOAT_EQ (s->rateFactor, 1.0909091f);
    EXPECT_FLOAT_EQ (synth.volumeSmoother.target, 0.3f);
    EXPECT_FLOAT_EQ (synth.cutoffSmoother.target, 30.0f);
    EXPECT_FLOAT_EQ (synth.resonanceSmoother.target, 0.991f);

    EXPECT_EQ (processor.reverb.getSampleRate(), 48000.0f);
    // The phaser stores the reciprocal of the block size it was given.
    EXPECT_FLOAT_EQ (processor.phaser.invBlockSize, 1.0f / 256.0f);

    const auto& voices = synth.motherboard.voicePool;
    EXPECT_TRUE (std::any_of (std::begin (voices), std::end (voices),
                              [] (const VornVoice& v) { return v.active && v.noteNumber == 60; }))
        << "a held note survives the prepare step";
}

TEST (ProcessorCore, PrepareMakesFreshMidiMessagesAndKeepsProgramAndTree)
{
    VornAudioProcessor processor;
    processor.setCurrentProgram (3);
    processor.setEngineParameterValue (EngineParam::Cutoff, 0.25f, true);

    // Each prepare, at either rate, gives two separate message objects, each holding the single
    // byte 0xf0 at time 0.
    for (const double rate : { 44100.0, 48000.0 })
    {
        processor.prepareToPlay (rate, 512);
        ASSERT_NE (processor.nextMidi, nullptr);
        ASSERT_NE (processor.midiMsg, nullptr);
        EXPECT_NE (processor.nextMidi.get(), processor.midiMsg.get());
        for (const auto* message : { processor.nextMidi.get(), processor.midiMsg.get() })
        {
            EXPECT_EQ (message->getRawDataSize(), 1);
            EXPECT_EQ (message->getRawData()[0], 0xf0);
            EXPECT_EQ (message->getTimeStamp(), 0.0);
        }
    }

    // Repeated prepares leave the chosen program and the value set through the entry point
    // untouched, both in the program and in the tree.
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.bank.programs[3].values[EngineParam::Cutoff], 0.25f);
    EXPECT_EQ (processor.apvts.getParameter ("Cutoff")->getValue(), 0.25f);
    processor.releaseResources();
}

TEST (ProcessorCore, CreatesItsEditor)
{
    VornAudioProcessor processor;
    // The unique_ptr owns the editor and deletes it before the processor goes out of scope.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, &processor);
}

// Members die in the reverse order of their declaration, and members of one access lie at rising
// addresses in that order: one declared at a lower address outlives one at a higher.
TEST (ProcessorCore, MembersOutliveWhatUsesThem)
{
    VornAudioProcessor processor;
    // std::less gives a total order on pointers, so comparing the member addresses is well
    // defined.
    const std::less<const void*> before;
    EXPECT_TRUE (before (&processor.undoManager, &processor.apvts)) << "the tree's timer records into the undo manager";
    EXPECT_TRUE (before (&processor.configLock, &processor.config)) << "the settings file saves under the lock";
}

//==============================================================================
// Changes through the entry point: what reaches the engine, what ends in the program and the tree,
// and how many change messages go out.
struct EntryCase
{
    // The label is given to SCOPED_TRACE so that a failure names its case.
    const char* what;
    int index;
    float value;
    bool notify;
    bool flagBefore;                          // isHostAutomatedChange when the call begins
    std::vector<std::pair<int, float>> writes; // NaN value: the tree-rounded value is expected
    int changeMessages;
};

// Each case runs on a fresh ObservedProcessor, so the log holds only what this one call did.
TEST (EntryPoint, WritesProgramTreeEngineAndChangeMessages)
{
    // NaN marks a write whose value depends on the tree's rounding. It never compares equal, so
    // the check goes through std::isnan and substitutes the rounded value.
    constexpr float rounded = std::numeric_limits<float>::quiet_NaN();
    using namespace EngineParam;
    // The cases show a notified value that differs from the tree's grid being written twice: first
    // rounded, through the nested tree callback, then as given. A message goes out only when the
    // flag is on or the nested call sets it. Undefined, MidiLearn and MidiUnlearn are stored
    // without any engine write.
    const std::vector<EntryCase> cases = {
        { "notified, differs from the tree: applied twice, rounded first", Cutoff, 0.12345f, true, true,
          { { Cutoff, rounded }, { Cutoff, 0.12345f } }, 1 },
        { "notified while the flag is off: the nested call turns it back on", Cutoff, 0.12345f, true, false,
          { { Cutoff, rounded }, { Cutoff, 0.12345f } }, 1 },
        { "notified, equal to the tree's value: applied once", Cutoff, 1.0f, true, true, { { Cutoff, 1.0f } }, 1 },
        { "notified, equal, flag off: no message", Cutoff, 1.0f, true, false, { { Cutoff, 1.0f } }, 0 },
        { "silent write: applied once", Resonance, 0.3f, false, true, { { Resonance, 0.3f } }, 1 },
        { "silent write, flag off", Resonance, 0.3f, false, false, { { Resonance, 0.3f } }, 0 },
        { "Undefined is only stored", Undefined, 0.7f, true, true, {}, 1 },
        { "MidiLearn is only stored", MidiLearn, 1.0f, true, true, {}, 1 },
        { "MidiUnlearn is only stored", MidiUnlearn, 1.0f, false, true, {}, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ObservedProcessor op;
        auto& processor = op.processor;
        processor.isHostAutomatedChange = c.flagBefore;
        processor.setEngineParameterValue (c.index, c.value, c.notify);

        // The rounded value is the given value snapped to the engine parameters' 0.0001 step.
        const float treeRounded = op.snapped (c.index, c.value);
        ASSERT_EQ (op.log.writes.size(), c.writes.size());
        for (size_t i = 0; i < c.writes.size(); ++i)
        {
            EXPECT_EQ (op.log.writes[i].first, c.writes[i].first);
            EXPECT_EQ (op.log.writes[i].second, std::isnan (c.writes[i].second) ? treeRounded : c.writes[i].second);
        }
        EXPECT_EQ (op.log.changeMessages, c.changeMessages);
        // In every case, the tree ends on the rounded value.
        EXPECT_EQ (op.treeValue (c.index), treeRounded);
        EXPECT_EQ (processor.lastUsedParameter, c.index);
        if (c.index == EngineParam::Cutoff)
        {
            // The given value's write comes last, so the engine's cutoff target is 120 times the
            // unrounded value.
            EXPECT_FLOAT_EQ (processor.synth.cutoffSmoother.target, 120.0f * c.value) << "the engine keeps the value given";
        }

        // After a nested call the program holds the rounded value, else the value given.
        const bool nested = c.writes.size() == 2;
        EXPECT_EQ (processor.bank.currentProgramPtr->values[c.index], nested ? treeRounded : c.value);
        if (nested)
        {
            // This makes sure the nested cases really round, so that a value already on the grid
            // cannot pass them.
            EXPECT_NE (treeRounded, c.value);
        }
    }
}

// A change made in the tree reaches the engine once, at its snapped value, with no change message,
// and leaves the flag on.
TEST (EntryPoint, EditorChangeThroughTheTreeIsAppliedOnceWithoutMessage)
{
    ObservedProcessor op;
    auto* cutoff = op.processor.apvts.getParameter ("Cutoff");
    cutoff->beginChangeGesture();
    cutoff->setValueNotifyingHost (0.42f);
    cutoff->endChangeGesture();

    ASSERT_EQ (op.log.writes.size(), 1u);
    const std::pair<int, float> write { EngineParam::Cutoff, op.snapped (EngineParam::Cutoff, 0.42f) };
    EXPECT_EQ (op.log.writes[0], write);
    EXPECT_EQ (op.log.changeMessages, 0);
    EXPECT_EQ (op.processor.bank.currentProgramPtr->values[EngineParam::Cutoff], op.snapped (EngineParam::Cutoff, 0.42f));
    EXPECT_TRUE (op.processor.isHostAutomatedChange);
    EXPECT_EQ (op.processor.lastUsedParameter, EngineParam::Cutoff);
}

// With a mapped controller being applied, lastUsedParameter moves only for MidiLearn and
// MidiUnlearn. The value is still stored for every index.
TEST (EntryPoint, LearnTargetWhileAMappedControllerIsApplied)
{
    // index, lastUsedParameter afterwards (it starts at the last index, SelfOscPush)
    using namespace EngineParam;
    const std::pair<int, int> cases[] = {
        { Cutoff, SelfOscPush }, { Volume, SelfOscPush }, { MidiLearn, MidiLearn }, { MidiUnlearn, MidiUnlearn }
    };
    for (const auto& [index, expected] : cases)
    {
        VornAudioProcessor processor;
        processor.midiControlledParamSet = true;
        processor.setEngineParameterValue (index, 1.0f, false);
        EXPECT_EQ (processor.lastUsedParameter, expected) << "index " << index;
        EXPECT_EQ (processor.bank.currentProgramPtr->values[index], 1.0f);
    }
}

// Arming learn through the tree stores the value and makes MidiLearn the target without writing to
// the engine; the next tree change then moves the target to Resonance.
TEST (EntryPoint, ArmingLearnThroughTheTreeMakesItTheTarget)
{
    ObservedProcessor op;
    op.processor.apvts.getParameter ("MidiLearn")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (op.processor.bank.currentProgramPtr->values[EngineParam::MidiLearn], 1.0f);
    EXPECT_EQ (op.processor.lastUsedParameter, EngineParam::MidiLearn);
    EXPECT_TRUE (op.log.writes.empty());

    op.processor.apvts.getParameter ("Resonance")->setValueNotifyingHost (0.5f);
    EXPECT_EQ (op.processor.lastUsedParameter, EngineParam::Resonance);
}

// Indices outside 0..count-1 are dropped before anything runs: no write, no message, the program
// is unchanged, and the last-used index stays at its constructed value.
TEST (EntryPoint, IndexOutsideTheProgramIsIgnored)
{
    for (const int index : { -1, EngineParam::count, 1000, std::numeric_limits<int>::min() })
    {
        ObservedProcessor op;
        const VornParams before = *op.processor.bank.currentProgramPtr;
        op.processor.setEngineParameterValue (index, 0.5f, true);
        EXPECT_TRUE (op.log.writes.empty());
        EXPECT_EQ (op.log.changeMessages, 0);
        EXPECT_EQ (op.processor.lastUsedParameter, EngineParam::SelfOscPush);
        EXPECT_TRUE (std::equal (std::begin (before.values), std::end (before.values), op.processor.bank.currentProgramPtr->values));
    }
}

// Only IDs that match exactly reach the program: case and trailing spaces count, and effect IDs
// are not engine IDs. A match turns the flag back on, sends no message, and stores the value;
// Undefined is stored without an engine write.
TEST (ParameterChanged, MatchesOnlyExactEngineIds)
{
    struct Case { const char* id; int index; };
    const Case cases[] = {
        { "Undefined", EngineParam::Undefined }, { "Cutoff", EngineParam::Cutoff }, { "SelfOscPush", EngineParam::SelfOscPush },
        { "cutoff", -1 }, { "phaserMix", -1 }, { "reverbDryWet", -1 }, { "", -1 }, { "Cutoff ", -1 },
    };
    for (const auto& c : cases)
    {
        ObservedProcessor op;
        const VornParams before = *op.processor.bank.currentProgramPtr;
        // The flag starts off so the test can show that only a matching ID turns it on.
        op.processor.isHostAutomatedChange = false;
        op.processor.parameterChanged (c.id, 0.61f);

        for (int k = 0; k < numEngineParameters; ++k)
            EXPECT_EQ (op.processor.bank.currentProgramPtr->values[k], k == c.index ? 0.61f : before.values[k]) << c.id << " index " << k;

        EXPECT_EQ (op.log.changeMessages, 0) << c.id;
        if (c.index < 0)
        {
            EXPECT_TRUE (op.log.writes.empty()) << c.id;
            EXPECT_FALSE (op.processor.isHostAutomatedChange) << c.id;
            continue;
        }
        EXPECT_TRUE (op.processor.isHostAutomatedChange) << c.id;
        EXPECT_EQ (op.processor.lastUsedParameter, c.index);
        if (c.index == EngineParam::Undefined)
        {
            EXPECT_TRUE (op.log.writes.empty());
        }
        else
        {
            EXPECT_EQ (op.log.writes, (std::vector<std::pair<int, float>> { { c.index, 0.61f } }));
        }
    }
}
} // namespace

namespace
{
// Program changes and mapped controllers reach the entry point on the audio thread.
TEST (EntryPoint, AudioThreadPathsAllocateNothing)
{
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";

    VornAudioProcessor processor;
    processor.bank.programs[3].values[EngineParam::Cutoff] = 0.3f;
    processor.bank.programs[3].values[EngineParam::Volume] = 0.9f;
    // Switching to program 3 and back runs each path once before counting, so allocations made on
    // first use are left out of the count.
    processor.setCurrentProgram (3); // first use of every path outside the count
    processor.setCurrentProgram (0);

    // The strings and the std::function objects are built before any scope opens, so their own
    // allocations are not counted.
    const juce::String selfOscPush ("SelfOscPush"), notAnId ("notAnId");
    const std::pair<const char*, std::function<void()>> calls[] = {
        { "notified, nested", [&] { processor.setEngineParameterValue (EngineParam::Cutoff, 0.12345f, true); } },
        { "learn off", [&] { processor.setEngineParameterValue (EngineParam::MidiLearn, 0.0f, true); } },
        { "silent", [&] { processor.setEngineParameterValue (EngineParam::Volume, 0.7f, false); } },
        { "program change", [&] { processor.setCurrentProgram (3); } },
        { "tree callback", [&] { processor.parameterChanged (selfOscPush, 0.5f); } },
        { "unknown id", [&] { processor.parameterChanged (notAnId, 0.5f); } },
    };
    for (const auto& [what, call] : calls)
    {
        // The scope counts only what the single call does.
        tamo::test::HeapAndLockScope scope;
        call();
        EXPECT_EQ (scope.count().allocations, 0u) << what;
    }
}
// The parameter tree records every change it flushes into the processor's undo manager (its timer
// flushes up to ten times a second while automation runs). Nothing undoes, and the history must not
// grow with the length of a session. A history is measured by undoing it to the start: every
// recorded change, undone, sets one value in the tree again.
int undoActionsAfterAutomation (int minutes)
{
    VornAudioProcessor processor;
    juce::RangedAudioParameter* const automated[] = {
        processor.apvts.getParameter ("Cutoff"), processor.apvts.getParameter ("Resonance"),
        processor.apvts.getParameter ("reverbDryWet"), processor.apvts.getParameter ("phaserRate"),
    };

    // At ten flushes a second, one minute is 600 flushes, with four parameters changing on each.
    const int flushes = minutes * 60 * 10;
    for (int f = 0; f < flushes; ++f)
    {
        for (size_t i = 0; i < std::size (automated); ++i)
            automated[i]->setValueNotifyingHost ((float) ((f + 17 * (int) i) % 50) / 50.0f); // never the same twice in a row
        processor.apvts.copyState(); // flushes the changed values into the tree, as its timer does
    }

    struct SetCounter : juce::ValueTree::Listener
    {
        int sets = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++sets; }
    } counter;
    processor.apvts.state.addListener (&counter);
    // The loop stops when nothing is left to undo, or after about four undos per flush, the number
    // of recorded changes if none were ever dropped.
    for (int undone = 0; processor.undoManager.undo() && undone <= 4 * flushes; ++undone)
    {
    }
    processor.apvts.state.removeListener (&counter);
    return counter.sets;
}

TEST (ProcessorCore, UndoHistoryStaysBoundedUnderAutomation)
{
    const int afterAMinute = undoActionsAfterAutomation (1);
    // One minute records 2400 changes. Keeping fewer than half of them shows that older entries
    // are dropped, and the second check requires at least one change to survive.
    EXPECT_LT (afterAMinute, 4 * 60 * 10 / 2) << "older changes are dropped";
    EXPECT_GT (afterAMinute, 0);
    // An hour must leave exactly as many as a minute, so the size of the history does not depend
    // on how long the session runs.
    EXPECT_EQ (undoActionsAfterAutomation (60), afterAMinute) << "an hour keeps no more than a minute";
}
} // namespace
