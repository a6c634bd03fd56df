#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "EngineTestSupport.h"

#include "Engine/simd/SimdLevel.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

// The engine renders its voices side by side; each voice must still sound exactly as the readable
// one-voice model (VornVoice::ProcessSample) makes it. Two engines with the same voices get the
// same random set-ups and events; one renders through the engine, the other through a literal
// loop over VornVoice::ProcessSample below, and every output sample must match to the bit, as must
// each voice's `processing` flag.
namespace
{
// One output sample, one voice after the other, summed in voice order as the engine sums them.
std::pair<float, float> renderOneVoiceAtATime (SynthEngine& engine)
{
    engine.updateSmoothers();
    auto& mb = engine.motherboard;

    const bool twice = mb.oversample;
    const bool vibratoOn = mb.vibratoEnabled;
    const auto vibratoStep = [&mb, vibratoOn]
    {
        if (vibratoOn)
            return mb.vibratoAmount * mb.vibratoLfo.step (true);
        mb.vibratoLfo.step (false);
        return 0.0f;
    };

    float lfo[2], vibrato[2];
    lfo[0] = mb.modLfo.step();
    vibrato[0] = vibratoStep();
    if (twice)
    {
        lfo[1] = mb.modLfo.step();
        vibrato[1] = vibratoStep();
    }

    float left[2] = { 0.0f, 0.0f }, right[2] = { 0.0f, 0.0f };
    for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
    {
        for (int i = 0; i < mb.voiceCount; ++i)
        {
            auto& voice = mb.voicePool[i];
            if (mb.economyMode)
            {
                voice.processing = voice.ampEnv.state != EnvelopeState::Silent;
                if (! voice.processing)
                    continue;
            }
            voice.mtsLinkPtr = nullptr; // no tuning master in these set-ups
            voice.lfoIn = lfo[pass];
            voice.vibratoIn = vibrato[pass];
            const float y = voice.ProcessSample();
            const float p = mb.getPan (i);
            left[pass] += y * (1.0f - p);
            right[pass] += y * p;
        }
    }

    float l = left[0], r = right[0];
    if (twice)
    {
        l = mb.decimatorLeft.decimate (left[0], left[1]);
        r = mb.decimatorRight.decimate (right[0], right[1]);
    }
    return { l * mb.outputVolume, r * mb.outputVolume };
}

int soundingVoices (const Motherboard& mb)
{
    int n = 0;
    for (int i = 0; i < mb.voiceCount; ++i)
        n += mb.voicePool[i].ampEnv.state != EnvelopeState::Silent ? 1 : 0;
    return n;
}

// Both engines get every call through this, so they cannot drift apart.
struct EnginePair
{
    std::unique_ptr<SynthEngine> tested = std::make_unique<SynthEngine>();
    std::unique_ptr<SynthEngine> model = std::make_unique<SynthEngine>();

    EnginePair()
    {
        // The same per-voice deviations, seeds and start phases in both.
        for (int i = 0; i < Motherboard::maxVoices; ++i)
            model->motherboard.voicePool[i] = tested->motherboard.voicePool[i];
        model->motherboard.modLfo.rng.setSeed (tested->motherboard.modLfo.rng.getSeed());
        model->motherboard.vibratoLfo.rng.setSeed (tested->motherboard.vibratoLfo.rng.getSeed());
    }

    template <typename Fn>
    void both (Fn&& fn)
    {
        fn (*tested);
        fn (*model);
    }
};

struct Coverage
{
    bool fewerThanFour = false, fourOrMore = false, crossedDown = false, crossedUp = false;
    bool fourPole = false, twoPole = false, twice = false, once = false;
};

// A random set-up: every parameter drawn (switches land on either side), then notes, pedal,
// wheels, voice count, filter type, rate mode and economy changed while the voices sound.
// Returns false at the first sample that differs.
bool playRandomSetUp (int seed, Coverage& coverage, int length)
{
    juce::Random rnd (seed);
    EnginePair engines;
    const float rate = rnd.nextBool() ? 44100.0f : 48000.0f;
    engines.both ([rate] (SynthEngine& e) { prepareDefaultEngine (e, rate); });

    for (int index = EngineParam::Volume; index < EngineParam::count; ++index)
    {
        if (index == EngineParam::MidiUnlearn)
            continue;
        float v = rnd.nextFloat();
        if (index == EngineParam::Volume)
            v = 0.3f + 0.7f * v; // audible
        if (index == EngineParam::Release || index == EngineParam::FilterRelease)
            v *= rnd.nextBool() ? 0.3f : 1.0f; // short releases let voices fall silent
        engines.both ([index, v] (SynthEngine& e) { e.applyParameter (index, v); });
    }

    std::vector<int> held;
    int previousSounding = 0;

    for (int n = 0; n < length; ++n)
    {
        if (rnd.nextInt (60) == 0)
        {
            const int what = rnd.nextInt (16);
            if (what < 6)
            {
                const int note = 24 + rnd.nextInt (80);
                const float velocity = rnd.nextFloat();
                held.push_back (note);
                engines.both ([=] (SynthEngine& e) { e.motherboard.startNote (note, velocity); });
            }
            else if (what < 10 && ! held.empty())
            {
                const auto k = static_cast<size_t> (rnd.nextInt (static_cast<int> (held.size())));
                const int note = held[k];
                held.erase (held.begin() + static_cast<std::ptrdiff_t> (k));
                engines.both ([=] (SynthEngine& e) { e.motherboard.setNoteOff (note); });
            }
            else
            {
                // A parameter that reshapes the voice set or the voice path, retimes the
                // envelopes or moves a pan slot, while notes sound.
                static constexpr int live[] = { 3, 47, 49, 71, 14, 28, 29, 48, 44, 13, 54, 58, 59, 63, 67 };
                const int index = live[rnd.nextInt (static_cast<int> (std::size (live)))];
                const float v = rnd.nextFloat();
                const int pedal = rnd.nextInt (3);
                const float bend = 2.0f * rnd.nextFloat() - 1.0f;
                const float wheel = rnd.nextFloat();
                engines.both ([=] (SynthEngine& e) {
                    e.applyParameter (index, v);
                    if (pedal == 1)
                        e.motherboard.sustainOn();
                    else if (pedal == 2)
                        e.motherboard.sustainOff();
                    e.pitchBendSmoother.target = bend;
                    e.modWheelSmoother.target = wheel;
                });
            }
        }

        const auto [l, r] = renderOne (*engines.tested);
        const auto [lm, rm] = renderOneVoiceAtATime (*engines.model);
        if (std::bit_cast<uint32_t> (l) != std::bit_cast<uint32_t> (lm)
            || std::bit_cast<uint32_t> (r) != std::bit_cast<uint32_t> (rm))
        {
            ADD_FAILURE() << "set-up " << seed << ", output sample " << n << ": engine (" << l << ", " << r
                          << "), one voice at a time (" << lm << ", " << rm << ")";
            return false;
        }

        const auto& mb = engines.model->motherboard;
        for (int i = 0; i < Motherboard::maxVoices; ++i)
        {
            if (engines.tested->motherboard.voicePool[i].processing != mb.voicePool[i].processing)
            {
                ADD_FAILURE() << "set-up " << seed << ", output sample " << n << ": voice " << i << " processing "
                              << mb.voicePool[i].processing << " in the model";
                return false;
            }
        }

        const int sounding = soundingVoices (mb);
        if (sounding > 0)
            (sounding < 4 ? coverage.fewerThanFour : coverage.fourOrMore) = true;
        coverage.crossedDown |= previousSounding >= 4 && sounding < 4 && sounding > 0;
        coverage.crossedUp |= previousSounding < 4 && previousSounding > 0 && sounding >= 4;
        previousSounding = sounding;
        if (sounding > 0)
        {
            (mb.voicePool[0].fourPole ? coverage.fourPole : coverage.twoPole) = true;
            (mb.oversample ? coverage.twice : coverage.once) = true;
        }
    }
    return true;
}

// Run with the widest lanes the processor has, capped at AVX2, then with the baseline lanes every
// x86-64 has.
class VoiceBankEquivalence : public LaneLevelTest
{
};

TEST_P (VoiceBankEquivalence, EngineMatchesOneVoiceAtATimeOverRandomSetUps)
{
    Coverage coverage;
    for (int seed = 1; seed <= 48; ++seed)
        if (! playRandomSetUp (seed, coverage, 4000))
            break;

    // The set-ups must have reached every path they are meant to compare.
    EXPECT_TRUE (coverage.fewerThanFour);
    EXPECT_TRUE (coverage.fourOrMore);
    EXPECT_TRUE (coverage.crossedDown);
    EXPECT_TRUE (coverage.crossedUp);
    EXPECT_TRUE (coverage.fourPole);
    EXPECT_TRUE (coverage.twoPole);
    EXPECT_TRUE (coverage.twice);
    EXPECT_TRUE (coverage.once);
}

// Voices that differ where the parameters write all voices alike (written here by hand, as only
// a setter caught half-way could leave them): the lanes play one set of waves, and each filter
// type runs in lanes of its own. Each voice must still play its own, also when notes come and go
// among held voices, and when a voice that does not fit the held ones joins them.
TEST_P (VoiceBankEquivalence, VoicesThatDifferInWavesOrFilterEachPlayTheirOwn)
{
    struct Case
    {
        const char* what;
        void (*edit) (VornVoice& voice, int i);
    };
    const auto waves = [] (VornVoice& voice, int i)
    {
        auto& osc = voice.oscillators;
        osc.osc1Saw = (i & 1) != 0 ? 1.0f : 0.0f;
        osc.osc1Pulse = (i & 2) != 0 ? 1.0f : 0.0f;
        osc.osc2Saw = (i & 4) != 0 ? 1.0f : 0.0f;
        osc.osc2Pulse = (i & 8) != 0 ? 1.0f : 0.0f;
    };
    // The first eight notes take voices 1..8 (the cursor hands out the voice after the last).
    const Case cases[] = {
        { "waves", waves },
        { "filter types", [] (VornVoice& voice, int i) { voice.fourPole = i % 3 == 1; } },
        { "waves from voice 9", [] (VornVoice& voice, int i)
          {
              if (i >= 9)
                  voice.oscillators.osc2Saw = voice.oscillators.osc2Saw != 0.0f ? 0.0f : 1.0f;
          } },
        { "filter type from voice 9", [] (VornVoice& voice, int i) { voice.fourPole = (i >= 9) != voice.fourPole; } },
    };

    // Note events while the voices sound: on (+) and off (-), at output samples.
    struct Event
    {
        int sample, note;
        bool on;
    };
    static constexpr Event events[] = {
        { 400, 80, true },   { 700, 44, false },  { 701, 48, false }, { 1100, 44, true }, { 1101, 84, true },
        { 1500, 52, false }, { 1500, 80, false }, { 1800, 52, true }, { 2200, 84, false }, { 2500, 60, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EnginePair engines;
        engines.both ([&c] (SynthEngine& e) {
            prepareDefaultEngine (e);
            e.applyParameter (EngineParam::Osc2HardSync, 1.0f);
            e.applyParameter (EngineParam::Resonance, 0.6f);  // some resonance, which both filter types read
            e.applyParameter (EngineParam::VoiceCount, 1.0f); // all voices, so that new notes take new voices
            auto& mb = e.motherboard;
            mb.voiceBank.settle();
            for (int i = 0; i < Motherboard::maxVoices; ++i)
                c.edit (mb.voicePool[i], i);
            for (int note = 40; note < 72; note += 4)
                mb.startNote (note, 0.9f);
        });

        const Event* next = events;
        for (int n = 0; n < 3000; ++n)
        {
            for (; next != std::end (events) && next->sample == n; ++next)
            {
                const Event ev = *next;
                engines.both ([ev] (SynthEngine& e) {
                    if (ev.on)
                        e.motherboard.startNote (ev.note, 0.7f);
                    else
                        e.motherboard.setNoteOff (ev.note);
                });
            }
            const auto [l, r] = renderOne (*engines.tested);
            const auto [lm, rm] = renderOneVoiceAtATime (*engines.model);
            ASSERT_EQ (std::bit_cast<uint32_t> (l), std::bit_cast<uint32_t> (lm)) << "output sample " << n;
            ASSERT_EQ (std::bit_cast<uint32_t> (r), std::bit_cast<uint32_t> (rm)) << "output sample " << n;
        }
    }
}

// Economy mode at 2x: a voice that falls silent at the first of the two internal samples skips the
// second, so the two samples sum different voice lists, each voice with its own slot's pan. Voices
// are let go one after another with short releases, each at a different offset, so that releases
// end at first and at second internal samples, with voices of other pans after them in the list.
TEST_P (VoiceBankEquivalence, VoicesFallingSilentBetweenTheInternalSamplesKeepEachVoiceItsPan)
{
    for (int offset = 0; offset < 4; ++offset)
    {
        SCOPED_TRACE (::testing::Message() << "offset " << offset);
        EnginePair engines;
        engines.both ([offset] (SynthEngine& e) {
            prepareDefaultEngine (e);
            e.applyParameter (EngineParam::Filter_Warm, 1.0f); // 2x
            e.applyParameter (EngineParam::EconomyMode, 1.0f);
            e.applyParameter (EngineParam::Release, 0.05f + 0.002f * static_cast<float> (offset)); // short amp releases
            for (int slot = 0; slot < 8; ++slot)
                e.applyParameter (EngineParam::Pan1 + slot, 0.1f + 0.11f * static_cast<float> (slot));
            for (int note = 40; note < 72; note += 3)
                e.motherboard.startNote (note, 0.9f);
        });

        for (int n = 0; n < 4000; ++n)
        {
            if (n >= 300 && (n - 300) % (200 + offset) == 0)
            {
                const int note = 40 + 3 * ((n - 300) / (200 + offset));
                engines.both ([note] (SynthEngine& e) { e.motherboard.setNoteOff (note); });
            }
            const auto [l, r] = renderOne (*engines.tested);
            const auto [lm, rm] = renderOneVoiceAtATime (*engines.model);
            ASSERT_EQ (std::bit_cast<uint32_t> (l), std::bit_cast<uint32_t> (lm)) << "output sample " << n;
            ASSERT_EQ (std::bit_cast<uint32_t> (r), std::bit_cast<uint32_t> (rm)) << "output sample " << n;
        }
    }
}

// Every count of sounding voices up to all of them, so that the lanes split into packs of every
// width (sixteen, eight, four, one): notes join one at a time, then leave one at a time with a
// short release. Each filter type alone, and both, whose lanes then split apart.
TEST_P (VoiceBankEquivalence, EveryCountOfSoundingVoices)
{
    struct Case
    {
        const char* what;
        void (*set) (SynthEngine& e);
    };
    const Case cases[] = {
        { "four-pole", [] (SynthEngine& e) { e.applyParameter (EngineParam::FourPole, 1.0f); } },
        { "two-pole with band-pass blend", [] (SynthEngine& e) {
             e.applyParameter (EngineParam::FourPole, 0.0f);
             e.applyParameter (EngineParam::BandpassBlend, 1.0f);
         } },
        { "both filter types", [] (SynthEngine& e) {
             for (int i = 0; i < Motherboard::maxVoices; ++i)
                 e.motherboard.voicePool[i].fourPole = i % 3 == 1;
         } },
    };
    constexpr int spacing = 40; // output samples between notes

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EnginePair engines;
        engines.both ([&c] (SynthEngine& e) {
            prepareDefaultEngine (e);
            e.applyParameter (EngineParam::VoiceCount, 1.0f); // all voices
            e.applyParameter (EngineParam::Osc2HardSync, 1.0f);
            e.applyParameter (EngineParam::Resonance, 0.6f);
            e.applyParameter (EngineParam::Release, 0.0f); // the shortest amp release
            c.set (e);
            e.motherboard.voiceBank.settle();
        });

        uint64_t countsSeen = 0;
        for (int n = 0; n < 2 * Motherboard::maxVoices * spacing + 400; ++n)
        {
            if (n % spacing == 0 && n / spacing < 2 * Motherboard::maxVoices)
            {
                const int k = n / spacing;
                const int note = 30 + 5 * (k % Motherboard::maxVoices) % 61; // all different
                engines.both ([k, note] (SynthEngine& e) {
                    if (k < Motherboard::maxVoices)
                        e.motherboard.startNote (note, 0.5f + 0.015f * (float) k);
                    else
                        e.motherboard.setNoteOff (note);
                });
            }
            const auto [l, r] = renderOne (*engines.tested);
            const auto [lm, rm] = renderOneVoiceAtATime (*engines.model);
            ASSERT_EQ (std::bit_cast<uint32_t> (l), std::bit_cast<uint32_t> (lm)) << "output sample " << n;
            ASSERT_EQ (std::bit_cast<uint32_t> (r), std::bit_cast<uint32_t> (rm)) << "output sample " << n;
            countsSeen |= uint64_t { 1 } << soundingVoices (engines.model->motherboard);
        }
        for (int count : { 1, 3, 4, 7, 8, 15, 16, 17, 24, 31, 32 })
            EXPECT_NE (countsSeen & (uint64_t { 1 } << count), 0u) << count << " voices never sounded";
    }
}

// The bank alone, given its sounding lists by hand: a list that keeps its count but changes at one
// place (one voice for another, or two neighbours swapped, out of the pool's order) must move the
// lanes with it. Each listed voice must give exactly what it gives alone, and the silent ones be
// flagged where they are listed. Counts that fill packs of every width, some voices released.
TEST_P (VoiceBankEquivalence, ListsOfOneCountChangingAtAnyPlace)
{
    constexpr int voiceCount = Motherboard::maxVoices;
    EnginePair engines;
    engines.both ([] (SynthEngine& e) {
        prepareDefaultEngine (e);
        e.applyParameter (EngineParam::VoiceCount, 1.0f); // all voices
        e.applyParameter (EngineParam::Release, 0.0f);    // the shortest amp release
        for (int i = 0; i < voiceCount; ++i)
            e.motherboard.startNote (30 + 2 * i, 0.4f + 0.018f * static_cast<float> (i));
        for (int i = 0; i < voiceCount; i += 5)
            e.motherboard.setNoteOff (30 + 2 * i);
    });
    auto& bank = engines.tested->motherboard.voiceBank;
    const VoiceControls controls = engines.tested->motherboard.voiceControls;
    VornVoice* model = engines.model->motherboard.voicePool;

    bool sawSilent = false;
    int sample = 0;
    for (int count : { 4, 8, 12, 16, 24, 32 })
    {
        SCOPED_TRACE (::testing::Message() << count << " voices listed");
        std::vector<int> list (static_cast<size_t> (count));
        for (int k = 0; k < count; ++k)
            list[(size_t) k] = (k * 7 + count) % voiceCount; // all different: 7 is prime to 32
        for (int change = 0; change < 2 * count; ++change)
        {
            const auto p = static_cast<size_t> (change % count);
            if (change < count && count < voiceCount)
            {
                int other = list[p];
                while (std::find (list.begin(), list.end(), other) != list.end())
                    other = (other + 1) % voiceCount;
                list[p] = other;
            }
            else
            {
                std::swap (list[p], list[(p + 1) % (size_t) count]);
            }

            for (int n = 0; n < 12; ++n, ++sample)
            {
                const float lfo = 0.5f - static_cast<float> (sample % 37) / 36.0f;
                const float vibrato = 0.01f * static_cast<float> (sample % 5);
                float out[voiceCount];
                const uint32_t silent = bank.render (lfo, vibrato, controls, list.data(), count, out);
                for (int k = 0; k < count; ++k)
                {
                    auto& voice = model[list[(size_t) k]];
                    voice.mtsLinkPtr = nullptr;
                    voice.lfoIn = lfo;
                    voice.vibratoIn = vibrato;
                    const float y = voice.ProcessSample();
                    ASSERT_EQ (std::bit_cast<uint32_t> (out[k]), std::bit_cast<uint32_t> (y))
                        << "voice " << list[(size_t) k] << " at place " << k << ", sample " << sample;
                    const bool silentAlone = voice.ampEnv.state == EnvelopeState::Silent;
                    ASSERT_EQ ((silent >> k) & 1u, silentAlone ? 1u : 0u)
                        << "voice " << list[(size_t) k] << " at place " << k << ", sample " << sample;
                    sawSilent |= silentAlone;
                }
            }
        }
    }
    EXPECT_TRUE (sawSilent);
}

INSTANTIATE_TEST_SUITE_P (Lanes, VoiceBankEquivalence, laneLevels(), laneLevelName);
} // namespace
