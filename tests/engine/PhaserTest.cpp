#include <gtest/gtest.h>

#include "Effects/TamoPhaser.h"
#include "StereoBlock.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float rate44k = 44100.0f;

TamoPhaser::RawParameters params (float mix, float depth, float feedback, float rate, float stages, bool analog)
{
    return { mix, depth, feedback, rate, stages, analog ? 1.0f : 0.0f };
}

// Holds the LFO at the value v on both channels: rate 0 stops it, full amplitudes remove the
// random start depth.
void holdLfoAt (TamoPhaser& phaser, float v)
{
    const float phase = std::acos (2.0f * v - 1.0f) / (2.0f * 3.14159265f);
    phaser.lfo.phaseLeft = phaser.lfo.phaseRight = phase;
    phaser.lfo.ampPrevLeft = phaser.lfo.ampNextLeft = 1.0f;
    phaser.lfo.ampPrevRight = phaser.lfo.ampNextRight = 1.0f;
}

std::vector<float> render (TamoPhaser& phaser, StereoBlock block, const TamoPhaser::RawParameters& raw)
{
    phaser.processBlock (block, raw);
    return block.left;
}
} // namespace

TEST (PhaserLfo, RateByteMapsToStepPerCall)
{
    struct Case
    {
        std::uint8_t rateByte;
        float sampleRate;
        float expectedStep;
    };
    const Case cases[] = {
        { 0, 44100.0f, 0.0f },
        { 40, 44100.0f, 0.2362f / 44100.0f },
        { 127, 44100.0f, 30.69f / 44100.0f },
        { 127, 96000.0f, 30.69f / 96000.0f },
        { 127, 40.0f, 0.5f }, // a step never exceeds half a cycle
    };

    for (const auto& c : cases)
    {
        TamoPhaserLFO lfo;
        lfo.rateByte = c.rateByte;
        lfo.sampleRate = c.sampleRate;
        lfo.update();
        EXPECT_NEAR (lfo.phaseStep, c.expectedStep, c.expectedStep * 2e-4f) << int (c.rateByte) << " @ " << c.sampleRate;
    }
}

TEST (PhaserLfo, RandomStartDepthsGiveWayToFullIdenticalSweeps)
{
    TamoPhaserLFO lfo;
    lfo.rateByte = 127;
    lfo.sampleRate = 306.9f; // one tenth of a cycle per call
    lfo.update();

    std::vector<float> left, right;
    for (int call = 0; call < 60; ++call)
    {
        float l = 0.0f, r = 0.0f;
        lfo.effectlfoout (&l, &r, 0.0f);
        left.push_back (l);
        right.push_back (r);
        EXPECT_GE (l, 0.0f);
        EXPECT_LE (l, 1.0f);
    }

    // The first cycle of each channel runs with its own random amplitude.
    bool firstCyclesDiffer = false;
    for (int call = 0; call < 10; ++call)
        firstCyclesDiffer |= left[(std::size_t) call] != right[(std::size_t) call];
    EXPECT_TRUE (firstCyclesDiffer);

    // From the third cycle on both channels sweep the full range in step.
    float lowest = 1.0f, highest = 0.0f;
    for (std::size_t call = 25; call < left.size(); ++call)
    {
        EXPECT_EQ (left[call], right[call]) << call;
        lowest = std::min (lowest, left[call]);
        highest = std::max (highest, left[call]);
    }
    EXPECT_NEAR (lowest, 0.0f, 0.03f);
    EXPECT_NEAR (highest, 1.0f, 0.03f);
}

TEST (Phaser, RawParametersMapToSettings)
{
    struct Case
    {
        TamoPhaser::RawParameters raw;
        float mix, depth, feedback;
        int rateByte, stages;
        bool analog;
    };
    const Case cases[] = {
        { params (0.0011f, 0.866f, 0.5f, 0.283f, 3.0f, false), 0.0011f, 0.866f, 0.0f, 35, 3, false },
        { params (1.0f, 1.5f, 0.05f, 0.0f, 0.9f, false), 1.0f, 1.0f, -0.9f, 0, 1, false },
        { params (0.5f, -0.2f, 0.95f, 1.0f, 12.9f, true), 0.5f, 0.0f, 0.9f, 127, 12, true },
        { { 0.5f, 0.5f, 0.5f, 0.5f, 6.0f, 0.5f }, 0.5f, 0.5f, 0.0f, 63, 6, false }, // 0.5 is not analog
        { { 0.5f, 0.5f, 0.5f, 0.5f, 6.0f, 0.51f }, 0.5f, 0.5f, 0.0f, 63, 6, true },
    };

    for (const auto& c : cases)
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        StereoBlock block (16);
        phaser.processBlock (block, c.raw);
        EXPECT_FLOAT_EQ (phaser.mix, c.mix);
        EXPECT_FLOAT_EQ (phaser.depth, c.depth);
        EXPECT_NEAR (phaser.feedback, c.feedback, 1e-6f);
        EXPECT_EQ (phaser.lfo.rateByte, c.rateByte);
        EXPECT_EQ (phaser.stages, c.stages);
        EXPECT_EQ (phaser.analog, c.analog);
    }
}

TEST (Phaser, MixAtOrBelowThresholdLeavesBlockAndLfoAlone)
{
    const float bypassMixes[] = { 0.001f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() };
    for (float mix : bypassMixes)
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        const float phase = phaser.lfo.phaseLeft;
        const int stagesBefore = phaser.stages;

        const auto input = StereoBlock::noise (256, 1);
        auto block = input;
        phaser.processBlock (block, params (mix, 1.0f, 0.9f, 1.0f, 9.0f, true));

        EXPECT_EQ (block.left, input.left) << mix;
        EXPECT_EQ (block.right, input.right) << mix;
        EXPECT_EQ (phaser.lfo.phaseLeft, phase);
        EXPECT_EQ (phaser.stages, stagesBefore); // no parameter was applied
    }

    TamoPhaser phaser;
    phaser.prepare (rate44k, 256);
    const auto input = StereoBlock::noise (256, 1);
    auto block = input;
    phaser.processBlock (block, params (0.0011f, 1.0f, 0.5f, 1.0f, 4.0f, false));
    EXPECT_NE (block.left, input.left);
    EXPECT_GT (phaser.lfo.phaseLeft, 0.0f);
}

TEST (Phaser, BypassedBlocksFreezeAllStateUntilTheMixReturns)
{
    for (bool analog : { false, true })
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 128);
        const auto on = params (0.7f, 0.8f, 0.8f, 1.0f, 5.0f, analog);
        const auto off = params (0.0f, 0.1f, 0.1f, 0.1f, 2.0f, ! analog);

        for (unsigned seed = 1; seed <= 3; ++seed)
            render (phaser, StereoBlock::noise (128, seed), on);

        // The first bypassed block still fades the wet share out, ending on the dry signal.
        const auto fadeInput = StereoBlock::noise (128, 9);
        const auto fade = render (phaser, fadeInput, off);
        EXPECT_NE (fade, fadeInput.left);
        EXPECT_NEAR (fade.back(), fadeInput.left.back(), 1e-6f);
        TamoPhaser reference = phaser;

        for (unsigned seed = 10; seed <= 14; ++seed)
        {
            const auto input = StereoBlock::noise (128, seed);
            EXPECT_EQ (render (phaser, input, off), input.left);
        }
        for (unsigned seed = 4; seed <= 6; ++seed)
        {
            const auto input = StereoBlock::noise (128, seed);
            EXPECT_EQ (render (phaser, input, on), render (reference, input, on)) << "analog " << analog;
        }
    }
}

TEST (Phaser, StageChangeStartsFromClearedState)
{
    for (bool analog : { false, true })
    {
        const auto four = params (1.0f, 0.7f, 0.9f, 0.6f, 4.0f, analog);
        const auto three = params (1.0f, 0.7f, 0.9f, 0.6f, 3.0f, analog);

        TamoPhaser used;
        used.prepare (rate44k, 256);
        for (unsigned seed = 1; seed <= 4; ++seed)
            render (used, StereoBlock::noise (256, seed), four);
        TamoPhaser unchanged = used;

        // A fresh phaser at the same LFO position has nothing in its filters and its gains at 0.
        TamoPhaser fresh;
        fresh.prepare (rate44k, 256);
        fresh.lfo = used.lfo;
        TamoPhaser freshFour = fresh;

        const auto input = StereoBlock::noise (256, 9);
        EXPECT_EQ (render (used, input, three), render (fresh, input, three)) << "analog " << analog;
        // Without a change the state carries on.
        EXPECT_NE (render (unchanged, input, four), render (freshFour, input, four)) << "analog " << analog;
    }
}

TEST (Phaser, WithoutFeedbackTheChainIsAllPass)
{
    // A settled, unmodulated chain keeps the energy of an impulse, whatever the stage count.
    struct Case
    {
        bool analog;
        float stages;
    };
    for (const auto& c : { Case { false, 1.0f }, Case { false, 12.0f }, Case { true, 1.0f }, Case { true, 3.0f },
                           Case { true, 12.0f } })
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        const auto raw = params (1.0f, 0.5f, 0.5f, 0.0f, c.stages, c.analog);
        render (phaser, StereoBlock (256), raw); // the coefficient ramps to its target
        render (phaser, StereoBlock (256), raw);

        StereoBlock impulse (16384);
        impulse.left[0] = 1.0f;
        const auto response = render (phaser, impulse, raw);
        EXPECT_NEAR (energy (response), 1.0, 1e-3) << "analog " << c.analog << " stages " << c.stages;
        EXPECT_LT (std::abs (response[0]), 0.99f); // really filtered, not passed through
    }
}

TEST (Phaser, FeedbackReachesTheChainExceptInASingleAnalogStage)
{
    struct Case
    {
        bool analog;
        float stages;
        bool feedbackAudible;
    };
    for (const auto& c : { Case { true, 1.0f, false }, Case { true, 2.0f, true }, Case { false, 1.0f, true } })
    {
        TamoPhaser a, b;
        for (auto* phaser : { &a, &b })
            phaser->prepare (rate44k, 256);
        b.lfo = a.lfo;

        const auto input = StereoBlock::noise (1024, 5);
        const auto low = render (a, input, params (1.0f, 0.5f, 0.05f, 0.3f, c.stages, c.analog));
        const auto high = render (b, input, params (1.0f, 0.5f, 0.95f, 0.3f, c.stages, c.analog));
        EXPECT_EQ (low != high, c.feedbackAudible) << "analog " << c.analog << " stages " << c.stages;
    }
}

TEST (Phaser, NotchRisesWithTheLfoValue)
{
    // Half wet, one notch: digital 1 stage (two sections) or analog 2 stages.
    for (bool analog : { false, true })
    {
        const auto raw = params (0.5f, 1.0f, 0.5f, 0.0f, analog ? 2.0f : 1.0f, analog);
        double previousNotch = 0.0;

        for (float v : { 0.2f, 0.5f, 0.8f })
        {
            TamoPhaser settled;
            settled.prepare (rate44k, 256);
            holdLfoAt (settled, v);
            render (settled, StereoBlock (256), raw);
            render (settled, StereoBlock (256), raw);

            double notch = 0.0, quietest = 1e9;
            for (double frequency = 40.0; frequency < 18000.0; frequency *= 1.05)
            {
                TamoPhaser phaser = settled;
                const auto out = render (phaser, StereoBlock::sine (4096, frequency, rate44k), raw);
                const double level = energy (out, 2048);
                if (level < quietest)
                {
                    quietest = level;
                    notch = frequency;
                }
            }

            EXPECT_GT (notch, previousNotch * 1.1) << "analog " << analog << " v " << v;
            EXPECT_LT (quietest, 0.01 * energy (StereoBlock::sine (4096, notch, rate44k).left, 2048));
            previousNotch = notch;
        }
    }
}

TEST (Phaser, LfoMovesOneStepPerSampleWhateverTheBlockLength)
{
    constexpr double cyclesPerSample = 30.69 / 44100.0; // rate byte 127
    for (int length : { 0, 1, 31, 32, 33, 512, 4096 })
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        holdLfoAt (phaser, 0.5f);
        const double before = phaser.lfo.phaseLeft;

        StereoBlock block (length);
        phaser.processBlock (block, params (1.0f, 0.0f, 0.5f, 1.0f, 4.0f, false));
        const double moved = before + length * cyclesPerSample;
        EXPECT_NEAR (phaser.lfo.phaseLeft, moved - std::floor (moved), 2e-5) << length;

        // Depth 0: the digital coefficient is 1 - 0.157 once a block has run; an empty one moves nothing.
        const float expectedGain = length > 0 ? 0.843f : 0.0f;
        EXPECT_FLOAT_EQ (phaser.gain[0], expectedGain) << length;
        EXPECT_FLOAT_EQ (phaser.gain[1], expectedGain) << length;
    }
}

TEST (Phaser, MonoBufferIsUntouchedButTakesTheParameters)
{
    TamoPhaser phaser;
    phaser.prepare (rate44k, 256);
    render (phaser, StereoBlock::noise (256, 2), params (1.0f, 0.5f, 0.8f, 0.5f, 4.0f, false));
    const float phase = phaser.lfo.phaseLeft;

    auto mono = StereoBlock::noise (256, 3);
    const auto untouched = mono.left;
    phaser.processBlock (mono.getArrayOfWritePointers(), 1, 256, params (1.0f, 0.5f, 0.8f, 0.5f, 7.0f, false));

    EXPECT_EQ (mono.left, untouched);
    EXPECT_EQ (phaser.lfo.phaseLeft, phase);
    EXPECT_EQ (phaser.stages, 7);
    EXPECT_EQ (phaser.feedbackState[0], 0.0f); // the stage change cleared the state
    EXPECT_EQ (phaser.gain[0], 0.0f);
}

TEST (Phaser, NonFiniteInputDoesNotPoisonLaterBlocks)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (bool analog : { false, true })
    {
        for (float poison : poisons)
        {
            TamoPhaser phaser;
            phaser.prepare (rate44k, 256);
            const auto raw = params (0.8f, 0.7f, 0.9f, 0.5f, 6.0f, analog);
            render (phaser, StereoBlock::noise (256, 1), raw);

            auto poisoned = StereoBlock::noise (256, 2);
            poisoned.left[100] = poison;
            render (phaser, poisoned, raw);

            for (unsigned seed = 3; seed < 6; ++seed)
            {
                auto block = StereoBlock::noise (256, seed);
                const auto input = block;
                phaser.processBlock (block, raw);
                for (std::size_t i = 0; i < block.left.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (block.left[i]) && std::isfinite (block.right[i]))
                        << "analog " << analog << " poison " << poison << " seed " << seed << " sample " << i;
                }
                EXPECT_NE (block.left, input.left); // still phasing
            }
        }
    }
}

TEST (Phaser, AnalogShortcutMatchesTheFullStageModel)
{
    // An offset weight too small to move a float away from 1 takes the per-stage model with the
    // same numbers as the shortcut for inert offsets and distortion.
    for (float stages : { 1.0f, 2.0f, 5.0f, 12.0f })
    {
        TamoPhaser shortcut, full;
        for (auto* phaser : { &shortcut, &full })
            phaser->prepare (rate44k, 256);
        full.lfo = shortcut.lfo;
        full.offsetAmount = 1e-30f;

        const auto raw = params (0.8f, 0.9f, 0.85f, 0.7f, stages, true);
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            const auto input = StereoBlock::noise (256, seed);
            EXPECT_EQ (render (shortcut, input, raw), render (full, input, raw)) << stages;
        }
    }
}
