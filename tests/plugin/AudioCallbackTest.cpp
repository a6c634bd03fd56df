// The audio callback: the MIDI dispatch table, the look-ahead cursor, the keyboard merge, the
// controller step with MIDI learn, the start-up choice of the controller map, and the real-time path.
#include <gtest/gtest.h>

#include "HeapLockCounter.h"
#include "ProcessorFixture.h"
#include "Twins.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <malloc.h>
#include <iostream>
#include <set>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

namespace
{
using Bytes = std::vector<juce::uint8>;
using tamo::test::ScopedHome;

// A processor prepared the way JUCE's player prepares it.
struct Harness
{
    // Enables every bus before setting the rate and block size and calling prepareToPlay, so the
    // processor prepares with its full channel layout. Harnesses that a test compares are all
    // built this way, so they start alike.
    explicit Harness (double rate = 44100.0, int block = 512) : processor (std::make_unique<VornAudioProcessor>())
    {
        processor->enableAllBuses();
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    // The MIDI is taken by value, so processBlock may alter it without touching the caller's
    // buffer, and one buffer can be handed to several twins. The stereo buffer is cleared first,
    // and n may be 0 for the empty-block tests.
    juce::AudioBuffer<float> run (int n, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Gives this harness the other's random draws, so both render the same samples from the same
    // input; every sameSamples comparison between harnesses depends on this.
    void copyRandomDrawsFrom (const Harness& other) { tamo::test::copyRandomDraws (*processor, *other.processor); }

    VornAudioProcessor& operator*() { return *processor; }
    VornAudioProcessor* operator->() { return processor.get(); }

    std::unique_ptr<VornAudioProcessor> processor;
};

// Events go in as raw bytes at the given positions, so tests can feed truncated or malformed
// messages and positions outside the block.
juce::MidiBuffer midiOf (std::initializer_list<std::pair<Bytes, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [bytes, position] : events)
        midi.addEvent (bytes.data(), (int) bytes.size(), position);
    return midi;
}

// Compares channels 0 and 1 exactly, with no tolerance, over [from, to); a negative to means the
// end of a. Both buffers need at least two channels.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    if (to < 0)
        to = a.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

// Joins a and b end to end on two channels, so a render split over two blocks can be compared with
// one rendered whole.
juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> result (2, a.getNumSamples() + b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        result.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
        result.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
    }
    return result;
}

// What the dispatch table can change, gathered for comparison.
struct EngineState
{
    float bendTarget, modWheelTarget;
    int program;
    std::multiset<int> heldNotes; // active voices' notes
    // Voices that are not silent, voices in release, and voices held by the sustain pedal.
    int sounding, releasing, sustained;
    // A copy of the current program's values, so any value a controller writes shows up in a
    // comparison.
    std::vector<float> programValues;

    // A voice counts in heldNotes only while it is active, while the three counts look at every
    // voice's envelope and pedal state, active or not.
    explicit EngineState (VornAudioProcessor& p)
        : bendTarget (p.synth.pitchBendSmoother.target), modWheelTarget (p.synth.modWheelSmoother.target),
          program (p.getCurrentProgram()), sounding (0), releasing (0), sustained (0),
          programValues (std::begin (p.bank.currentProgramPtr->values), std::end (p.bank.currentProgramPtr->values))
    {
        for (const auto& voice : p.synth.motherboard.voicePool)
        {
            if (voice.active)
                heldNotes.insert (voice.noteNumber);
            sounding += voice.ampEnv.state != EnvelopeState::Silent ? 1 : 0;
            releasing += voice.ampEnv.state == EnvelopeState::Release ? 1 : 0;
            sustained += voice.sustainHeld ? 1 : 0;
        }
    }

    // Member-wise, so two snapshots are equal only with the same targets, program, held-note
    // multiset, counts and every program value.
    bool operator== (const EngineState&) const = default;
};

// The normalised value the parameter tree holds for id, which is what a host would read.
float treeValue (VornAudioProcessor& p, const char* id) { return p.apvts.getParameter (id)->getValue(); }
} // namespace

//==============================================================================
TEST (AudioCallbackDispatch, EachEventActsAsItsRowSays)
{
    // 0x90 is note-on on channel 1; these two notes set up the release cases.
    const Bytes note60 { 0x90, 60, 100 }, note64 { 0x90, 64, 100 };
    struct Case
    {
        const char* what;
        std::vector<Bytes> before; // applied in a first block
        std::vector<Bytes> events; // the events under test, at sample 0 of the next block
        std::function<void (const EngineState& was, const EngineState& is, VornAudioProcessor&)> check;
    };
    // For events the engine ignores: the whole snapshot, program values included, must be as it
    // was.
    const auto unchanged = [] (const EngineState& was, const EngineState& is, VornAudioProcessor&) { EXPECT_TRUE (was == is); };

    const Case cases[] = {
        { "note on", {}, { { 0x90, 60, 127 } }, [] (auto&, auto& is, auto& p) {
              EXPECT_EQ (is.heldNotes, (std::multiset<int> { 60 }));
              for (const auto& v : p.synth.motherboard.voicePool)
              {
                  if (v.active)
                  {
                      // Velocity 127 maps to 1.0.
                      EXPECT_EQ (v.velocity, 1.0f);
                  }
              }
          } },
        { "note on, channel 10", {}, { { 0x99, 60, 64 } }, [] (auto&, auto& is, auto& p) {
              EXPECT_EQ (is.heldNotes, (std::multiset<int> { 60 }));
              for (const auto& v : p.synth.motherboard.voicePool)
              {
                  if (v.active)
                  {
                      // Channel 10 plays like any other, and velocity 64 becomes 64 / 127.
                      EXPECT_EQ (v.velocity, 64.0f / 127.0f);
                  }
              }
          } },
        { "note on with velocity 0 releases", { note60 }, { { 0x90, 60, 0 } }, [] (auto&, auto& is, auto&) {
              // A note-on with velocity 0 acts as a note-off: the note is no longer held and its
              // voice enters release.
              EXPECT_TRUE (is.heldNotes.empty());
              EXPECT_EQ (is.releasing, 1);
          } },
        { "note off ignores its velocity", { note60, note64 }, { { 0x8f, 60, 127 } }, [] (auto&, auto& is, auto&) {
              // 0x8f is note-off on channel 16 with velocity 127: only note 60 lets go, and 64
              // stays held.
              EXPECT_EQ (is.heldNotes, (std::multiset<int> { 64 }));
              EXPECT_EQ (is.releasing, 1);
          } },
        { "pitch bend centre", {}, { { 0xe0, 0, 64 } }, [] (auto&, auto& is, auto&) { EXPECT_EQ (is.bendTarget, 0.0f); } },
        { "pitch bend lowest", {}, { { 0xe3, 0, 0 } }, [] (auto&, auto& is, auto&) { EXPECT_EQ (is.bendTarget, -1.0f); } },
        { "pitch bend highest", {}, { { 0xef, 127, 127 } },
          [] (auto&, auto& is, auto&) { EXPECT_EQ (is.bendTarget, 8191.0f / 8192.0f); } },
        { "mod wheel", {}, { { 0xb0, 1, 64 } },
          [] (auto&, auto& is, auto&) { EXPECT_EQ (is.modWheelTarget, 64.0f / 127.0f); } },
        { "mod wheel full", {}, { { 0xb5, 1, 127 } }, [] (auto&, auto& is, auto&) { EXPECT_EQ (is.modWheelTarget, 1.0f); } },
        { "sustain at 64 holds", {}, { { 0xb0, 64, 64 } }, [] (auto&, auto& is, auto&) { EXPECT_GT (is.sustained, 0); } },
        { "sustain at 63 lets go", { { 0xb0, 64, 127 } }, { { 0xb0, 64, 63 } },
          [] (auto&, auto& is, auto&) { EXPECT_EQ (is.sustained, 0); } },
        { "all notes off lets releases run", { note60, note64, { 0xb0, 64, 127 } }, { { 0xb0, 123, 0 } },
          [] (auto&, auto& is, auto&) {
              // The pedal went down in the first block, yet all-notes-off (controller 123) puts
              // both notes into release and clears the pedal hold.
              EXPECT_TRUE (is.heldNotes.empty());
              EXPECT_EQ (is.releasing, 2);
              EXPECT_EQ (is.sustained, 0);
          } },
        { "all sound off silences at once", { note60, note64 }, { { 0xb0, 120, 0 } },
          [] (auto&, auto& is, auto&) {
              // All-sound-off (controller 120) leaves no voice sounding within the same block
              // instead of letting releases run.
              EXPECT_TRUE (is.heldNotes.empty());
              EXPECT_EQ (is.sounding, 0);
          } },
        { "program change", {}, { { 0xc0, 5 } }, [] (auto&, auto& is, auto&) { EXPECT_EQ (is.program, 5); } },
        { "program change, channel 16", {}, { { 0xcf, 127 } }, [] (auto&, auto& is, auto&) { EXPECT_EQ (is.program, 127); } },
        { "poly pressure", { note60 }, { { 0xa0, 60, 100 } }, unchanged },
        { "channel pressure", { note60 }, { { 0xd0, 100 } }, unchanged },
        { "system messages", { note60 },
          { { 0xf8 }, { 0xfa }, { 0xf2, 10, 10 }, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xf7 } },
          unchanged },
        { "cut short", { note60 }, { { 0x90 }, { 0xe0, 0x10 }, { 0xb0, 74 }, { 0xc0 } }, unchanged },
        { "data bytes above 127", { note60 }, { { 0x90, 0xc8, 0x40 }, { 0xb0, 0x80, 0x7f }, { 0xc0, 0x85 }, { 0x80, 60, 0x80 } },
          unchanged },
    };

    // Each case gets a fresh harness. A first 64-sample block applies the set-up events, then the
    // events under test come at sample 0 of a second block, with a snapshot on either side.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Harness h;
        juce::MidiBuffer first;
        for (const auto& bytes : c.before)
            first.addEvent (bytes.data(), (int) bytes.size(), 0);
        h.run (64, first);

        const EngineState was (*h);
        juce::MidiBuffer second;
        for (const auto& bytes : c.events)
            second.addEvent (bytes.data(), (int) bytes.size(), 0);
        h.run (64, second);
        c.check (was, EngineState (*h), *h);
    }
}

TEST (AudioCallbackDispatch, ControllersReachTheMapAfterTheirOwnRow)
{
    Harness h;
    auto& p = *h;
    p.bindings.controllers[1] = EngineParam::Cutoff; // the mod wheel also drives "Cutoff"
    p.bindings.controllers[3] = EngineParam::Undefined; // bound to no parameter

    // Three controllers in one block: the mod wheel, controller 3 bound to no parameter, and
    // controller 9 with no binding at all.
    h.run (64, midiOf ({ { { 0xb0, 1, 64 }, 0 }, { { 0xb0, 3, 127 }, 0 }, { { 0xb0, 9, 127 }, 0 } }));
    // The mod wheel's own row runs first: 64 becomes 64 / 127.
    EXPECT_EQ (p.synth.modWheelSmoother.target, 64.0f / 127.0f);
    // Then the map writes Cutoff. 64 / 127 is 0.503937, and the expected 0.5039 is that figure at
    // four decimals, both in the program and in the tree.
    EXPECT_FLOAT_EQ (p.bank.currentProgramPtr->values[EngineParam::Cutoff], 0.5039f) << "the tree's rounded value";
    EXPECT_FLOAT_EQ (treeValue (p, "Cutoff"), 0.5039f);
    // Moving bound controllers neither arms nor completes a learn: MidiLearn stays 0, no parameter
    // is recorded as last used and the flag stays down.
    EXPECT_EQ (p.bank.currentProgramPtr->values[EngineParam::MidiLearn], 0.0f);
    EXPECT_EQ (p.lastUsedParameter, EngineParam::Undefined);
    EXPECT_FALSE (p.midiControlledParamSet);
    EXPECT_EQ (p.lastMovedController, 9) << "an unbound controller is still the last moved one";

    // 64 on the built-in "Unison" controller reads as on.
    h.run (64, midiOf ({ { { 0xb0, 16, 64 }, 0 } }));
    EXPECT_TRUE (p.synth.motherboard.unison);
}

//==============================================================================
TEST (AudioCallbackCursor, AnEventActsExactlyAtItsSample)
{
    // One block with the event at sample 100 must equal two blocks split at 100 with the event at
    // the second one's sample 0. Twins render alike, so any shift of the event shows.
    struct Case
    {
        const char* what;
        Bytes event;
    };
    const Case cases[] = {
        { "note on", { 0x90, 67, 90 } },
        { "note off", { 0x80, 60, 0 } },
        { "pitch bend", { 0xe0, 0, 127 } },
        { "program change", { 0xc0, 3 } },
        { "mapped controller", { 0xb0, 74, 10 } },
        { "all sound off", { 0xb0, 120, 0 } },
    };
    // Held in every render, so each event under test changes a sounding note, which the audibility
    // check needs.
    const Bytes note { 0x90, 60, 110 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // whole gets the event inside one block, split gets it at the start of a second block, and
        // without never gets it. All three share whole's random draws.
        Harness whole, split, without;
        split.copyRandomDrawsFrom (whole);
        without.copyRandomDrawsFrom (whole);
        for (auto* h : { &whole, &split, &without })
        {
            // Program 3, which the program-change case selects, gets a lower cutoff and a pulse
            // wave, so switching to it changes the sound.
            auto& program = (*h)->bank.programs[3];
            program.values[EngineParam::Cutoff] = 0.3f;
            program.values[EngineParam::Osc1Saw] = 0.0f; // saw off, pulse on
            program.values[EngineParam::Osc1Pulse] = 1.0f;
        }

        // 256 samples with the event at sample 100.
        const auto a = whole.run (256, midiOf ({ { note, 0 }, { c.event, 100 } }));
        const auto firstPart = split.run (100, midiOf ({ { note, 0 } }));
        // 100 + 156 samples with the event at the second block's sample 0, joined into 256 to line
        // up with a.
        const auto b = joined (firstPart, split.run (156, midiOf ({ { c.event, 0 } })));
        const auto reference = without.run (256, midiOf ({ { note, 0 } }));

        EXPECT_TRUE (sameSamples (a, b));
        EXPECT_TRUE (sameSamples (a, reference, 0, 100)) << "nothing changes before the event";
        EXPECT_FALSE (sameSamples (a, reference)) << "the event must be audible for the test to mean anything";
    }
}

TEST (AudioCallbackCursor, EventsAtOnePositionApplyInBufferOrder)
{
    // Checks noteNumber on every voice, active or not, so a note that was started and then
    // released still counts as played.
    const auto playedNote = [] (VornAudioProcessor& p, int note)
    {
        const auto& pool = p.synth.motherboard.voicePool;
        return std::any_of (std::begin (pool), std::end (pool), [note] (const auto& v) { return v.noteNumber == note; });
    };
    struct Case
    {
        const char* what;
        std::vector<Bytes> events;
        std::function<void (const EngineState&, VornAudioProcessor&)> check;
    };
    const Case cases[] = {
        { "bend up then down", { { 0xe0, 127, 127 }, { 0xe0, 0, 0 } }, [] (auto& s, auto&) { EXPECT_EQ (s.bendTarget, -1.0f); } },
        { "bend down then up", { { 0xe0, 0, 0 }, { 0xe0, 127, 127 } },
          [] (auto& s, auto&) { EXPECT_EQ (s.bendTarget, 8191.0f / 8192.0f); } },
        { "programs 3 then 4", { { 0xc0, 3 }, { 0xc0, 4 } }, [] (auto& s, auto&) { EXPECT_EQ (s.program, 4); } },
        { "note on then off: started and released", { { 0x90, 60, 100 }, { 0x80, 60, 0 } }, [&] (auto& s, auto& p) {
              // On then off at one position: the note was started, then released, and is no longer
              // held.
              EXPECT_TRUE (s.heldNotes.empty());
              EXPECT_TRUE (playedNote (p, 60));
          } },
        { "note off then on: held", { { 0x80, 60, 0 }, { 0x90, 60, 100 } },
          [] (auto& s, auto&) { EXPECT_EQ (s.heldNotes, (std::multiset<int> { 60 })); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Harness h;
        juce::MidiBuffer midi;
        // All events share sample 17 of a 32-sample block, so only their order in the buffer can
        // decide the outcome.
        for (const auto& bytes : c.events)
            midi.addEvent (bytes.data(), (int) bytes.size(), 17);
        h.run (32, midi);
        c.check (EngineState (*h), *h);
    }
}

TEST (AudioCallbackCursor, EventsOutsideTheBlock)
{
    const Bytes note { 0x90, 60, 100 }, bend { 0xe0, 0, 0 }, program { 0xc0, 9 };

    // At or after the end: never applied, and not carried into the next block.
    {
        Harness h;
        const EngineState fresh (*h);
        // In a 64-sample block, 64 is just past the last sample and 65 and 100000 lie further on;
        // none of them may act.
        h.run (64, midiOf ({ { note, 64 }, { bend, 65 }, { program, 100000 } }));
        EXPECT_TRUE (EngineState (*h) == fresh);
        // A following block with no MIDI shows the events were dropped, not kept for later.
        h.run (64);
        EXPECT_TRUE (EngineState (*h) == fresh);
    }

    // A negative position is applied before sample 0, like position 0.
    {
        Harness early, atZero;
        atZero.copyRandomDrawsFrom (early);
        // A note at -40 must render exactly like the same note at 0 in a twin.
        EXPECT_TRUE (sameSamples (early.run (256, midiOf ({ { note, -40 } })), atZero.run (256, midiOf ({ { note, 0 } }))));
    }
}

//==============================================================================
// Hosts may call with 0 samples and MIDI; those events act at once, in their order, whatever their
// positions: the next block sounds as if they had come at its sample 0.
TEST (AudioCallbackEmptyBlock, AReleaseThereLetsTheNoteDecayAsInANormalBlock)
{
    const Bytes noteOn { 0x90, 60, 100 }, noteOff { 0x80, 60, 0 };
    // 44100 / 512 is 86 in integer arithmetic, so the loop below renders just under one second.
    constexpr int block = 512, blocksPerSecond = 44100 / block;

    Harness empty, normal;
    normal.copyRandomDrawsFrom (empty);
    // Both twins play the same note in their first block; the assert checks they are still alike
    // before their paths part.
    const auto held = empty.run (block, midiOf ({ { noteOn, 0 } }));
    ASSERT_TRUE (sameSamples (held, normal.run (block, midiOf ({ { noteOn, 0 } }))));
    ASSERT_GT (held.getMagnitude (0, block), 0.05f) << "the note must sound for the test to mean anything";

    // The release comes in a block of 0 samples, which returns an empty buffer.
    const auto nothing = empty.run (0, midiOf ({ { noteOff, 0 } }));
    EXPECT_EQ (nothing.getNumSamples(), 0);

    float lastPeak = 0.0f;
    int firstDifferentBlock = -1;
    // empty gets no more MIDI, while normal gets the release at sample 0 of its first block; every
    // block after must match.
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        const auto a = empty.run (block);
        const auto reference = normal.run (block, b == 0 ? midiOf ({ { noteOff, 0 } }) : juce::MidiBuffer());
        if (firstDifferentBlock < 0 && ! sameSamples (a, reference))
            firstDifferentBlock = b;
        // Loudest sample of either channel in the latest block, so after the loop it holds the
        // peak near the one-second mark.
        lastPeak = std::max (a.getMagnitude (0, 0, block), a.getMagnitude (1, 0, block));
    }
    EXPECT_EQ (firstDifferentBlock, -1) << "sounds as with the release at the next block's start";
    std::cout << "[ figures  ] peak one second after a release sent in an empty block: " << lastPeak << "\n";
    EXPECT_LT (lastPeak, 1.0e-4f) << "decayed to silence";
    EXPECT_TRUE (EngineState (*empty).heldNotes.empty());
}

TEST (AudioCallbackEmptyBlock, ItsEventsActAtOnceInTheirOrder)
{
    constexpr int mappedCutoff = 74; // built-in "Cutoff" controller
    // Controller value 10 as a normalised parameter: 10 / 127, about 0.0787.
    const float fromController = 10.0f / 127.0f;
    struct Case
    {
        const char* what;
        std::vector<std::pair<Bytes, int>> events; // with their positions, all beyond the empty block
        std::function<void (VornAudioProcessor&)> before;
        std::function<void (const EngineState&, VornAudioProcessor&)> check;
    };
    const Case cases[] = {
        { "note on then off of one note", { { { 0x90, 60, 100 }, 0 }, { { 0x80, 60, 0 }, 0 } }, {},
          [] (auto& s, auto&) {
              // On then off at once still starts the voice: the note is not held, but its voice is
              // in release.
              EXPECT_TRUE (s.heldNotes.empty());
              EXPECT_EQ (s.releasing, 1) << "started, then released";
          } },
        { "note off then on of one note", { { { 0x80, 60, 0 }, 0 }, { { 0x90, 60, 100 }, 0 } }, {},
          [] (auto& s, auto&) { EXPECT_EQ (s.heldNotes, (std::multiset<int> { 60 })); } },
        { "positions far beyond the block", { { { 0x90, 62, 100 }, 3 }, { { 0x90, 65, 100 }, 100000 } }, {},
          [] (auto& s, auto&) { EXPECT_EQ (s.heldNotes, (std::multiset<int> { 62, 65 })); } },
        { "bend up then down", { { { 0xe0, 127, 127 }, 0 }, { { 0xe0, 0, 0 }, 0 } }, {},
          [] (auto& s, auto&) { EXPECT_EQ (s.bendTarget, -1.0f); } },
        { "pedal down, then the note: the pedal holds it",
          { { { 0xb0, 64, 127 }, 0 }, { { 0x90, 60, 100 }, 0 }, { { 0x80, 60, 0 }, 0 } }, {},
          [] (auto& s, auto&) {
              // With the pedal already down, the note-off is held over: one voice sounds and none
              // releases.
              EXPECT_EQ (s.sounding, 1);
              EXPECT_EQ (s.releasing, 0);
          } },
        { "the note, then pedal down: released before", { { { 0x90, 60, 100 }, 0 }, { { 0x80, 60, 0 }, 0 }, { { 0xb0, 64, 127 }, 0 } },
          {}, [] (auto& s, auto&) { EXPECT_EQ (s.releasing, 1); } },
        { "program 5, then a mapped controller: lands in program 5",
          { { { 0xc0, 5 }, 0 }, { { 0xb0, mappedCutoff, 10 }, 0 } }, {},
          [=] (auto& s, auto& p) {
              // The controller follows the program change, so it writes Cutoff in program 5 and
              // leaves program 0 at the 1.0 set below.
              EXPECT_EQ (s.program, 5);
              EXPECT_NEAR (p.bank.programs[5].values[EngineParam::Cutoff], fromController, 1.0e-4f);
              EXPECT_EQ (p.bank.programs[0].values[EngineParam::Cutoff], 1.0f) << "the program left keeps its value";
          } },
        { "a mapped controller, then program 5: lands in the program left",
          { { { 0xb0, mappedCutoff, 10 }, 0 }, { { 0xc0, 5 }, 0 } }, {},
          [=] (auto& s, auto& p) {
              // Here the controller comes first and writes Cutoff in program 0, the current one at
              // that moment, before program 5 is selected.
              EXPECT_EQ (s.program, 5);
              EXPECT_EQ (p.bank.programs[5].values[EngineParam::Cutoff], 1.0f);
              EXPECT_NEAR (p.bank.programs[0].values[EngineParam::Cutoff], fromController, 1.0e-4f);
          } },
        { "a learn", { { { 0xb0, 30, 99 }, 0 } },
          [] (auto& p) {
              // Arms a learn, then moves Cutoff, so controller 30 is bound to Cutoff and the learn
              // switch goes back to 0.
              p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
              p.setEngineParameterValue (EngineParam::Cutoff, 0.5f, false);
          },
          [] (auto&, auto& p) {
              EXPECT_EQ (p.bindings.controllers[30], EngineParam::Cutoff);
              EXPECT_EQ (p.bank.currentProgramPtr->values[EngineParam::MidiLearn], 0.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home; // a learn writes its map there
        Harness empty, normal;
        normal.copyRandomDrawsFrom (empty);
        // events keeps the cases' own positions, all past the end of the empty block; atZero has
        // the same events at sample 0 for the reference twin.
        juce::MidiBuffer events, atZero;
        for (const auto& [bytes, position] : c.events)
        {
            events.addEvent (bytes.data(), (int) bytes.size(), position);
            atZero.addEvent (bytes.data(), (int) bytes.size(), 0);
        }
        // Both twins start in program 0, with Cutoff at 1.0 in programs 0 and 5, so a controller's
        // write shows which program it reached.
        for (auto* h : { &empty, &normal })
        {
            (*h)->bank.programs[0].values[EngineParam::Cutoff] = 1.0f;
            (*h)->bank.programs[5].values[EngineParam::Cutoff] = 1.0f;
            (*h)->setCurrentProgram (0);
            if (c.before)
                c.before (**h);
        }
        const EngineState fresh (*empty);

        // Only the empty twin gets the events, in a block of 0 samples; they must act before the
        // call returns.
        empty.run (0, events);
        const EngineState now (*empty);
        c.check (now, *empty);
        EXPECT_FALSE (now == fresh) << "the events must change something";

        // The next 256 samples must then match the twin that got the same events at sample 0 of
        // its block.
        EXPECT_TRUE (sameSamples (empty.run (256), normal.run (256, atZero))) << "as if at the next block's start";
    }
}

TEST (AudioCallbackEmptyBlock, AllocatesNothingAndLocksOnlyTheKeyboard)
{
    // The counts mean nothing where the build cannot count the allocator and locks.
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";

    Harness h;
    // A note-on, a bend with LSB 0 and MSB 80, and a note-off at sample 5, which in an empty block
    // acts at once like the others.
    auto midi = midiOf ({ { { 0x90, 60, 100 }, 0 }, { { 0xe0, 0, 80 }, 0 }, { { 0x80, 60, 0 }, 5 } });
    juce::AudioBuffer<float> empty (2, 0);
    const tamo::test::HeapAndLockScope scope;
    h->processBlock (empty, midi);
    const auto counted = scope.count();
    EXPECT_EQ (counted.allocations, 0u);
    EXPECT_EQ (counted.locks, 1u);
    // The bend is 80 * 128 + 0 = 10240, centred and scaled: (10240 - 8192) / 8192 = 0.25.
    EXPECT_EQ (h->synth.pitchBendSmoother.target, (80 * 128 - 8192) / 8192.0f) << "the events were applied";
}

TEST (AudioCallbackEmptyBlock, NextBlockEventsFollowIt)
{
    Harness h;
    // An empty block starts note 60; the next block releases it and starts 64 at sample 0, so only
    // 64 stays held.
    h.run (0, midiOf ({ { { 0x90, 60, 100 }, 0 } }));
    h.run (64, midiOf ({ { { 0x80, 60, 0 }, 0 }, { { 0x90, 64, 100 }, 0 } }));
    EXPECT_EQ (EngineState (*h).heldNotes, (std::multiset<int> { 64 }));

    // A second empty block starts 67 and releases 64 in one go.
    h.run (0, midiOf ({ { { 0x90, 67, 100 }, 0 }, { { 0x80, 64, 0 }, 0 } }));
    EXPECT_EQ (EngineState (*h).heldNotes, (std::multiset<int> { 67 }));
}

TEST (AudioCallbackKeyboard, AQueuedOnScreenNoteReachesSampleZero)
{
    Harness clicked, direct;
    direct.copyRandomDrawsFrom (clicked);

    // Queues note 64 at velocity 0.8 in the on-screen keyboard state; the block itself gets no
    // MIDI.
    clicked->keyboardState.noteOn (1, 64, 0.8f);
    juce::MidiBuffer merged;
    const auto a = clicked.run (256);
    // The twin gets the equivalent note-on at sample 0, its velocity turned into a MIDI byte by
    // JUCE's own conversion, so both must render alike.
    const auto b = direct.run (256, midiOf ({ { { 0x90, 64, (juce::uint8) juce::MidiMessage::floatValueToMidiByte (0.8f) }, 0 } }));
    EXPECT_TRUE (sameSamples (a, b));
    EXPECT_EQ (EngineState (*clicked).heldNotes, (std::multiset<int> { 64 }));

    // The merged event stays in the block's MIDI.
    clicked->keyboardState.noteOff (1, 64, 0.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    // merged is empty going in; afterwards it must hold the note-off taken from the keyboard
    // state, at sample 0.
    clicked->processBlock (buffer, merged);
    ASSERT_EQ (merged.getNumEvents(), 1);
    EXPECT_TRUE ((*merged.cbegin()).getMessage().isNoteOff());
    EXPECT_EQ ((*merged.cbegin()).samplePosition, 0);
}

TEST (AudioCallbackKeyboard, AnEmptyBlockPlaysTheQueuedOnScreenNotes)
{
    // Plug-in hosts may call with 0 samples; a click or release queued meanwhile must still arrive,
    // or the released key leaves its note hanging.
    Harness h;
    // A click queued before a 0-sample block must start its note there.
    h->keyboardState.noteOn (1, 64, 0.8f);
    h.run (0);
    EXPECT_EQ (EngineState (*h).heldNotes, (std::multiset<int> { 64 }));

    // The release queued later must end the note in the next empty block, and a normal block after
    // that must not bring it back.
    h->keyboardState.noteOff (1, 64, 0.0f);
    h.run (0);
    EXPECT_TRUE (EngineState (*h).heldNotes.empty());
    h.run (64);
    EXPECT_TRUE (EngineState (*h).heldNotes.empty());
}

TEST (AudioCallbackKeyboard, IncomingNotesLightTheKeys)
{
    Harness h;
    h.run (64, midiOf ({ { { 0x90, 60, 100 }, 0 }, { { 0x99, 62, 100 }, 5 } }));
    // Incoming notes light their keys on their own channels: 0x99 lights note 62 on channel 10.
    EXPECT_TRUE (h->keyboardState.isNoteOn (1, 60));
    EXPECT_TRUE (h->keyboardState.isNoteOn (10, 62));
    // A note-on with velocity 0 turns the key off, as a note-off would.
    h.run (64, midiOf ({ { { 0x90, 60, 0 }, 0 } }));
    EXPECT_FALSE (h->keyboardState.isNoteOn (1, 60));

    // Those of an empty block too: a release there would otherwise leave its key lit.
    h.run (0, midiOf ({ { { 0x89, 62, 0 }, 0 }, { { 0x91, 61, 100 }, 0 } }));
    // In the empty block, 0x89 is note-off on channel 10 and 0x91 note-on on channel 2; both reach
    // the keyboard state.
    EXPECT_FALSE (h->keyboardState.isNoteOn (10, 62));
    EXPECT_TRUE (h->keyboardState.isNoteOn (2, 61));
}

//==============================================================================
TEST (AudioCallbackOutput, ChannelsZeroAndOneCarryOnlyTheSynth)
{
    Harness h;
    // All four channels start at 0.7. The synth writes channels 0 and 1, silent here as no note
    // plays, and must leave 2 and 3 as they were.
    juce::AudioBuffer<float> buffer (4, 128);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.7f, 128);
    juce::MidiBuffer none;
    h->processBlock (buffer, none);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), 0.0f);
        EXPECT_EQ (buffer.getSample (1, i), 0.0f);
        EXPECT_EQ (buffer.getSample (2, i), 0.7f);
        EXPECT_EQ (buffer.getSample (3, i), 0.7f);
    }
}

TEST (AudioCallbackOutput, NarrowBuffers)
{
    // One channel gets the mean of left and right; no channel still runs the MIDI and the engine.
    Harness stereo, mono, none;
    // stereo is the reference; mono has one channel and none has no channel at all, both with 256
    // samples.
    mono.copyRandomDrawsFrom (stereo);
    none.copyRandomDrawsFrom (stereo);
    for (auto* h : { &stereo, &mono, &none })
        (*h)->setEngineParameterValue (EngineParam::Pan1, 0.0f, false); // pan slot 1 hard left, so left != right

    const auto midi = midiOf ({ { { 0x90, 60, 100 }, 0 } });
    const auto s = stereo.run (256, midi);
    juce::AudioBuffer<float> m (1, 256);
    // Each processBlock gets its own copy, since the call may change the MIDI buffer it is given.
    auto midiCopy = midi;
    mono->processBlock (m, midiCopy);
    juce::AudioBuffer<float> z (0, 256);
    midiCopy = midi;
    none->processBlock (z, midiCopy);

    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (m.getSample (0, i), 0.5f * (s.getSample (0, i) + s.getSample (1, i))) << i;
    // With no channels, the note still reached the engine.
    EXPECT_EQ (EngineState (*none).heldNotes, (std::multiset<int> { 60 }));
}

TEST (AudioCallbackOutput, EffectsRunOnlyAboveTheirThreshold)
{
    struct Case
    {
        const char* what;
        // Pointer to the processor member holding the effect's mix value, so one loop can set
        // either effect.
        std::atomic<float>* VornAudioProcessor::*mix;
        float value;
        bool changesSound;
    };
    // 0.001 must leave the output bit-identical, while 0.5 must change it.
    const Case cases[] = {
        { "phaser at 0.001", &VornAudioProcessor::phaserMixValue, 0.001f, false },
        { "phaser on", &VornAudioProcessor::phaserMixValue, 0.5f, true },
        { "reverb at 0.001", &VornAudioProcessor::reverbDryWetValue, 0.001f, false },
        { "reverb on", &VornAudioProcessor::reverbDryWetValue, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Harness dry, wet;
        wet.copyRandomDrawsFrom (dry);
        (wet.processor.get()->*c.mix)->store (c.value);
        const auto midi = midiOf ({ { { 0x90, 48, 100 }, 0 } });
        // 2048 samples give each effect time to be heard; the outputs must differ exactly when the
        // case says so.
        EXPECT_EQ (! sameSamples (dry.run (2048, midi), wet.run (2048, midi)), c.changesSound);
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST (AudioCallbackOutput, FlushToZeroStaysOnAfterABlock)
{
    // The MXCSR register is saved so the tests that follow get it back unchanged.
    const auto saved = _mm_getcsr();
    // Clears flush-to-zero (bit 15, 0x8000) and denormals-are-zero (bit 6, 0x0040) before the
    // processor exists, so only the block itself can turn flush-to-zero on.
    _mm_setcsr (saved & ~0x8040u);
    Harness h;
    h.run (16);
    // After one block flush-to-zero must be on, while denormals-are-zero stays off as set above.
    EXPECT_EQ (_mm_getcsr() & 0x8000u, 0x8000u);
    EXPECT_EQ (_mm_getcsr() & 0x0040u, 0u) << "denormals-are-zero is left alone";
    _mm_setcsr (saved);
}
#endif

namespace
{
struct FixedPlayHead : juce::AudioPlayHead
{
    // An empty Optional stands for a host whose play head gives no position; tests reassign it
    // between blocks.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
} // namespace

TEST (AudioCallbackOutput, PlayHeadSyncsTheLfoOnlyWhenSynced)
{
    Harness h;
    auto& lfo = h->synth.motherboard.modLfo;
    FixedPlayHead playHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    info.setPpqPosition (0.0);
    playHead.position = info;
    h->setPlayHead (&playHead);

    h->setEngineParameterValue (EngineParam::LfoFrequency, 0.5f, false); // LFO rate
    h.run (16);
    // Unsynced, the LFO runs at its raw rate whatever the play head reports.
    const float free = lfo.frequency;
    EXPECT_EQ (free, lfo.rawFrequency) << "not synced: the play head is not consulted";

    // Synced, the rate follows the tempo, so going from 120 to 60 bpm must halve the frequency.
    h->setEngineParameterValue (EngineParam::LfoSync, 1.0f, false);
    h.run (16);
    const float at120 = lfo.frequency;
    info.setBpm (60.0);
    playHead.position = info;
    h.run (16);
    EXPECT_FLOAT_EQ (lfo.frequency * 2.0f, at120);

    // The stand-alone player's position carries neither tempo nor ppq: the LFO gets neither, which
    // it reads as 120 bpm.
    playHead.position = juce::AudioPlayHead::PositionInfo {};
    h.run (16);
    // An empty position falls back to 120 bpm, so the frequency is the same as in the first synced
    // block.
    EXPECT_FLOAT_EQ (lfo.frequency, at120);

    h->setPlayHead (nullptr);
}

TEST (AudioCallbackOutput, SyncedLfoSweepsAtTheHostTempoWhateverThePlayHeadGives)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int blocks = 400;

    // How the play head answers: a running transport, a stopped one, a tempo alone, an empty
    // position, no position, or no play head at all.
    enum class Given { transport, stoppedTransport, tempoOnly, emptyPosition, noPosition, noPlayHead };
    struct Case { Given given; double bpm; double hz; };
    // At one cycle per beat, hz is bpm / 60: 90 gives 1.5 and 174 gives 2.9. The last three cases
    // have no tempo and fall back to 120 bpm, so 2 Hz.
    const Case cases[] = {
        { Given::transport, 90.0, 1.5 },        // one cycle per beat
        { Given::stoppedTransport, 90.0, 1.5 }, // the position stands still, the LFO runs on
        { Given::tempoOnly, 174.0, 2.9 },       // a tempo with no beat count (LV2 in some hosts)
        { Given::emptyPosition, 0.0, 2.0 },     // the stand-alone player: 120 bpm
        { Given::noPosition, 0.0, 2.0 },
        { Given::noPlayHead, 0.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        Harness h (rate, blockSize);
        auto& lfo = h->synth.motherboard.modLfo;
        h->setEngineParameterValue (EngineParam::LfoFrequency, 0.5f, false); // LFO rate: one cycle per beat when synced
        h->setEngineParameterValue (EngineParam::LfoSync, 1.0f, false);

        FixedPlayHead playHead;
        if (c.given != Given::noPlayHead)
            h->setPlayHead (&playHead);

        // The phase one block should add: at 1.5 Hz, 2π × 1.5 × 256 / 44100 ≈ 0.0547 radians.
        const double perBlock = 2.0 * M_PI * c.hz * blockSize / rate; // expected phase travel
        double travelled = 0.0, largestError = 0.0;
        float before = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioPlayHead::PositionInfo info;
            // A tempo goes in only for the cases that have one. The running transport also moves
            // its ppq by bpm / 60 beats a second, and the stopped one keeps it at 7.1.
            if (c.given == Given::transport || c.given == Given::stoppedTransport || c.given == Given::tempoOnly)
                info.setBpm (c.bpm);
            if (c.given == Given::transport)
            {
                info.setIsPlaying (true);
                info.setPpqPosition (7.1 + b * blockSize * c.bpm / 60.0 / rate);
            }
            if (c.given == Given::stoppedTransport)
                info.setPpqPosition (7.1);
            playHead.position = info;
            // noPosition replaces the info with an empty Optional.
            if (c.given == Given::noPosition)
                playHead.position = {};

            h.run (blockSize);
            auto caughtUp = lfo; // an idle engine's LFO steps wait until something reads it
            caughtUp.catchUp();
            const float phase = caughtUp.phase;
            if (b > 0)
            {
                // The phase step since the previous block, wrapped into −π to π, so passing 2π
                // does not read as a jump back.
                const double step = std::remainder ((double) phase - before, 2.0 * M_PI);
                travelled += step;
                // Worst single-block error, so a jump that the total could average out still fails
                // the test.
                largestError = std::max (largestError, std::abs (step - perBlock));
            }
            before = phase;
        }

        // The time covered by the 399 measured steps is 399 × 256 / 44100 ≈ 2.316 s, which at 1.5
        // Hz is about 3.47 cycles.
        const double seconds = (blocks - 1) * blockSize / rate;
        // The LFO steps its phase in float: its rate is exact to a few parts in 10^4.
        EXPECT_NEAR (travelled / (2.0 * M_PI), c.hz * seconds, 1.0e-3 * c.hz * seconds) << (int) c.given;
        EXPECT_LT (largestError, 1.0e-3) << (int) c.given;
        h->setPlayHead (nullptr);
    }
}

//==============================================================================
TEST (AudioCallbackRobustness, AnyByteSequenceKeepsStateSane)
{
    Harness h (44100.0, 64);
    auto& p = *h;
    // A fixed seed makes any failing block reproducible.
    juce::Random random (20261212);
    // Status bytes of each channel message type plus 0xf0, 0xf7 and 0xff. A channel from 0 to 15
    // is ORed in below, which also turns 0xf0 and 0xf7 into other system bytes.
    const juce::uint8 statuses[] = { 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0xf7, 0xff };

    for (int block = 0; block < 3000; ++block)
    {
        juce::MidiBuffer midi;
        const int events = random.nextInt (10);
        for (int e = 0; e < events; ++e)
        {
            // Each event has 1 to 4 random bytes, or, one time in eight, 1 to 40.
            Bytes bytes ((size_t) 1 + (size_t) random.nextInt (random.nextInt (8) == 0 ? 40 : 4));
            for (auto& b : bytes)
                b = (juce::uint8) random.nextInt (256);
            // Half the time the first byte is a real status byte with a random channel.
            if (random.nextBool()) // mostly well-formed status bytes, on any channel
                bytes[0] = (juce::uint8) (statuses[random.nextInt ((int) std::size (statuses))] | random.nextInt (16));
            // Two times in three every data byte is masked to 7 bits; otherwise bytes above 127
            // stay.
            if (random.nextInt (3) != 0)
                for (size_t i = 1; i < bytes.size(); ++i)
                    bytes[i] &= 0x7f;
            // Positions from -10 to 89 in a 64-sample block, so some events come before sample 0
            // and some after the end.
            midi.addEvent (bytes.data(), (int) bytes.size(), random.nextInt (100) - 10);
        }
        juce::AudioBuffer<float> buffer (2, 64);
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
        // After every block the state must stay in range: bend target in [-1, 1) and mod wheel
        // target in [0, 1].
        ASSERT_GE (p.synth.pitchBendSmoother.target, -1.0f);
        ASSERT_LT (p.synth.pitchBendSmoother.target, 1.0f);
        ASSERT_GE (p.synth.modWheelSmoother.target, 0.0f);
        ASSERT_LE (p.synth.modWheelSmoother.target, 1.0f);
        // The program index must be valid, with currentProgramPtr pointing at that very program.
        ASSERT_TRUE (VornBank::isValidProgram (p.bank.currentProgram));
        ASSERT_EQ (p.bank.currentProgramPtr, &p.bank.programs[p.bank.currentProgram]);
        for (float v : p.bank.currentProgramPtr->values)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
        // Each binding is -1 or a parameter index, notes and the last moved controller stay within
        // 0 to 127, and midiControlledParamSet is down after every block.
        for (int bound : p.bindings.controllers)
            ASSERT_TRUE (bound >= -1 && bound < numEngineParameters);
        for (const auto& voice : p.synth.motherboard.voicePool)
            ASSERT_TRUE (voice.noteNumber >= 0 && voice.noteNumber < 128);
        ASSERT_TRUE (p.lastMovedController >= 0 && p.lastMovedController < 128);
        ASSERT_FALSE (p.midiControlledParamSet);
    }
}

//==============================================================================
namespace
{
// The blocks of a steady performance: notes, bend, mod wheel, sustain and mapped controllers.
std::vector<juce::MidiBuffer> steadyBlocks (int count)
{
    std::vector<juce::MidiBuffer> blocks;
    for (int b = 0; b < count; ++b)
    {
        juce::MidiBuffer midi;
        // Room reserved up front, so events added to this buffer during processBlock need not grow
        // it while allocations are counted.
        midi.ensureSize (1024);
        const auto add = [&midi] (Bytes bytes, int pos) { midi.addEvent (bytes.data(), (int) bytes.size(), pos); };
        // Notes step through 48 to 71 by 7 semitones, wrapping within two octaves.
        const int note = 48 + (b * 7) % 24;
        // The note-on lands at b % 200, inside the 256-sample blocks.
        add ({ 0x90, (juce::uint8) note, 100 }, b % 200);
        add ({ 0x80, (juce::uint8) (48 + ((b + 20) * 7) % 24), 0 }, 3);
        // 0x91 with velocity 0 is a note-on on channel 2 that acts as a release.
        add ({ 0x91, (juce::uint8) (note + 1), 0 }, 7); // note-on with velocity 0
        add ({ 0xe0, (juce::uint8) (b % 128), (juce::uint8) ((b * 5) % 128) }, 11);
        add ({ 0xb0, 1, (juce::uint8) ((b * 3) % 128) }, 13);
        // The sustain pedal goes down on even blocks and up on odd ones.
        add ({ 0xb0, 64, (juce::uint8) (b % 2 == 0 ? 127 : 0) }, 17);
        // Every third block moves two bound controllers, Cutoff (74) and, on channel 6, Volume
        // (71); the lock count expected below depends on this.
        if (b % 3 == 0)
        {
            add ({ 0xb0, 74, (juce::uint8) ((b * 11) % 128) }, 19); // "Cutoff"
            add ({ 0xb5, 71, (juce::uint8) ((b * 13) % 128) }, 200); // "Volume"
        }
        blocks.push_back (std::move (midi));
    }
    return blocks;
}
} // namespace

TEST (AudioCallbackRealTime, SteadyBlocksAllocateNothingAndLockOnlyTheKeyboard)
{
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";

    Harness h (44100.0, 256);
    auto blocks = steadyBlocks (60);
    juce::AudioBuffer<float> buffer (2, 256);
    {
        // A probe first shows the counter works: saving the state must count allocations, so the
        // zeros later are real.
        const tamo::test::HeapAndLockScope probe;
        juce::MemoryBlock state; // a saved state is built on the heap
        h->getStateInformation (state);
        ASSERT_GT (probe.count().allocations, 0u) << "the counter sees the processor's allocations";
    }

    // The first block after prepare, where the engine registers its tuning client, allocates
    // nothing either: a silent one (rendered as a silent stretch) as well as one with a note.
    {
        // A separate fresh harness, so this first block after prepare is a silent one with no
        // MIDI.
        Harness fresh (44100.0, 256);
        juce::MidiBuffer nothing;
        const tamo::test::HeapAndLockScope first;
        fresh->processBlock (buffer, nothing);
        EXPECT_EQ (first.count().allocations, 0u) << "silent first block";
    }
    {
        const tamo::test::HeapAndLockScope first;
        // The shared harness's first block is blocks[0], whose note and controllers go through the
        // same first-block set-up.
        h->processBlock (buffer, blocks[0]);
        EXPECT_EQ (first.count().allocations, 0u) << "first block";
    }

    // What JUCE itself takes to notify the host of a parameter, measured on an effect parameter
    // (no listener of ours): once with a new value, once with the same one.
    std::size_t locksChanged = 0, locksUnchanged = 0;
    {
        // phaserDepth is halved, then set to its own value, then restored; locks are counted only
        // for the first two calls.
        auto* probe = h->apvts.getParameter ("phaserDepth");
        const float was = probe->getValue();
        const tamo::test::HeapAndLockScope changed;
        probe->setValueNotifyingHost (was * 0.5f);
        locksChanged = changed.count().locks;
        const tamo::test::HeapAndLockScope unchanged;
        probe->setValueNotifyingHost (probe->getValue());
        locksUnchanged = unchanged.count().locks;
        probe->setValueNotifyingHost (was);
    }

    // Starts at 1, since block 0 was rendered above.
    for (size_t b = 1; b < blocks.size(); ++b)
    {
        const tamo::test::HeapAndLockScope scope;
        h->processBlock (buffer, blocks[b]);
        const auto counted = scope.count();

        // Beyond the keyboard's lock, each mapped controller costs JUCE's notification of its
        // parameter (a new value) and of "MidiLearn" (already 0).
        const std::size_t mappedHere = b % 3 == 0 ? 2 : 0;
        EXPECT_EQ (counted.allocations, 0u) << "block " << b;
        // For example, if a new value costs 2 locks and an unchanged one 1, block 3 expects 1 + 2
        // × (2 + 1) = 7 locks, and blocks 1 and 2 expect 1.
        EXPECT_EQ (counted.locks, 1 + mappedHere * (locksChanged + locksUnchanged)) << "block " << b;
    }
    std::cout << "[ figures  ] locks JUCE takes to notify the host of a parameter: " << locksChanged
              << " with a new value, " << locksUnchanged << " with the same\n";
}

TEST (AudioCallbackRealTime, ChangeNotificationCostsAreJuces)
{
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";

    // A listener on the processor's change broadcaster, as an editor or host might attach.
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    } listener;

    Harness h (44100.0, 256);
    // The listener does nothing; it is there so the processor's change broadcasts have a receiver.
    h->addChangeListener (&listener);
    juce::AudioBuffer<float> buffer (2, 256);
    auto first = midiOf ({ { { 0x90, 60, 100 }, 0 } });
    // A first block with a note, so one-time set-up is done before anything is counted.
    h->processBlock (buffer, first);

    struct Case
    {
        const char* what;
        Bytes event;
    };
    // Each kind of event comes twice, so growth on the first pass can be told from growth on every
    // pass.
    const Case cases[] = { { "mapped controller", { 0xb0, 74, 20 } }, { "program change", { 0xc0, 7 } },
                           { "mapped controller again", { 0xb0, 74, 90 } }, { "program change again", { 0xc0, 8 } } };
    for (const auto& c : cases)
    {
        auto midi = midiOf ({ { c.event, 5 } });
        // Room reserved so the MIDI buffer itself adds no allocation.
        midi.ensureSize (1024);
        const tamo::test::HeapAndLockScope scope;
        h->processBlock (buffer, midi);
        const auto counted = scope.count();
        std::cout << "[ figures  ] " << c.what << " with a change listener: " << counted.allocations
                  << " allocations, " << counted.locks << " locks\n";
        // Our code allocates nothing here (see the test above); JUCE posts at most one change
        // message per block, whose queue may grow once.
        EXPECT_LE (counted.allocations, 1u) << c.what;
    }
    h->removeChangeListener (&listener);
}

// The map file a learn of "Cutoff" on controller 20 leaves, byte for byte as it has always been
// written: the built-in map without controller 74, controller 20 named "CUTOFF".
const char* const cutoffOnTwentyMap =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "\r\n"
    "<Data MIDI_15=\"VOICE_COUNT\" MIDI_16=\"UNISON\" MIDI_17=\"OCTAVE\" MIDI_18=\"FILTER_WARM\"\r\n"
    "      MIDI_19=\"LFOFREQ\" MIDI_20=\"CUTOFF\" MIDI_21=\"ASPLAYEDALLOCATION\"\r\n"
    "      MIDI_22=\"LFO1AMT\" MIDI_23=\"PORTAMENTO\" MIDI_24=\"UDET\" MIDI_25=\"LFO2AMT\"\r\n"
    "      MIDI_33=\"TUNE\" MIDI_34=\"BENDOSC2\" MIDI_35=\"LEGATOMODE\" MIDI_36=\"LDEC\"\r\n"
    "      MIDI_37=\"LSUS\" MIDI_38=\"FATK\" MIDI_39=\"FDEC\" MIDI_40=\"FSUS\" MIDI_41=\"FREL\"\r\n"
    "      MIDI_42=\"RESONANCE\" MIDI_43=\"OSC2_DET\" MIDI_44=\"LFOSINWAVE\" MIDI_45=\"LFOSQUAREWAVE\"\r\n"
    "      MIDI_46=\"LFOSHWAVE\" MIDI_47=\"LFOOSC1\" MIDI_48=\"LFOOSC2\" MIDI_49=\"LFOFILTER\"\r\n"
    "      MIDI_50=\"LFOPW1\" MIDI_51=\"LFOPW2\" MIDI_52=\"OSC2HS\" MIDI_53=\"XMOD\"\r\n"
    "      MIDI_54=\"OSC1P\" MIDI_55=\"OSC2P\" MIDI_56=\"OSCQuantize\" MIDI_57=\"OSC1Saw\"\r\n"
    "      MIDI_58=\"OSC1Pul\" MIDI_59=\"OSC2Saw\" MIDI_60=\"OSC2Pul\" MIDI_61=\"PW\"\r\n"
    "      MIDI_62=\"BRIGHTNESS\" MIDI_63=\"ENVPITCH\" MIDI_71=\"VOLUME\" MIDI_72=\"LREL\"\r\n"
    "      MIDI_73=\"LATK\" MIDI_75=\"BENDLFORATE\" MIDI_76=\"VFLTENV\" MIDI_77=\"OSC1MIX\"\r\n"
    "      MIDI_78=\"OSC2MIX\" MIDI_81=\"PAN1\" MIDI_82=\"PAN2\" MIDI_83=\"PAN3\"\r\n"
    "      MIDI_84=\"PAN4\" MIDI_85=\"PAN5\" MIDI_86=\"PAN6\" MIDI_87=\"PAN7\" MIDI_88=\"PAN8\"\r\n"
    "      MIDI_102=\"NOISEMIX\" MIDI_103=\"FLT_KF\" MIDI_104=\"MULTIMODE\" MIDI_105=\"BANDPASS\"\r\n"
    "      MIDI_106=\"FOURPOLE\" MIDI_107=\"ENVELOPE_AMT\" MIDI_108=\"ENVDER\"\r\n"
    "      MIDI_109=\"FILTERDER\" MIDI_110=\"PORTADER\" MIDI_111=\"ECONOMY_MODE\"\r\n"
    "      MIDI_113=\"PW_ENV\" MIDI_114=\"PW_ENV_BOTH\" MIDI_115=\"ENV_PITCH_BOTH\"\r\n"
    "      MIDI_116=\"FENV_INVERT\" MIDI_117=\"PW_OSC2_OFS\" MIDI_118=\"LEVEL_DIF\"\r\n"
    "      MIDI_119=\"SELF_OSC_PUSH\"/>\r\n";

TEST (AudioCallbackRealTime, ALearnBlockCostsNoMoreThanAMappedOneAndTheFileFollows)
{
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";

    ScopedHome home;
    Harness h (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // Renders one block with the controller at sample 17 and counts only what processBlock does.
    const auto block = [&] (int cc, int value)
    {
        auto midi = midiOf ({ { { 0xb0, (juce::uint8) cc, (juce::uint8) value }, 17 } });
        const tamo::test::HeapAndLockScope scope;
        h->processBlock (buffer, midi);
        return scope.count();
    };
    block (7, 0); // the first block may set up the tuning client

    // The audio thread must not so much as look for the documents folder: without it, a file access
    // there would create it at once.
    const auto documents = juce::File (home.path.string()).getChildFile ("Documents");
    // Documents is removed, so an access from the audio thread, which would bring it back, shows
    // in the final exists check.
    ASSERT_TRUE (documents.deleteRecursively());
    {
        // An exists check made here must register as file-system calls, so the zeros counted later
        // mean something.
        const tamo::test::HeapAndLockScope probe;
        ASSERT_FALSE (documents.exists());
        ASSERT_GT (probe.count().fileSystemCalls, 0u) << "the counter sees JUCE's file calls";
    }

    const auto mapped = block (74, 99); // "Cutoff" and then "MidiLearn", both notified
    // Arms a learn, then moves Cutoff, so the next controller binds to it.
    h->setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
    h->setEngineParameterValue (EngineParam::Cutoff, 0.3f, false);
    // Controller 20 completes the learn. This block must allocate nothing, touch no file and take
    // no more locks than the bound one.
    const auto learn = block (20, 99);

    ASSERT_EQ (h->bindings.controllers[20], EngineParam::Cutoff);
    EXPECT_EQ (learn.allocations, 0u);
    EXPECT_LE (learn.locks, mapped.locks);
    EXPECT_EQ (learn.fileSystemCalls, 0u);
    EXPECT_EQ (mapped.fileSystemCalls, 0u);
    EXPECT_FALSE (documents.exists());
    std::cout << "[ figures  ] learn block: " << learn.allocations << " allocations, " << learn.locks << " locks, "
              << learn.fileSystemCalls << " file-system calls; mapped controller block: " << mapped.allocations
              << " allocations, " << mapped.locks << " locks, " << mapped.fileSystemCalls << " file-system calls\n";

    const auto custom = documents.getChildFile ("Quenlabs/Vorn/MIDI/Custom.xml");
    // Messages run until the file appears, since the audio block itself must not write it.
    ASSERT_TRUE (tamo::test::runMessagesUntil ([&] { return custom.existsAsFile(); }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (custom.loadFileAsData (bytes));
    // Compared as one string, so CRLF line ends, attribute order and line wrapping must all match.
    EXPECT_EQ (bytes.toString(), juce::String (cutoffOnTwentyMap));
}

TEST (AudioCallbackRealTime, LearnsBeforeTheMessageThreadRunsLeaveTheLastMapInTheFile)
{
    ScopedHome home;
    Harness h (44100.0, 256);
    // Arms a learn, moves target, then sends controller cc at sample 3 to bind it.
    const auto learn = [&] (int target, int cc)
    {
        h->setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
        h->setEngineParameterValue (target, 0.5f, false);
        h.run (256, midiOf ({ { { 0xb0, (juce::uint8) cc, 1 }, 3 } }));
    };
    learn (2, 20);           // "Volume" leaves controller 71 for 20
    learn (EngineParam::Cutoff, 21); // "Cutoff" leaves 74 for 21

    const auto folder = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn/MIDI");
    const auto custom = folder.getChildFile ("Custom.xml");
    // Both learns happen before any message is dispatched; the file must still end up with both
    // bindings.
    ASSERT_TRUE (tamo::test::runMessagesUntil ([&] { return custom.existsAsFile(); }));
    const auto xml = juce::XmlDocument::parse (custom);
    ASSERT_NE (xml, nullptr);
    // Each learned controller replaces the built-in one for its parameter, so 71 and 74 are gone.
    EXPECT_EQ (xml->getStringAttribute ("MIDI_20"), "VOLUME");
    EXPECT_EQ (xml->getStringAttribute ("MIDI_21"), "CUTOFF");
    EXPECT_FALSE (xml->hasAttribute ("MIDI_71"));
    EXPECT_FALSE (xml->hasAttribute ("MIDI_74"));
}

TEST (AudioCallbackRobustness, LongSystemExclusiveEventsDoNotLeak)
{
    Harness h (44100.0, 64);
    // A 100-byte system-exclusive message: 0xf0, 98 filler bytes, then 0xf7.
    Bytes sysex (100, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    // Three of them per block around a note, all within the 64 samples.
    const auto blockWithSysex = midiOf ({ { sysex, 3 }, { sysex, 9 }, { { 0x90, 60, 100 }, 20 }, { sysex, 30 } });
    // glibc's count of bytes in allocated heap chunks.
    const auto heapInUse = [] { return mallinfo2().uordblks; };

    for (int i = 0; i < 100; ++i) // settle whatever the first blocks set up
        h.run (64, blockWithSysex);
    const auto before = heapInUse();
    // 2000 more blocks of three messages each make 6000 of them.
    for (int i = 0; i < 2000; ++i)
        h.run (64, blockWithSysex);
    // 6000 lost copies of 100 bytes would be well over half a megabyte.
    EXPECT_LT (heapInUse(), before + 64 * 1024);
}
