// The processor driven from two threads at once, as a host drives it: the message thread saves,
// restores, renames, selects programs and turns knobs while the audio thread renders blocks with
// program changes, mapped controllers and MIDI learn. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <thread>

namespace
{
using tamo::test::ScopedHome;

void prepare (VornAudioProcessor& p)
{
    p.enableAllBuses();
    p.setRateAndBufferSizeDetails (44100.0, 128);
    p.prepareToPlay (44100.0, 128);
}

void renderBlock (VornAudioProcessor& p, juce::MidiBuffer midi, int samples = 128)
{
    juce::AudioBuffer<float> buffer (2, samples);
    p.processBlock (buffer, midi);
}

// Renders blocks on a thread of its own, about one per millisecond, like an audio device.
class AudioThread
{
public:
    using BlockMidi = std::function<juce::MidiBuffer (int block)>;
    using BeforeBlock = std::function<void (int block)>;

    AudioThread (VornAudioProcessor& p, BlockMidi midiFor, BeforeBlock before = {})
        : thread ([this, &p, midiFor, before]
                  {
                      for (int n = 0; ! stopping.load(); ++n)
                      {
                          if (before)
                              before (n);
                          renderBlock (p, midiFor (n));
                          blocks.store (n + 1);
                          std::this_thread::sleep_for (std::chrono::microseconds (500));
                      }
                  })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    int blocksRendered() const { return blocks.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// Val_44 and Val_45 of every program element of a bank state, or of the root of a program state.
struct Pair
{
    double cutoff, resonance;
};

std::vector<Pair> cutoffResonancePairs (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    std::vector<Pair> pairs;
    if (xml == nullptr)
        return pairs;
    const auto pairOf = [] (const juce::XmlElement& e)
    { return Pair { e.getDoubleAttribute ("Val_44", -1.0), e.getDoubleAttribute ("Val_45", -2.0) }; };
    if (auto* programs = xml->getChildByName ("programs"))
        for (auto* program : programs->getChildIterator())
            pairs.push_back (pairOf (*program));
    else
        pairs.push_back (pairOf (*xml));
    return pairs;
}

// Once both threads are quiet, every engine parameter of the tree shows the current program's
// value (to the tree's step of 0.0001): a change that landed in another program breaks this.
void expectTreeShowsTheCurrentProgram (VornAudioProcessor& p)
{
    for (int index = 0; index < numEngineParameters; ++index)
        EXPECT_NEAR (p.apvts.getParameter (getEngineParameterId (index))->getValue(),
                     p.bank.currentProgramPtr->values[index], 0.00006)
            << "index " << index;
}
// Runs work on a thread of its own while the message thread holds the bank: from inside the
// message thread's selection of program 5, whose "Volume" is made to differ from the current one.
void whileTheMessageThreadSelectsProgramFive (VornAudioProcessor& p, std::function<void()> work)
{
    struct DuringProgramChange : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override
        {
            if (std::exchange (ran, true))
                return;
            std::thread other (work);
            other.join();
        }

        std::function<void()> work;
        bool ran = false;
    } listener;
    listener.work = std::move (work);

    p.bank.programs[5].values[EngineParam::Volume] = p.bank.currentProgramPtr->values[EngineParam::Volume] > 0.85f ? 0.8f : 0.9f;
    p.apvts.addParameterListener ("Volume", &listener);
    p.setCurrentProgram (5);
    p.apvts.removeParameterListener ("Volume", &listener);
    ASSERT_TRUE (listener.ran);
}
} // namespace

// The audio thread gives Cutoff and Resonance one value per block through their controllers (74
// and 42), after a program change: between blocks both are equal in every program, inside a block
// they are not. Every state saved meanwhile must be of a moment between blocks.
TEST (BankAcrossThreads, SavedStatesAreOneMomentAndChangesLandInTheCurrentProgram)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);
    for (auto& program : p.bank.programs)
    {
        program.values[EngineParam::Cutoff] = 0.5f;
        program.values[EngineParam::Resonance] = 0.5f;
    }
    p.setCurrentProgram (0);

    // Blocks whose bank events wait while the message thread holds the bank are kept to well below
    // what the callback can queue, however long a loaded machine stalls the message thread.
    std::atomic<bool> messageThreadBusy { false };
    std::atomic<int> messageOperation { 0 };
    int busyBlocks = 0, busyOperation = -1; // audio thread's own

    AudioThread audio (
        p,
        [] (int n)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::programChange (1, (n * 37) % 128), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, n % 128), 10);
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n % 40, (juce::uint8) 100), 15);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 42, n % 128), 20);
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (n + 20) % 40), 30);
            return midi;
        },
        [&] (int n)
        {
            const int operation = messageOperation.load();
            busyBlocks = messageThreadBusy.load() && operation == busyOperation ? busyBlocks + 1 : 0;
            busyOperation = operation;
            while (busyBlocks > 100 && messageThreadBusy.load() && messageOperation.load() == operation)
                std::this_thread::sleep_for (std::chrono::microseconds (100));

            // A host applying its automation on the audio thread, before the block.
            p.apvts.getParameter ("Osc2Mix")->setValueNotifyingHost ((float) (n % 100) / 100.0f);
        });

    juce::MemoryBlock lastSaved;
    int torn = 0;
    const auto countTorn = [&torn] (const juce::MemoryBlock& block, size_t programs)
    {
        const auto pairs = cutoffResonancePairs (block);
        EXPECT_EQ (pairs.size(), programs);
        for (const auto& pair : pairs)
            torn += pair.cutoff != pair.resonance ? 1 : 0;
    };
    for (int i = 0; i < 200 || audio.blocksRendered() < 600; ++i)
    {
        // Knob moves, as the editor makes them.
        p.apvts.getParameter ("Volume")->setValueNotifyingHost ((float) (i % 90) / 100.0f);
        p.apvts.getParameter ("Osc1Mix")->setValueNotifyingHost ((float) (i % 70) / 100.0f);

        messageOperation.store (i);
        messageThreadBusy.store (true);
        switch (i % 5)
        {
            case 0:
            {
                juce::MemoryBlock block;
                p.getStateInformation (block);
                countTorn (block, 128u);
                lastSaved = block;
                break;
            }
            case 1:
                if (lastSaved.getSize() > 0)
                    p.setStateInformation (lastSaved.getData(), (int) lastSaved.getSize());
                break;
            case 2:
            {
                const juce::String name ("Take " + juce::String (i));
                p.changeProgramName (i % 128, name);
                EXPECT_EQ (p.getProgramName (i % 128), name);
                break;
            }
            case 3:
                p.setCurrentProgram ((i * 11) % 128);
                break;
            default:
            {
                juce::MemoryBlock block;
                p.getCurrentProgramStateInformation (block);
                countTorn (block, 1u);
                break;
            }
        }
        messageThreadBusy.store (false);
    }
    audio.stop();
    EXPECT_EQ (torn, 0) << "programs saved in the middle of a block";

    renderBlock (p, {}); // what the last blocks deferred
    expectTreeShowsTheCurrentProgram (p);
    for (const auto& program : p.bank.programs)
        EXPECT_EQ (program.values[EngineParam::Cutoff], program.values[EngineParam::Resonance]);
}

// While the message thread holds the bank (here: inside a program change of its own), the audio
// thread neither waits nor applies its program and control changes; the next block applies them
// at its start, in order. A host's tree change made meanwhile lands in the program the message
// thread selected, not in the one it left.
TEST (BankAcrossThreads, WhatFindsTheBankTakenWaitsForTheNextBlockInOrder)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);
    p.bank.programs[3].values[EngineParam::Cutoff] = 0.25f;
    const float oldProgramOsc2Mix = p.bank.programs[0].values[EngineParam::Osc2Mix];

    int programAfterBlock = -1;
    whileTheMessageThreadSelectsProgramFive (p, [&]
                                             {
                                                 p.apvts.getParameter ("Osc2Mix")->setValueNotifyingHost (0.75f);
                                                 juce::MidiBuffer midi;
                                                 midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
                                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 127), 5);
                                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 42, 127), 6);
                                                 renderBlock (p, midi);
                                                 programAfterBlock = p.getCurrentProgram();
                                             });

    EXPECT_EQ (programAfterBlock, 5) << "the block's change to 3 waited";
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.bank.programs[5].values[EngineParam::Osc2Mix], 0.75f) << "the tree change is in the selected program";
    EXPECT_EQ (p.bank.programs[0].values[EngineParam::Osc2Mix], oldProgramOsc2Mix) << "not in the one left";
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Cutoff], 0.25f);

    std::thread next ([&p] { renderBlock (p, {}); });
    next.join();
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Cutoff], 1.0f) << "controller 74 after the program change";
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Resonance], 1.0f);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::MidiLearn], 0.0f);
    EXPECT_EQ (p.bank.programs[5].values[EngineParam::Cutoff], p.bank.programs[0].values[EngineParam::Cutoff]);
    expectTreeShowsTheCurrentProgram (p);
}

// A block's program change to 3 had to wait (the message thread held the bank, selecting 5).
// Whatever changes after it belongs behind it, on whichever thread and whether or not the bank is
// free by then: without the contention it would have landed after the change to 3.
TEST (BankAcrossThreads, ChangesAfterAWaitingProgramChangeLandBehindIt)
{
    using Change = std::function<void (VornAudioProcessor&)>;
    const Change none = [] (VornAudioProcessor&) {};
    const Change moveOsc2Mix = [] (VornAudioProcessor& p) { p.apvts.getParameter ("Osc2Mix")->setValueNotifyingHost (0.75f); };
    const Change selectNine = [] (VornAudioProcessor& p) { p.setCurrentProgram (9); };

    struct Case
    {
        const char* what;
        Change onTheAudioThreadWhileTaken, onTheMessageThreadOnceFree;
        int program; // current after the next block
        bool osc2MixMoved;
    };
    const Case cases[] = {
        { "the host automates on the audio thread before the next block", moveOsc2Mix, none, 3, true },
        { "a knob moves on the message thread", none, moveOsc2Mix, 3, true },
        { "the host selects a program on the audio thread", selectNine, none, 9, false },
        { "the host selects a program on the message thread", none, selectNine, 9, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        VornAudioProcessor p;
        prepare (p);
        p.bank.programs[5].values[EngineParam::Osc2Mix] = 0.375f;
        p.bank.programs[9].values[EngineParam::Cutoff] = 0.25f;
        const float programThreeOsc2Mix = p.bank.programs[3].values[EngineParam::Osc2Mix];
        ASSERT_NE (programThreeOsc2Mix, 0.75f);

        whileTheMessageThreadSelectsProgramFive (p, [&]
                                                 {
                                                     juce::MidiBuffer midi;
                                                     midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
                                                     renderBlock (p, midi);
                                                     c.onTheAudioThreadWhileTaken (p);
                                                 });
        c.onTheMessageThreadOnceFree (p);
        EXPECT_EQ (p.bank.programs[5].values[EngineParam::Osc2Mix], 0.375f) << "nothing lands in the program being left";

        std::thread next ([&p] { renderBlock (p, {}); });
        next.join();
        EXPECT_EQ (p.getCurrentProgram(), c.program);
        EXPECT_EQ (p.bank.programs[3].values[EngineParam::Osc2Mix], c.osc2MixMoved ? 0.75f : programThreeOsc2Mix);
        EXPECT_EQ (p.bank.programs[5].values[EngineParam::Osc2Mix], 0.375f);
        EXPECT_EQ (p.apvts.getParameter ("Cutoff")->getValue(), c.program == 9 ? 0.25f : p.bank.programs[3].values[EngineParam::Cutoff]);
        expectTreeShowsTheCurrentProgram (p);
    }
}

// Empty blocks, which hosts send with MIDI, keep the same order: their events queue behind what
// waits while the bank is taken, and what waited goes first once it is free.
TEST (BankAcrossThreads, AnEmptyBlocksEventsKeepTheirPlaceBehindWhatWaits)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);
    for (const int program : { 0, 3, 5 })
        p.bank.programs[program].values[EngineParam::Cutoff] = p.bank.programs[program].values[EngineParam::Resonance] = 0.25f;

    whileTheMessageThreadSelectsProgramFive (p, [&p]
                                             {
                                                 juce::MidiBuffer midi;
                                                 midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
                                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 127), 0);
                                                 renderBlock (p, midi, 0);
                                             });
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Cutoff], 0.25f) << "nothing applied while the bank was taken";

    std::thread next ([&p]
                      {
                          juce::MidiBuffer midi;
                          midi.addEvent (juce::MidiMessage::controllerEvent (1, 42, 127), 0);
                          renderBlock (p, midi, 0);
                      });
    next.join();
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Cutoff], 1.0f);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Resonance], 1.0f) << "after the program change that waited";
    for (const int program : { 0, 5 })
        EXPECT_EQ (p.bank.programs[program].values[EngineParam::Resonance], 0.25f) << "program " << program;
    expectTreeShowsTheCurrentProgram (p);
}

// Bank events that keep finding the bank taken queue up across blocks, up to what the callback can
// hold (1024 of them); later ones are dropped, and the kept ones still run in their order.
TEST (BankAcrossThreads, QueuedBankEventsKeepTheirOrderAndTheQueueItsBound)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);
    for (const int program : { 3, 7 })
        p.bank.programs[program].values[EngineParam::Cutoff] = 0.25f;

    whileTheMessageThreadSelectsProgramFive (p, [&p]
                                             {
                                                 juce::MidiBuffer first;
                                                 first.addEvent (juce::MidiMessage::programChange (1, 3), 0);
                                                 first.addEvent (juce::MidiMessage::controllerEvent (1, 74, 10), 1);
                                                 renderBlock (p, first);

                                                 juce::MidiBuffer filling; // the queue's last 1022 places
                                                 for (int k = 0; k < 1022; ++k)
                                                     filling.addEvent (juce::MidiMessage::controllerEvent (1, 74, k < 1021 ? 64 : 100), k / 8);
                                                 renderBlock (p, filling);

                                                 juce::MidiBuffer beyond;
                                                 beyond.addEvent (juce::MidiMessage::controllerEvent (1, 74, 127), 0);
                                                 beyond.addEvent (juce::MidiMessage::programChange (1, 7), 1);
                                                 renderBlock (p, beyond);
                                             });
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.bank.programs[3].values[EngineParam::Cutoff], 0.25f) << "nothing applied while the bank was taken";

    std::thread next ([&p] { renderBlock (p, {}); });
    next.join();
    EXPECT_EQ (p.getCurrentProgram(), 3) << "the change to 7 came after the queue was full";
    EXPECT_NEAR (p.bank.programs[3].values[EngineParam::Cutoff], 100.0f / 127.0f, 0.00006) << "the last one kept, on the tree's step";
    EXPECT_EQ (p.bank.programs[7].values[EngineParam::Cutoff], 0.25f);
    expectTreeShowsTheCurrentProgram (p);
}

// A host that selects a program on the audio thread (as VST3 hosts do, before the block) while the
// bank is taken gets it at the start of the next block, without waiting.
TEST (BankAcrossThreads, AProgramTheHostSelectsOnTheAudioThreadWaitsForTheNextBlock)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);
    p.bank.programs[9].values[EngineParam::Cutoff] = 0.25f;

    int programMeanwhile = -1;
    whileTheMessageThreadSelectsProgramFive (p, [&]
                                             {
                                                 renderBlock (p, {}); // makes this the audio thread
                                                 p.setCurrentProgram (9);
                                                 programMeanwhile = p.getCurrentProgram();
                                             });
    EXPECT_EQ (programMeanwhile, 5) << "the message thread's selection, made before it set the values";
    EXPECT_EQ (p.getCurrentProgram(), 5);

    std::thread next ([&p] { renderBlock (p, {}); });
    next.join();
    EXPECT_EQ (p.getCurrentProgram(), 9);
    EXPECT_EQ (p.apvts.getParameter ("Cutoff")->getValue(), 0.25f);
    expectTreeShowsTheCurrentProgram (p);
}

// The learnt map crosses from the audio thread to the message thread as a whole: every table taken
// is one that was published, never a mix of two.
TEST (ControllerTableHandOverAcrossThreads, ATakenTableIsAlwaysOnePublishedWhole)
{
    ControllerTableHandOver handOver;
    std::atomic<bool> done { false };
    std::thread writer ([&]
                        {
                            int table[MidiMap::numControllers];
                            for (int round = 1; round <= 20000; ++round)
                            {
                                std::fill (std::begin (table), std::end (table), round);
                                handOver.publish (table);
                            }
                            done.store (true);
                        });

    int taken = 0, mixed = 0, lastRound = 0, backwards = 0;
    int table[MidiMap::numControllers];
    for (bool last = false; ! last;)
    {
        last = done.load();
        if (! handOver.take (table))
            continue;
        ++taken;
        mixed += std::all_of (std::begin (table), std::end (table), [&] (int v) { return v == table[0]; }) ? 0 : 1;
        backwards += table[0] <= lastRound ? 1 : 0;
        lastRound = table[0];
    }
    writer.join();

    EXPECT_EQ (mixed, 0) << "of " << taken << " tables taken";
    EXPECT_EQ (backwards, 0) << "a table is taken once, and never one older than the last";
    EXPECT_EQ (lastRound, 20000) << "the last table published is taken";
    EXPECT_FALSE (handOver.take (table)) << "nothing new";
}

// Learns on the audio thread while the message thread runs its queue: the file ends as the last
// learn left the map.
TEST (BankAcrossThreads, LearntMapsReachTheFileWhileBothThreadsRun)
{
    ScopedHome home;
    VornAudioProcessor p;
    prepare (p);

    AudioThread audio (
        p,
        [] (int n)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + n % 50, 1), n % 100);
            return midi;
        },
        [&p] (int n)
        {
            p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
            p.setEngineParameterValue (2 + n % 60, 0.5f, false);
        });

    ASSERT_TRUE (tamo::test::runMessagesUntil ([&] { return audio.blocksRendered() >= 600; }));
    audio.stop();

    const auto folder = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn/MIDI");
    const auto reference = folder.getChildFile ("reference.xml");
    p.bindings.saveFile (reference);
    const auto expected = reference.loadFileAsString();
    const auto custom = folder.getChildFile ("Custom.xml");
    EXPECT_TRUE (tamo::test::runMessagesUntil ([&] { return custom.loadFileAsString() == expected; }));
}
