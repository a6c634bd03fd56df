/*
 * Exercises a SynthEngine prepared with its defaults, sample by sample, reading motherboard and
 * voice fields directly. The tests cover these areas: smoothed controls written into voice slots
 * beyond the voice count, economy skipping of silent voices, pan slots, the voice count limit, and
 * sample-rate switches with the fields that depend on them. They also cover vibrato gating, the
 * lazily created tuning client, and a block render that must match per-sample rendering bit for
 * bit. Each case builds a fresh engine, so no state carries between cases. Most cases settle the
 * smoothers before starting notes, so that ramps do not colour the result.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "Engine/oscillators/BlepTables.h"
#include "Engine/tuning/MTSClient.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
// The rate defaults to 44100; the rate-switch test passes 48000 instead.
std::unique_ptr<SynthEngine> makeEngine (float rate = 44100.0f)
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine, rate);
    return engine;
}

// Output is discarded; this only advances the engine's state.
void render (SynthEngine& engine, int samples)
{
    for (int i = 0; i < samples; ++i)
        renderOne (engine);
}
} // namespace

TEST (EngineLoop, SmoothersStartAtZeroAndReachEveryVoice)
{
    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    EXPECT_EQ (mb.outputVolume, 0.0f);

    engine->pitchBendSmoother.target = -1.0f;
    engine->updateSmoothers();

    // One update moves each smoother from zero by 0.003 of its target, scaled by the rate over
    // 44000. For a volume target of 0.15 that is 0.15 × 0.003 × 1.00227 ≈ 0.000451.
    const float factor = 44100.0f / 44000.0f;
    EXPECT_FLOAT_EQ (mb.outputVolume, 0.15f * 0.003f * factor);

    // Voices above the count (8) are written too.
    for (int i : { 0, 7, 8, 31 })
    {
        const auto& v = mb.voicePool[i];
        EXPECT_FLOAT_EQ (v.cutoff, 120.0f * 0.003f * factor) << i;
        EXPECT_FLOAT_EQ (v.pitchBend, -0.003f * factor) << i;
        EXPECT_FLOAT_EQ (v.filter.damping2Pole, 1.0f) << i; // resonance target 0
        EXPECT_NEAR (v.filter.feedback4Pole, 0.0f, 1.0e-9f) << i; // target ~3e-9, not 0
    }

    engine->modWheelSmoother.target = 1.0f;
    // Setting current and target together makes resonance jump to 0.5 at once: damping becomes 1 −
    // 0.5 and feedback 3.5 × 0.5 = 1.75.
    engine->resonanceSmoother.current = 0.5f;
    engine->resonanceSmoother.target = 0.5f;
    engine->updateSmoothers();
    // Only positive is checked, because the wheel has moved just one step towards 1.
    EXPECT_GT (mb.vibratoAmount, 0.0f);
    EXPECT_FLOAT_EQ (mb.voicePool[31].filter.damping2Pole, 0.5f);
    EXPECT_FLOAT_EQ (mb.voicePool[31].filter.feedback4Pole, 1.75f);
}

TEST (EngineLoop, EconomyModeSkipsSilentVoicesOnly)
{
    for (bool economy : { true, false })
    {
        SCOPED_TRACE (economy ? "economy on" : "economy off");
        auto engine = makeEngine();
        auto& mb = engine->motherboard;
        mb.economyMode = economy;
        settleSmoothers (*engine);

        auto& played = mb.voicePool[1];
        auto& idle = mb.voicePool[2];
        mb.startNote (60, 1.0f);
        render (*engine, 500);
        mb.setNoteOff (60);
        render (*engine, 4000); // 8 ms release, well past silence
        ASSERT_EQ (played.ampEnv.state, EnvelopeState::Silent);

        // The voice bank holds the sounding voices' oscillators; settled, the voices are current.
        mb.voiceBank.settle();
        // The phases are read after settling, so any change comes only from the next 10 samples.
        const float idlePhase = idle.oscillators.phase1;
        const float playedPhase = played.oscillators.phase1;
        render (*engine, 10);
        mb.voiceBank.settle();

        // A released, silent voice keeps processing only when economy is off.
        EXPECT_EQ (played.processing, ! economy);
        EXPECT_EQ (idle.processing, false); // never played: stays false either way
        EXPECT_EQ (idle.oscillators.phase1 != idlePhase, ! economy);
        EXPECT_EQ (played.oscillators.phase1 != playedPhase, ! economy);
    }
}

TEST (EngineLoop, PanSlotsSendVoicesLinearlyAndRepeatEveryEightVoices)
{
    struct Case { int voiceIndex; float pan; bool oversample; };
    const Case cases[] = {
        { 1, 0.0f, false }, { 1, 1.0f, false }, { 1, 0.5f, false }, { 9, 0.0f, false },
        { 17, 1.0f, true }, { 0, 0.0f, true },  { 31, 0.25f, false },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        auto& mb = engine->motherboard;
        mb.setVoiceCount (32);
        mb.SetOversample (c.oversample);
        settleSmoothers (*engine);
        render (*engine, 10); // the pans move after the engine has rendered with others
        for (int slot = 0; slot < 8; ++slot)
            mb.setPan (slot, 1.0f - c.pan); // every other slot elsewhere: a wrong slot shows at once
        // The slot is voiceIndex mod 8: voices 1 and 9 share slot 1, 17 uses slot 1 and 31 uses
        // slot 7.
        mb.setPan (c.voiceIndex % 8, c.pan);

        // Called on the pool voice directly, bypassing note allocation; checkAllVoices is then
        // needed for the loop to see it.
        mb.voicePool[c.voiceIndex].noteOn (60, 1.0f);
        mb.checkAllVoices(); // woken past the note methods
        double left = 0.0, right = 0.0;
        for (int i = 0; i < 2000; ++i)
        {
            // Absolute values are summed, so a channel reads exactly 0 only if every one of its
            // samples was 0.
            const auto [l, r] = renderOne (*engine);
            left += std::abs (l);
            right += std::abs (r);
        }

        SCOPED_TRACE (c.voiceIndex);
        ASSERT_GT (left + right, 1.0);
        if (c.pan == 0.0f)
        {
            // Pan 0 must send nothing at all to the right.
            EXPECT_EQ (right, 0.0);
        }
        else if (c.pan == 1.0f)
        {
            EXPECT_EQ (left, 0.0);
        }
        else
        {
            // The split is linear: with pan 0.25, the right channel carries a quarter of the
            // summed magnitude.
            EXPECT_NEAR (right / (left + right), c.pan, 1.0e-5);
        }
    }
}

TEST (EngineLoop, OnlyVoicesBelowTheCountAreRendered)
{
    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    mb.setVoiceCount (1);
    settleSmoothers (*engine);

    mb.voicePool[5].noteOn (60, 1.0f); // not through the pool: a voice above the count
    // A phase left unchanged shows that voice 5 was not stepped at all, not merely silent.
    const float phase = mb.voicePool[5].oscillators.phase1;
    EXPECT_EQ (renderPeak (*engine, 500), 0.0f);
    EXPECT_EQ (mb.voicePool[5].oscillators.phase1, phase);

    mb.startNote (60, 1.0f);
    // With a count of 1, the note goes to voice 0.
    EXPECT_TRUE (mb.voicePool[0].active);
    EXPECT_GT (renderPeak (*engine, 500), 0.0f);
}

TEST (EngineLoop, RateSwitchSetsEveryRateFieldAndKeepsTheLfoSpeed)
{
    constexpr float host = 48000.0f;
    for (bool twice : { false, true })
    {
        SCOPED_TRACE (twice ? "2x" : "1x");
        auto engine = makeEngine (host);
        auto& mb = engine->motherboard;
        // The warm switch selects twice the host rate here, so r is 96000 when it is on.
        engine->applyParameter (EngineParam::Filter_Warm, twice ? 1.0f : 0.0f);
        engine->applyParameter (EngineParam::LfoFrequency, 0.5f); // LFO at 50/12 Hz
        const float r = twice ? 2.0f * host : host;

        for (int i : { 0, 31 })
        {
            const auto& v = mb.voicePool[i];
            EXPECT_EQ (v.sampleRate, r);
            EXPECT_EQ (v.sampleRateInv, 1.0f / r);
            EXPECT_EQ (v.oscillators.sampleRateInv, 1.0f / r);
            EXPECT_EQ (v.ampEnv.sampleRate, r);
            EXPECT_EQ (v.filterEnv.sampleRate, r);
            EXPECT_EQ (v.filter.sampleRate, r);
            EXPECT_EQ (v.filter.sampleRateInv, 1.0f / r);
            // At r = 48000 this is 0.0220455 × √0.916667 ≈ 0.021107; at 96000 it is about
            // 0.014925.
            EXPECT_FLOAT_EQ (v.filter.res4Corr, 970.0f / 44000.0f * std::sqrt (44000.0f / r));
            EXPECT_FLOAT_EQ (v.filter.res4CorrInv * v.filter.res4Corr, 1.0f);
            // The brightness corner is min(r/2 − 10, 26000): 23990 Hz at 48000 and 26000 Hz at
            // 96000.
            EXPECT_FLOAT_EQ (v.brightnessCoef, std::tan (std::min (0.5f * r - 10.0f, 26000.0f) * 3.1415927f / r));
            // At 2x the oscillators must use the d2 step and ramp tables.
            EXPECT_EQ (v.oscillators.saw2.stepTable, twice ? blepd2 : blep);
            EXPECT_EQ (v.oscillators.tri1.rampTable, twice ? blampd2 : blamp);
        }
        EXPECT_EQ (mb.modLfo.sampleRate, r);
        EXPECT_EQ (mb.vibratoLfo.sampleRateInv, 1.0f / r);

        // 0.1 s of output: the LFO has run 5/12 of a cycle either way.
        mb.modLfo.phase = -3.1415927f;
        // The phase is reset to −π just before, so the expected end is independent of earlier
        // rendering; 2e-3 allows for accumulated float error over 4800 or 9600 steps.
        render (*engine, 4800);
        EXPECT_NEAR (mb.modLfo.phase, -3.1415927f + 2.0f * 3.1415927f * 5.0f / 12.0f, 2.0e-3f);
    }
}

TEST (EngineLoop, RateChangesKeepNotesEnvelopesLfoAndDecimators)
{
    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    settleSmoothers (*engine);
    mb.startNote (60, 1.0f);
    render (*engine, 300);

    const auto stateBefore = mb.voicePool[1].ampEnv.state;
    const float lfoPhase = mb.modLfo.phase;
    float decimator[17];
    // A snapshot is taken before the rate change, which must leave the decimator's state exactly
    // as it was.
    std::copy (std::begin (mb.decimatorLeft.state), std::end (mb.decimatorLeft.state), decimator);

    engine->setSampleRate (96000.0f);
    EXPECT_TRUE (mb.voicePool[1].active);
    EXPECT_EQ (mb.voicePool[1].noteNumber, 60);
    EXPECT_EQ (mb.voicePool[1].ampEnv.state, stateBefore);
    EXPECT_EQ (mb.modLfo.phase, lfoPhase);
    EXPECT_TRUE (std::equal (std::begin (decimator), std::end (decimator), mb.decimatorLeft.state));
    EXPECT_EQ (mb.voicePool[1].sampleRate, 192000.0f); // still 2x
    // The volume smoother's factor becomes 96000 / 44000 ≈ 2.1818, from the host rate rather than
    // the 192000 voice rate.
    EXPECT_FLOAT_EQ (engine->volumeSmoother.rateFactor, 96000.0f / 44000.0f);
}

TEST (EngineLoop, DecimatorsResumeWhereTheyStoppedWhenTwoTimesComesBack)
{
    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    settleSmoothers (*engine);
    mb.startNote (60, 1.0f);
    render (*engine, 300);

    float left[17], right[17];
    std::copy (std::begin (mb.decimatorLeft.state), std::end (mb.decimatorLeft.state), left);
    std::copy (std::begin (mb.decimatorRight.state), std::end (mb.decimatorRight.state), right);

    // The 300 samples at 1x must leave both decimators untouched, so that 2x resumes exactly from
    // the snapshot.
    engine->applyParameter (EngineParam::Filter_Warm, 0.0f);
    render (*engine, 300);
    engine->applyParameter (EngineParam::Filter_Warm, 1.0f);

    EXPECT_TRUE (std::equal (std::begin (left), std::end (left), mb.decimatorLeft.state));
    EXPECT_TRUE (std::equal (std::begin (right), std::end (right), mb.decimatorRight.state));
}

TEST (EngineLoop, VibratoFollowsTheModWheelAndItsSwitch)
{
    struct Case { float wheel; float rate; bool moves; bool exactlyZero; };
    const Case cases[] = {
        { 0.0f, 0.6f, false, false }, // wheel down: only the smoother's 1e-18 floor
        { 1.0f, 0.6f, true, false },
        { 1.0f, 0.05f, true, false }, // the float 0.05 is just above 0.05
        { 1.0f, 0.049f, false, true }, // switched off
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        auto& mb = engine->motherboard;
        engine->applyParameter (EngineParam::VibratoRate, c.rate);
        engine->modWheelSmoother.target = c.wheel;
        settleSmoothers (*engine);
        mb.startNote (60, 1.0f);

        float peak = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            renderOne (*engine);
            // Voice 1 is the one startNote took here; a peak above 0.5 separates real vibrato from
            // the smoother's floor.
            peak = std::max (peak, std::abs (mb.voicePool[1].vibratoIn));
        }
        EXPECT_EQ (peak > 0.5f, c.moves) << c.wheel << " " << c.rate << " peak " << peak;
        if (c.exactlyZero)
        {
            // Below a rate of 0.05 the vibrato is switched off, so not even the floor reaches the
            // voice.
            EXPECT_EQ (peak, 0.0f);
        }
    }
}

TEST (EngineLoop, TuningClientIsCreatedOnceOnTheFirstSample)
{
    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    // Before any sample there is no client, and noMaster reads 1.
    EXPECT_EQ (mb.mtsLink.client, nullptr);
    EXPECT_EQ (mb.mtsLink.noMaster, 1);

    renderOne (*engine);
    auto* client = mb.mtsLink.client;
    ASSERT_NE (client, nullptr);
    // After the first sample, noMaster mirrors whether the new client has a master.
    EXPECT_EQ (mb.mtsLink.noMaster, client->hasMaster() ? 0 : 1);
    EXPECT_EQ (mb.voicePool[0].mtsLinkPtr, &mb.mtsLink);

    render (*engine, 100);
    // The same pointer after 100 more samples shows that the client was not created again.
    EXPECT_EQ (mb.mtsLink.client, client);
}

// The block loop against the per-sample calls it stands for, bit for bit: stereo, one channel
// (the mean) and none, over notes that start, a pitch bend and pans that move, at 2x and 1x.
TEST (EngineLoop, BlockRenderIsThePerSampleLoop)
{
    const auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };
    for (const bool twice : { true, false })
    {
        // Two engines are seeded and prepared identically, so any difference comes from the render
        // path alone.
        auto stepped = std::make_unique<SynthEngine>();
        auto block = std::make_unique<SynthEngine>();
        for (auto* e : { stepped.get(), block.get() })
        {
            seedVoices (*e, 77);
            prepareDefaultEngine (*e);
            e->applyParameter (EngineParam::Filter_Warm, twice ? 1.0f : 0.0f);
            e->applyParameter (EngineParam::LfoSineWave, 1.0f); // the modulation LFO's sine, heard on pitch
            e->applyParameter (EngineParam::LfoFrequency, 0.5f);
            e->applyParameter (EngineParam::LfoAmount1, 0.3f);
            e->applyParameter (EngineParam::LfoOsc1, 1.0f);
        }

        float left[300], right[300], mono[100];
        for (int round = 0; round < 3; ++round)
        {
            for (auto* e : { stepped.get(), block.get() })
            {
                // Both engines get the same note, bend and pan each round, and each round moves
                // the next pan parameter.
                e->motherboard.startNote (48 + 7 * round, 0.8f);
                e->pitchBendSmoother.target = 0.3f * static_cast<float> (round) - 0.4f;
                e->applyParameter (EngineParam::Pan1 + round, 0.1f);
            }
            // The stepped engine must then run the same 300 samples one at a time for the
            // comparison.
            block->render (left, right, 300);
            for (int i = 0; i < 300; ++i)
            {
                const auto [l, r] = renderOne (*stepped);
                ASSERT_EQ (bits (left[i]), bits (l)) << "round " << round << " sample " << i;
                ASSERT_EQ (bits (right[i]), bits (r)) << "round " << round << " sample " << i;
            }

            // With right null, the block writes the mean of the two channels into the left buffer.
            block->render (mono, nullptr, 100);
            for (int i = 0; i < 100; ++i)
            {
                const auto [l, r] = renderOne (*stepped);
                ASSERT_EQ (bits (mono[i]), bits (0.5f * (l + r))) << "round " << round << " sample " << i;
            }

            block->render (nullptr, nullptr, 50); // rendered, nowhere written
            // The stepped engine still advances 50 samples to stay in step with the block engine.
            for (int i = 0; i < 50; ++i)
                renderOne (*stepped);
        }
        EXPECT_NE (left[299], 0.0f); // sounding, so the comparison means something
    }
}

// Each smoothed control moving while the others rest reaches every voice (the voices are written
// only where a value moved).
TEST (EngineLoop, EachControlAloneReachesEveryVoice)
{
    // The case holds a pointer to a smoother member, so one loop can move each control in turn.
    struct Case
    {
        const char* what;
        ParamSmoother SynthEngine::*smoother;
        float target;
    };
    const Case cases[] = {
        { "cutoff", &SynthEngine::cutoffSmoother, 30.0f },
        { "pitch bend", &SynthEngine::pitchBendSmoother, 0.5f },
        { "resonance", &SynthEngine::resonanceSmoother, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto engine = makeEngine();
        auto& mb = engine->motherboard;
        for (auto* s : { &engine->cutoffSmoother, &engine->pitchBendSmoother, &engine->resonanceSmoother })
            s->current = s->target = 0.25f; // at rest: + 1e-18 leaves 0.25 as it is
        // Two updates at rest bring every voice to 0.25, so the next update differs only in the
        // chosen control.
        engine->updateSmoothers();
        engine->updateSmoothers();

        auto& moving = engine.get()->*c.smoother;
        // Current and target are set together, so only this control moves, and it moves in one
        // jump.
        moving.current = moving.target = c.target;
        engine->updateSmoothers();

        // Only the moving control's expectation takes its target; the other two stay at 0.25.
        const float cutoff = c.smoother == &SynthEngine::cutoffSmoother ? c.target : 0.25f;
        const float bend = c.smoother == &SynthEngine::pitchBendSmoother ? c.target : 0.25f;
        const float resonance = c.smoother == &SynthEngine::resonanceSmoother ? c.target : 0.25f;
        for (int i : { 0, 13, 31 })
        {
            const auto& v = mb.voicePool[i];
            EXPECT_EQ (v.cutoff, cutoff) << i;
            EXPECT_EQ (v.pitchBend, bend) << i;
            // Damping is 1 − resonance and feedback is 3.5 × resonance; at rest, 0.25 gives 0.75
            // and 0.875.
            EXPECT_EQ (v.filter.damping2Pole, 1.0f - resonance) << i;
            EXPECT_EQ (v.filter.feedback4Pole, 3.5f * resonance) << i;
        }
    }
}
