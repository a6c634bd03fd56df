/*
 * Tests how the motherboard hands notes to its pool of voices: steal and return order under
 * lowest-note and as-played priority, unison, the sustain pedal, voice-count limits, and the
 * all-off messages. Each test builds a fresh SynthEngine through the fixture and drives the
 * motherboard directly. Table-driven tests list Steps whose actions run in order on one shared
 * engine. After each Step, runSteps compares the first few voices' notes and the set of waiting
 * keys with that Step's expectations.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
// Sentinel that activeNotes reports for an inactive voice; no MIDI note can be negative, so it
// never collides with a real note.
constexpr int none = -1; // voice not active

// Fixture owning one engine per test. Tests that loop over cases call reset themselves, so one
// case's voices, cursor and waiting keys never leak into the next.
class VoicePool : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }

    // A freshly constructed engine with the default program, for each case of a table.
    void reset()
    {
        // Replaces the whole engine, dropping every voice, waiting key and counter from before.
        owner = std::make_unique<SynthEngine>();
        prepareDefaultEngine (*owner);
        settleSmoothers (*owner);
    }

    VornVoice& voice (int i) { return mb().voicePool[i]; }

    void setCount (int count) { mb().setVoiceCount (count); }

    // Velocity is note / 127, so a voice's velocity shows which note started it. For example, 65
    // gives 65 / 127, as checked at the end of the lowest-note test.
    void on (int note) { mb().startNote (note, static_cast<float> (note) / 127.0f); }

    // Notes of the active voices 0..n-1 (none for an inactive voice).
    std::vector<int> activeNotes (int n)
    {
        std::vector<int> notes;
        for (int i = 0; i < n; ++i)
            notes.push_back (voice (i).active ? voice (i).noteNumber : none);
        return notes;
    }

    // Collects every key slot the motherboard flags as waiting, meaning held but without a voice
    // because it was stolen or could not get one.
    std::set<int> waiting()
    {
        std::set<int> keys;
        for (int k = 0; k < Motherboard::keySlots; ++k)
            if (mb().waitingKeys[k])
                keys.insert (k);
        return keys;
    }

    // Renders one sample at a time so envelopes can leave their attack before the checks that
    // follow.
    void render (int samples)
    {
        for (int i = 0; i < samples; ++i)
            renderOne (engine());
    }

    // One table row: a label for failure messages, an action, the expected notes of voices
    // 0..notes.size()-1, and the expected waiting keys.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<int> notes;
        std::set<int> waiting;
    };

    // Steps are cumulative: each action runs on the state the previous steps left, and the checks
    // follow right after it, before any rendering.
    void runSteps (const std::vector<Step>& steps)
    {
        for (const auto& step : steps)
        {
            step.act();
            EXPECT_EQ (activeNotes ((int) step.notes.size()), step.notes) << step.what;
            EXPECT_EQ (waiting(), step.waiting) << step.what;
        }
    }

    std::unique_ptr<SynthEngine> owner;
    SynthEngine& engine() { return *owner; }
    Motherboard& mb() { return owner->motherboard; }
};
} // namespace

TEST_F (VoicePool, LowestNotePriorityStealsTheHighestAndBringsBackTheLowestWaiting)
{
    // With 4 voices and the cursor at 0, the search begins at voice 1. Notes 60, 62 and 64 fill
    // voices 1..3, and 65 wraps to voice 0. Note 50 then steals 65, the highest held note, from
    // voice 0.
    setCount (4);
    const std::vector<Step> steps {
        { "first note after the cursor", [&] { on (60); }, { none, 60, none, none }, {} },
        { "round robin", [&] { on (62); on (64); }, { none, 60, 62, 64 }, {} },
        { "wraps to voice 0", [&] { on (65); }, { 65, 60, 62, 64 }, {} },
        { "above every held note: waits", [&] { on (70); }, { 65, 60, 62, 64 }, { 70 } },
        { "below: takes the highest", [&] { on (50); }, { 50, 60, 62, 64 }, { 65, 70 } },
        { "lowest waiting returns", [&] { mb().setNoteOff (50); }, { 65, 60, 62, 64 }, { 70 } },
        { "next waiting returns", [&] { mb().setNoteOff (62); }, { 65, 60, 70, 64 }, {} },
        { "plain release", [&] { mb().setNoteOff (70); }, { 65, 60, none, 64 }, {} },
        { "search starts after the cursor", [&] { on (40); }, { 65, 60, 40, 64 }, {} },
    };
    runSteps (steps);

    // Moved twice, voice 0 still has the velocity of the note that started it.
    EXPECT_FLOAT_EQ (voice (0).velocity, 65.0f / 127.0f);
}

// The same note on two voices ties both priorities: equal highest notes, equal play stamps.
TEST_F (VoicePool, TiedStealCandidatesGiveTheFirstMetInTheWalk)
{
    // Both priorities run on the same table, since the tie gives the same result under each.
    for (bool asPlayed : { false, true })
    {
        SCOPED_TRACE (asPlayed ? "as played" : "lowest note");
        reset();
        setCount (2);
        mb().asPlayedAllocation = asPlayed;
        // With 2 voices, both 60s are taken, and the walk for 55 meets voice 1 first. The 60 on
        // voice 0 keeps sounding while key 60 also waits, and one note-off clears both.
        const std::vector<Step> steps {
            { "same note twice takes two voices", [&] { on (60); on (60); }, { 60, 60 }, {} },
            { "voice 1 is met first", [&] { on (55); }, { 60, 55 }, { 60 } },
            { "one note-off ends the key", [&] { mb().setNoteOff (60); }, { none, 55 }, {} },
        };
        runSteps (steps);
    }
}

TEST_F (VoicePool, SameNoteTwiceIsReleasedByOneNoteOff)
{
    setCount (4);
    // Two note-ons of 60 fill voices 1 and 2. The render lets both leave their attack, so Release
    // can only come from the note-off.
    on (60);
    on (60);
    render (200);
    mb().setNoteOff (60);

    EXPECT_EQ (activeNotes (4), (std::vector<int> { none, none, none, none }));
    EXPECT_EQ (voice (1).ampEnv.state, EnvelopeState::Release);
    EXPECT_EQ (voice (2).ampEnv.state, EnvelopeState::Release);
}

TEST_F (VoicePool, AsPlayedPriorityStealsTheOldestAndBringsBackTheNewestWaiting)
{
    setCount (3);
    mb().asPlayedAllocation = true;
    // Fill order puts 60 on voice 1, 50 on voice 2 and 55 on voice 0. Oldest first, 70 steals 60
    // and 72 steals 50. When 72 ends, 50 returns because it was played after 60. 60 then returns
    // to voice 0 when 55 ends.
    const std::vector<Step> steps {
        { "fill", [&] { on (60); on (50); on (55); }, { 55, 60, 50 }, {} },
        { "steals the oldest note, whatever its pitch", [&] { on (70); }, { 55, 70, 50 }, { 60 } },
        { "next oldest", [&] { on (72); }, { 55, 70, 72 }, { 50, 60 } },
        { "newest waiting returns", [&] { mb().setNoteOff (72); }, { 55, 70, 50 }, { 60 } },
        { "then the older one", [&] { mb().setNoteOff (55); }, { 60, 70, 50 }, {} },
    };
    runSteps (steps);
}

TEST_F (VoicePool, UnisonMovesEveryVoiceInUse)
{
    // newNoteRestarts says whether the second note-on puts every voice back into Attack.
    // velocityWhileMoved is the velocity the four voices hold while playing 64.
    struct Case { bool asPlayed; bool newNoteRestarts; float velocityWhileMoved; };
    const Case cases[] = {
        { false, true, 64.0f / 127.0f }, // lowest note: every note-on restarts with its own velocity
        { true, false, 60.0f / 127.0f }, // as played, "Keep All": voices glide on, velocity kept
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asPlayed ? "as played" : "lowest note");
        reset();
        setCount (4);
        mb().unison = true;
        mb().asPlayedAllocation = c.asPlayed;

        on (60);
        // In unison, one key takes all 4 voices in the count, and voice 4 stays unused.
        EXPECT_EQ (activeNotes (5), (std::vector<int> { 60, 60, 60, 60, none }));
        render (400);
        // ASSERT stops this case if the voices never reached Sustain, because the later Sustain
        // checks would be meaningless.
        ASSERT_EQ (voice (0).ampEnv.state, EnvelopeState::Sustain);

        on (64);
        EXPECT_EQ (activeNotes (5), (std::vector<int> { 64, 64, 64, 64, none }));
        EXPECT_EQ (waiting(), std::set<int> { 60 });
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (voice (i).ampEnv.state == EnvelopeState::Attack, c.newNoteRestarts);
            EXPECT_FLOAT_EQ (voice (i).velocity, c.velocityWhileMoved);
        }

        render (400);
        mb().setNoteOff (64); // every voice returns to the held key, legato "Keep All"
        EXPECT_EQ (activeNotes (5), (std::vector<int> { 60, 60, 60, 60, none }));
        EXPECT_TRUE (waiting().empty());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (voice (i).ampEnv.state, EnvelopeState::Sustain);

        mb().setNoteOff (60);
        EXPECT_EQ (activeNotes (4), (std::vector<int> { none, none, none, none }));
    }
}

TEST_F (VoicePool, SustainFreesVoicesButKeepsThemSoundingUntilThePedalLifts)
{
    setCount (1);
    mb().sustainOn();
    on (60);
    render (400);
    mb().setNoteOff (60);

    EXPECT_FALSE (voice (0).active);
    EXPECT_EQ (voice (0).ampEnv.state, EnvelopeState::Sustain);

    on (62); // the held-by-pedal voice is free for a new note
    EXPECT_EQ (activeNotes (1), std::vector<int> { 62 });
    mb().setNoteOff (62);

    mb().sustainOff();
    // Lifting the pedal releases the pedal-held voice, even though 62 was already released while
    // the pedal was down.
    EXPECT_EQ (voice (0).ampEnv.state, EnvelopeState::Release);
    EXPECT_EQ (voice (0).filterEnv.state, EnvelopeState::Release);
}

TEST_F (VoicePool, PedalUpReleasesOnlyVoicesNoLongerHeld)
{
    setCount (4);
    mb().sustainOn();
    on (60);
    on (62);
    render (400);
    mb().setNoteOff (60);
    mb().sustainOff();

    EXPECT_EQ (voice (1).ampEnv.state, EnvelopeState::Release);
    EXPECT_EQ (voice (2).ampEnv.state, EnvelopeState::Sustain);
    EXPECT_TRUE (voice (2).active);
}

TEST_F (VoicePool, SustainWalksMoveTheCursorBy32ModCount)
{
    struct Case { int count; int firstVoiceAfterPress; };
    // The expected voice matches (32 mod count + 1) mod count from a cursor at 0. For example,
    // count 5 gives 2 + 1 = 3, and count 3 gives (2 + 1) mod 3 = 0.
    const Case cases[] = { { 5, 3 }, { 8, 1 }, { 3, 0 }, { 32, 1 }, { 1, 0 } };

    for (const auto& c : cases)
    {
        reset();
        setCount (c.count);
        mb().sustainOn();
        on (60);
        EXPECT_EQ (mb().voiceRing.index, c.firstVoiceAfterPress) << c.count;
        EXPECT_TRUE (voice (c.firstVoiceAfterPress).active) << c.count;
    }
}

TEST_F (VoicePool, LoweringTheCountCutsVoicesAtOnceForGood)
{
    setCount (8);
    for (int note = 60; note <= 65; ++note)
        on (note); // voices 1..6
    render (400);

    // Lowering to 3 keeps voices 1 and 2 (notes 60, 61). It sets voices 3..31 to Silent with a
    // zero amp value, and pulls the cursor below the new count.
    setCount (3);
    EXPECT_EQ (activeNotes (8), (std::vector<int> { none, 60, 61, none, none, none, none, none }));
    for (int i = 3; i < 32; ++i)
    {
        EXPECT_EQ (voice (i).ampEnv.state, EnvelopeState::Silent) << i;
        EXPECT_EQ (voice (i).ampEnv.value, 0.0f) << i;
    }
    EXPECT_LT (mb().voiceRing.index, 3);

    // Raising the count again does not bring back the cut notes, so 63 has no voice left to
    // release.
    setCount (8);
    mb().setNoteOff (63); // its voice was cut: nothing to release
    EXPECT_EQ (activeNotes (8), (std::vector<int> { none, 60, 61, none, none, none, none, none }));
    EXPECT_EQ (voice (1).ampEnv.state, EnvelopeState::Sustain);
}

TEST_F (VoicePool, CutVoiceStartsFromSilenceWhenTheCountIsRaised)
{
    // The amp gain reaches the output 31 internal samples late: a voice that starts from silence
    // gives exactly 0 for that long, whatever it plays (15 output samples at the 2x rate).
    constexpr int delay = VornVoice::modulationDelay;

    struct Case { bool economy; bool noteOnCutVoice; bool twice; };
    const Case cases[] = {
        { true, true, false }, { false, true, false }, { false, false, false }, { true, true, true }, { false, false, true },
    };

    for (const auto& c : cases)
    {
        reset();
        mb().economyMode = c.economy;
        mb().SetOversample (c.twice);
        setCount (8);
        for (int note = 60; note < 68; ++note)
            on (note); // voices 1..7, then 0
        render (2000); // every amp ring full of sustain
        // Sound must be present first, so the later exact-zero checks show real silencing and not
        // a program that never sounded.
        ASSERT_GT (renderPeak (engine(), 100), 0.01f);

        setCount (1);       // cuts voices 1..7
        mb().allSoundOff(); // voice 0 as well
        render (100);       // voice 0's own ring runs out
        ASSERT_EQ (renderPeak (engine(), 100), 0.0f);

        setCount (8);
        if (c.noteOnCutVoice)
        {
            on (72);
            ASSERT_TRUE (voice (1).active); // the cursor's next voice, one that was cut
        }
        const auto what = ::testing::Message() << "economy " << c.economy << ", note " << c.noteOnCutVoice
                                               << ", 2x " << c.twice;
        EXPECT_EQ (renderPeak (engine(), c.twice ? delay / 2 : delay), 0.0f) << what;
        if (c.noteOnCutVoice)
        {
            EXPECT_GT (renderPeak (engine(), 2000), 0.01f) << what; // the note does sound after that
        }
    }
}

TEST_F (VoicePool, VoiceCountIsKeptWithinThePool)
{
    struct Case { int requested; int kept; };
    const Case cases[] = { { 0, 1 }, { -5, 1 }, { 1, 1 }, { 32, 32 }, { 33, 32 }, { 1000, 32 } };

    for (const auto& c : cases)
    {
        // No reset between cases: each request is clamped to 1..32, and the cursor must fall
        // inside whatever count was just kept, including a drop from 1000 to 1.
        mb().setVoiceCount (c.requested);
        EXPECT_EQ (mb().voiceCount, c.kept) << c.requested;
        EXPECT_EQ (mb().voiceRing.total, c.kept) << c.requested;
        EXPECT_LT (mb().voiceRing.index, c.kept) << c.requested;
    }
}

TEST_F (VoicePool, AllNotesOffLetsReleasesRingAllSoundOffSilences)
{
    for (bool sound : { false, true })
    {
        SCOPED_TRACE (sound ? "all sound off" : "all notes off");
        reset();
        setCount (2);
        mb().sustainOn();
        on (60);
        on (62);
        // With 2 voices, 60 sits on voice 1 and 62 on voice 0. Note 55 takes voice 0 from 62, the
        // highest held note, so key 62 waits. The pedal also marks the voices as sustainHeld.
        on (55); // steals 62, which waits
        render (400);
        ASSERT_FALSE (waiting().empty());

        if (sound)
            mb().allSoundOff();
        else
            mb().allNotesOff();

        EXPECT_TRUE (waiting().empty());
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_FALSE (voice (i).active);
            EXPECT_FALSE (voice (i).sustainHeld);
        }
        // Both messages clear waiting keys, active flags and pedal holds. Only all-sound-off drops
        // the envelopes straight to Silent; all-notes-off leaves them in Release.
        const auto expected = sound ? EnvelopeState::Silent : EnvelopeState::Release;
        EXPECT_EQ (voice (0).ampEnv.state, expected);
        EXPECT_EQ (voice (1).ampEnv.state, expected);
        if (sound)
        {
            render (18); // the decimator's tail
            EXPECT_EQ (renderPeak (engine(), 1), 0.0f);
        }
    }
}

TEST_F (VoicePool, NoteNumbersOutsideMidiAreIgnored)
{
    setCount (4);
    for (int note : { -1, 128, 129, 100000 })
    {
        // Each out-of-range note-on and note-off must leave voices untouched and playCounter at 0,
        // so no play stamp is spent on it.
        mb().startNote (note, 1.0f);
        mb().setNoteOff (note);
    }
    EXPECT_EQ (activeNotes (4), (std::vector<int> { none, none, none, none }));
    EXPECT_EQ (mb().playCounter, 0);
}
