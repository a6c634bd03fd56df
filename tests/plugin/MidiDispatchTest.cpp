// MIDI dispatch on its own: a dispatcher bound to a processor's engine and bindings, but with a bank
// guard of its own whose client records what reaches the bank.
#include "ProcessorFixture.h"

#include "MidiDispatch.h"

#include <string>
#include <vector>

namespace
{
using tamo::test::ScopedHome;

// Records each bank event the guard passes on as {kind, data1, data2}, so a case can compare the
// whole list at once. The deferred program and tree-value hooks do nothing, so only runBankEvent
// leaves a trace.
struct BankEvents : BankGuard::Client
{
    void applyDeferredProgram (int) override {}
    void applyDeferredTreeValue (int, float) override {}
    void runBankEvent (BankGuard::Event e) override { events.push_back ({ e.kind, e.data1, e.data2 }); }

    std::vector<std::vector<int>> events;
};

// Counts the pool's voices whose active flag is set. The cases use it to tell whether a note
// reached the engine or stopped short of it.
int activeVoices (VornAudioProcessor& p)
{
    int n = 0;
    for (const auto& voice : p.synth.motherboard.voicePool)
        n += voice.active ? 1 : 0;
    return n;
}

// Builds a message straight from its bytes, so malformed input can be dispatched, such as a lone
// status byte or a data byte with its top bit set.
juce::MidiMessage raw (std::vector<juce::uint8> bytes)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size());
}

TEST (MidiDispatch, ProgramAndControlChangesGoThroughTheBank)
{
    ScopedHome home;
    VornAudioProcessor processor;
    BankEvents client;
    BankGuard guard (client);
    MidiDispatch dispatch (processor, guard);

    // Each case has its bytes, the bank events the client must record, and the voices sounding
    // afterwards. The expected kind drops the channel: 0xc7 is recorded as 0xc0, and 0xbf as 0xb0.
    struct Case { const char* what; std::vector<juce::uint8> bytes; std::vector<std::vector<int>> events; int voices; };
    const Case cases[] = {
        { "program change, any channel", { 0xc7, 5 }, { { 0xc0, 5, 0 } }, 0 },
        { "control change, any channel", { 0xbf, 74, 100 }, { { 0xb0, 74, 100 } }, 0 },
        { "mod wheel also reaches the bank", { 0xb0, 1, 3 }, { { 0xb0, 1, 3 } }, 0 },
        { "sustain also reaches the bank", { 0xb0, 64, 127 }, { { 0xb0, 64, 127 } }, 0 },
        { "note on plays, bypassing the bank", { 0x90, 60, 100 }, {}, 1 },
        { "pitch bend", { 0xe0, 0, 64 }, {}, 0 },
        { "channel pressure", { 0xd0, 10 }, {}, 0 },
        { "program change cut short", { 0xc0 }, {}, 0 },
        { "control change cut short", { 0xb0, 74 }, {}, 0 },
        { "control change with an 8-bit data byte", { 0xb0, 74, 0x80 }, {}, 0 },
        { "program change with an 8-bit program", { 0xc0, 0x85 }, {}, 0 },
        { "note on with an 8-bit note", { 0x90, 0x80, 100 }, {}, 0 },
        { "system message", { 0xf2, 1, 2 }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        client.events.clear();
        // Silences the engine before each message, so the voice count shows only what this message
        // did.
        processor.synth.motherboard.allSoundOff();
        dispatch.dispatch (raw (c.bytes));
        EXPECT_EQ (client.events, c.events) << c.what;
        EXPECT_EQ (activeVoices (processor), c.voices) << c.what;
    }
    guard.releaseAfterBlock();
}

TEST (MidiDispatch, LearnBindsTheLastParameterAndWritesTheMapOnlyWhenAsked)
{
    ScopedHome home;
    VornAudioProcessor processor;
    BankEvents client;
    BankGuard guard (client);
    MidiDispatch dispatch (processor, guard);
    const auto custom = processor.getDocumentFolder().getChildFile ("MIDI").getChildFile ("Custom.xml");

    // Controller 20 starts on Cutoff, so learning 21 for Cutoff must take 20's binding away.
    processor.bindings.controllers[20] = EngineParam::Cutoff; // about to lose its binding: one parameter, one controller
    // Arming learn and then moving Cutoff makes Cutoff the parameter touched last, which is what
    // the next controller change binds to.
    processor.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, true);
    processor.setEngineParameterValue (EngineParam::Cutoff, 0.5f, true);
    // This change is the learning message itself: it binds 21, leaves Cutoff at 0.5 and disarms
    // learn.
    dispatch.handleControlChange (21, 100);

    EXPECT_EQ (processor.bindings.controllers[21], EngineParam::Cutoff);
    EXPECT_EQ (processor.bindings.controllers[20], MidiMap::unbound);
    EXPECT_EQ (processor.bank.currentProgramPtr->values[EngineParam::Cutoff], 0.5f) << "the learning message sets nothing";
    EXPECT_EQ (processor.bank.currentProgramPtr->values[EngineParam::MidiLearn], 0.0f) << "learn switches off";
    // Learning changes only the bindings in memory; Custom.xml waits for finishWritingLearntMaps.
    EXPECT_FALSE (custom.existsAsFile());

    dispatch.finishWritingLearntMaps();
    ASSERT_TRUE (custom.existsAsFile());
    custom.deleteFile();

    // Not armed: the bound parameter moves, and there is nothing new to write.
    dispatch.handleControlChange (21, 127);
    EXPECT_EQ (processor.bank.currentProgramPtr->values[EngineParam::Cutoff], 1.0f);
    // Nothing has been learnt since the last write, so this call writes no file.
    dispatch.finishWritingLearntMaps();
    EXPECT_FALSE (custom.existsAsFile());
}

TEST (MidiDispatch, ControllerMapNamedInConfigIsLoaded)
{
    ScopedHome home;
    // A throwaway processor is enough to create the MIDI folder and its Default.xml.
    const auto midi = VornAudioProcessor().getDocumentFolder().getChildFile ("MIDI");
    ASSERT_TRUE (midi.getChildFile ("Default.xml").existsAsFile()) << "written at the first start";

    VornAudioProcessor processor;
    BankEvents client;
    BankGuard guard (client);
    MidiDispatch dispatch (processor, guard);
    // Keeps controller 20's built-in binding so the final fallback can be checked against it.
    const int builtIn = processor.bindings.controllers[20];
    ASSERT_NE (builtIn, EngineParam::Cutoff);

    // Mine.xml is saved with 20 on Cutoff, and the binding in memory is then moved to Resonance,
    // so every later load shows whether a file was read.
    processor.bindings.controllers[20] = EngineParam::Cutoff;
    processor.bindings.saveFile (midi.getChildFile ("Mine.xml"));
    processor.bindings.controllers[20] = EngineParam::Resonance;

    dispatch.loadControllerMap();
    EXPECT_EQ (processor.bindings.controllers[20], EngineParam::Resonance) << "no Config.xml: the map stays as it is";

    // Once Config.xml names Mine.xml, loadControllerMap reads that file and 20 goes back to
    // Cutoff.
    midi.getChildFile ("Config.xml").replaceWithText ("<File name=\"Mine.xml\"/>");
    dispatch.loadControllerMap();
    EXPECT_EQ (processor.bindings.controllers[20], EngineParam::Cutoff);

    // A named file that does not exist sends the load to Default.xml, which holds 20's built-in
    // binding.
    midi.getChildFile ("Config.xml").replaceWithText ("<File name=\"Missing.xml\"/>");
    dispatch.loadControllerMap();
    EXPECT_EQ (processor.bindings.controllers[20], builtIn) << "falls back to Default.xml";
}
} // namespace
