#include <gtest/gtest.h>

#include "Effects/TamoPhaser.h"
#include "StereoBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// Full LFO amplitudes on both channels from the start, instead of the random first two cycles.
void fullAmplitudes (TamoPhaser& phaser)
{
    auto& lfo = phaser.lfo;
    lfo.ampPrevLeft = lfo.ampNextLeft = lfo.ampPrevRight = lfo.ampNextRight = 1.0f;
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
    for (int length : { 0, 1, 63, 64, 65, 512, 4096 })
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

namespace
{
// The phaser written out plainly in double, sample by sample, from its description: the LFO is read
// every 64 samples and steps every sample; the digital coefficient blends from the previous reading's
// target towards the new one by (sample in interval) / 64, the analog control value glides so that
// the interval's last sample is on the target; the wet share glides across a block whose mix changed.
// Full LFO amplitudes, centred stereo: both channels share the LFO value.
struct PhaserModel
{
    double sampleRate;
    double lfoPhase;
    int stages = 4;
    bool analog = false;
    double mixUsed = -1.0;
    int countdown = 0;
    double gain[2] {}, from[2] {}, feedbackState[2] {};
    std::vector<double> sections[2], x1[2], y1[2];

    PhaserModel (double rate, double phase) : sampleRate (rate), lfoPhase (phase) { clear(); }

    void clear()
    {
        for (int c = 0; c < 2; ++c)
        {
            gain[c] = feedbackState[c] = 0.0;
            sections[c].assign (24, 0.0);
            x1[c].assign (12, 0.0);
            y1[c].assign (12, 0.0);
        }
        countdown = 0;
    }

    // Settings as the raw parameters give them; every test value lies inside the ranges.
    void block (StereoBlock& io, const TamoPhaser::RawParameters& raw)
    {
        double mix = raw.mix;
        if (raw.mix <= 0.001)
        {
            if (mixUsed <= 0.0)
            {
                mixUsed = 0.0;
                return;
            }
            mix = 0.0; // fading out with the settings of the last block
        }
        else
        {
            depth = raw.depth;
            feedback = 2.0 * (raw.feedback - 0.5);
            rateByte = (int) (raw.rate * 127.0f);
            if ((int) raw.stages != stages)
            {
                stages = (int) raw.stages;
                clear();
            }
            if ((raw.analog > 0.5f) != analog)
            {
                analog = ! analog;
                countdown = 0;
            }
        }

        const double hz = (std::pow (2.0, rateByte / 127.0 * 10.0) - 1.0) * 0.03;
        const double lfoStep = std::min (hz / sampleRate, 0.5);
        const double mixFrom = mixUsed < 0.0 ? mix : mixUsed;
        const int n = (int) io.left.size();
        float* channels[2] = { io.left.data(), io.right.data() };

        for (int i = 0; i < n; ++i)
        {
            if (countdown == 0)
            {
                const double v = (std::cos (2.0 * M_PI * lfoPhase) + 1.0) / 2.0;
                const double curve = (std::exp (2.0 * v) - 1.0) / (M_E * M_E - 1.0);
                const double swept = 1.0 - (1.0 - depth) * 0.157 - depth * 0.843 * curve;
                const double u = std::clamp (v * 0.157 + depth - 0.5, 0.00001, 0.99999);
                const double target = analog ? std::sqrt (1.0 - u) : std::clamp (swept, 0.00001, 0.99999);
                for (int c = 0; c < 2; ++c)
                {
                    from[c] = gain[c];
                    gain[c] = target;
                }
                countdown = 64;
            }
            const int position = 64 - countdown;
            const double wetShare = mixFrom + (mix - mixFrom) * (i + 1) / n;

            for (int c = 0; c < 2; ++c)
            {
                const double dry = channels[c][i];
                double y;
                if (analog)
                    y = analogChain (c, dry, from[c] + (gain[c] - from[c]) * (position + 1) / 64.0);
                else
                    y = digitalChain (c, dry + feedbackState[c],
                                      from[c] + (gain[c] - from[c]) * position / 64.0);
                feedbackState[c] = feedback * y;
                channels[c][i] = (float) ((1.0 - wetShare) * dry + wetShare * y);
            }

            lfoPhase += lfoStep;
            if (lfoPhase > 1.0)
                lfoPhase -= 1.0;
            --countdown;
        }
        mixUsed = mix;
    }

    double digitalChain (int c, double x, double g)
    {
        // 2 x stages sections (z^-1 - g) / (1 - g z^-1).
        for (int k = 0; k < 2 * stages; ++k)
        {
            double& z = sections[c][(std::size_t) k];
            const double w = x + g * z;
            x = z - g * w;
            z = w;
        }
        return x;
    }

    double analogChain (int c, double x, double control)
    {
        // Each stage: a JFET of 625 / (1 + 625/22000 - control) ohms against 50 nF, bilinear.
        const double resistance = 625.0 / (1.0 + 625.0 / 22000.0 - control);
        const double cFs = 2.0 * sampleRate * 5e-8;
        const double a = std::clamp ((cFs * resistance - 1.0) / (cFs * resistance + 1.0), -0.999, 0.999);
        for (int k = 0; k < stages; ++k)
        {
            const auto s = (std::size_t) k;
            const double y = a * (y1[c][s] + x) - x1[c][s];
            x1[c][s] = x;
            y1[c][s] = y;
            x = k == 1 ? y + feedbackState[c] : y;
        }
        return x;
    }

    double depth = 0.5, feedback = 0.0;
    int rateByte = 40;
};

struct GoldenBlock
{
    int length;
    TamoPhaser::RawParameters raw;
};

// Runs the blocks through a fresh phaser and the model from the same LFO phase; the largest
// difference between their outputs on either channel.
double largestDifferenceFromModel (float sampleRate, int preparedBlockSize,
                                   const std::vector<GoldenBlock>& blocks)
{
    constexpr float startPhase = 0.3f;
    TamoPhaser phaser;
    phaser.prepare (sampleRate, preparedBlockSize);
    phaser.lfo.phaseLeft = phaser.lfo.phaseRight = startPhase;
    fullAmplitudes (phaser);
    PhaserModel model (sampleRate, startPhase);

    double largest = 0.0;
    unsigned seed = 1;
    for (const auto& b : blocks)
    {
        auto actual = StereoBlock::noise (b.length, seed++);
        auto expected = actual;
        phaser.processBlock (actual, b.raw);
        model.block (expected, b.raw);
        for (std::size_t i = 0; i < actual.left.size(); ++i)
        {
            largest = std::max (largest, (double) std::abs (actual.left[i] - expected.left[i]));
            largest = std::max (largest, (double) std::abs (actual.right[i] - expected.right[i]));
        }
    }
    return largest;
}
} // namespace

TEST (Phaser, MatchesAPlainModelOfBothPaths)
{
    const auto digital = params (1.0f, 1.0f, 0.8f, 0.85f, 3.0f, false);
    const auto analog = params (1.0f, 0.8f, 0.8f, 0.85f, 4.0f, true);
    const auto fullSweep = params (0.8f, 1.0f, 0.3f, 1.0f, 2.0f, false); // a whole LFO cycle at depth 1
    const auto bypass = params (0.0f, 0.5f, 0.5f, 0.5f, 3.0f, false);
    auto switched = digital; // the same stage count: a switch alone clears nothing
    switched.analog = 1.0f;
    auto analogFast = analog;
    analogFast.rate = 1.0f;
    const auto with = [] (TamoPhaser::RawParameters raw, float mix)
    {
        raw.mix = mix;
        return raw;
    };

    struct Case
    {
        const char* what;
        float sampleRate;
        int preparedBlockSize;
        std::vector<GoldenBlock> blocks;
    };
    const Case cases[] = {
        { "digital",
          44100.0f,
          256,
          { { 256, digital }, { 100, digital }, { 37, digital }, { 700, digital } } },
        { "digital full sweep", 44100.0f, 256, { { 1000, fullSweep }, { 1000, fullSweep } } },
        { "digital mix changes and bypass",
          44100.0f,
          256,
          { { 256, digital },
            { 256, with (digital, 0.4f) },
            { 256, bypass },
            { 256, bypass },
            { 300, with (digital, 0.7f) },
            { 256, with (digital, 0.7f) } } },
        { "analog shorter and longer blocks than prepared",
          44100.0f,
          256,
          { { 256, analog }, { 100, analog }, { 600, analog }, { 1, analog }, { 256, analog } } },
        { "analog mix changes",
          44100.0f,
          512,
          { { 512, analog }, { 512, with (analog, 0.3f) }, { 512, bypass } } },
        { "digital to analog and back",
          44100.0f,
          256,
          { { 256, digital }, { 40, digital }, { 256, switched }, { 70, switched }, { 256, digital } } },
        { "fast sweeps in long blocks", 44100.0f, 256, { { 4096, fullSweep }, { 4096, fullSweep } } },
        { "analog fast sweeps in long blocks", 44100.0f, 256, { { 4096, analogFast }, { 4096, analogFast } } },
        { "stage change", 44100.0f, 256, { { 256, digital }, { 256, with (fullSweep, 1.0f) } } },
        { "digital 22.05 kHz", 22050.0f, 256, { { 256, digital }, { 500, digital }, { 1000, fullSweep } } },
        { "analog 22.05 kHz", 22050.0f, 256, { { 256, analog }, { 500, analog } } },
        { "digital 192 kHz", 192000.0f, 1024, { { 1024, digital }, { 3000, digital }, { 8000, fullSweep } } },
        { "analog 192 kHz", 192000.0f, 1024, { { 1024, analog }, { 3000, analog } } },
    };

    for (const auto& c : cases)
        EXPECT_LT (largestDifferenceFromModel (c.sampleRate, c.preparedBlockSize, c.blocks), 1e-4) << c.what;
}

TEST (Phaser, AnalogRampSurvivesAnUnknownBlockSize)
{
    // A host that names no block size (or a nonsensical one) changes nothing in the sweep.
    const auto analog = params (1.0f, 0.8f, 0.7f, 0.9f, 4.0f, true);
    for (int named : { 0, -1 })
    {
        const std::vector<GoldenBlock> blocks { { 256, analog }, { 100, analog }, { 300, analog } };
        EXPECT_LT (largestDifferenceFromModel (rate44k, named, blocks), 1e-4) << named;
    }
}

TEST (Phaser, TargetsSpanTheSweepRange)
{
    // Worked out by hand. Digital: 1 - (1 - depth) x 0.157 - depth x 0.843 x (e^2v - 1) / (e^2 - 1).
    // Analog: sqrt (1 - (v x 0.157 + depth - 0.5)), the inner value kept inside 0.00001..0.99999.
    struct Case
    {
        bool analog;
        float depth, v, expected;
    };
    const Case cases[] = {
        { false, 0.0f, 0.7f, 0.843f },     { false, 1.0f, 0.0f, 0.99999f }, { false, 1.0f, 1.0f, 0.157f },
        { false, 1.0f, 0.5f, 0.7732824f }, { false, 0.5f, 1.0f, 0.5f },     { true, 0.8f, 1.0f, 0.7368853f },
        { true, 0.8f, 0.0f, 0.8366600f },  { true, 1.0f, 1.0f, 0.5856620f }, { true, 0.0f, 0.5f, 0.999995f },
        { true, 1.0f, 0.9f, 0.5989157f },
    };
    for (const auto& c : cases)
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        holdLfoAt (phaser, c.v);
        render (phaser, StereoBlock::noise (64, 1), params (1.0f, c.depth, 0.5f, 0.0f, 4.0f, c.analog));
        SCOPED_TRACE (testing::Message() << "analog " << c.analog << " depth " << c.depth << " v " << c.v);
        EXPECT_NEAR (phaser.gain[0], c.expected, 2e-6f);
        EXPECT_NEAR (phaser.gain[1], c.expected, 2e-6f);
    }
}

TEST (Phaser, FirstSamplesFromRestMatchHandWorkedValues)
{
    // An impulse into a phaser at rest, rate 0, depth 0, no feedback, fully wet.
    // Digital, one stage (two sections): the coefficient of sample i is 0.843 x i / 64, so sample 0
    // passes a pure two-section delay (0), sample 1 gives -g1 (1 - g1^2), sample 2 brings the delayed
    // impulse. Analog, one stage: the control value of sample i is sqrt (0.99999) x (i + 1) / 64 and
    // a = (cFs - G) / (cFs + G) with G = (1 + 625/22000 - control) / 625 and cFs = 0.00441.
    struct Case
    {
        bool analog;
        float expected[4];
    };
    const Case cases[] = {
        { false, { 0.0f, -0.01316959f, 0.9987859f, 0.03942654f } },
        { true, { 0.4625763f, -0.7832068f, -0.3718699f, -0.1788676f } },
    };
    for (const auto& c : cases)
    {
        TamoPhaser phaser;
        phaser.prepare (rate44k, 256);
        StereoBlock impulse (4);
        impulse.left[0] = 1.0f;
        const auto out = render (phaser, impulse, params (1.0f, 0.0f, 0.5f, 0.0f, 1.0f, c.analog));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (out[i], c.expected[i], 2e-6f) << "analog " << c.analog << " sample " << i;
    }
}

namespace
{
// Runs a stream through the phaser in blocks of the given lengths, taken in turn.
StereoBlock renderStream (TamoPhaser& phaser, const StereoBlock& input, const std::vector<int>& lengths,
                          const TamoPhaser::RawParameters& raw)
{
    StereoBlock output = input;
    const int total = (int) input.left.size();
    std::size_t next = 0;
    for (int start = 0; start < total;)
    {
        const int length = std::min (lengths[next++ % lengths.size()], total - start);
        float* channels[] = { output.left.data() + start, output.right.data() + start };
        phaser.processBlock (channels, 2, length, raw);
        start += length;
    }
    return output;
}
} // namespace

TEST (Phaser, SweepPeriodFollowsTheRateWhateverTheBlockSize)
{
    // A steady sine, half wet: its level dips each time a notch sweeps past it. The level, taken
    // over windows of one sine period, repeats with the sweep period; the lag at which it matches
    // itself best is that period.
    constexpr int window = 64;
    constexpr double sine = 44100.0 / window;
    constexpr int rateByte = 90;
    const double hz = (std::pow (2.0, rateByte / 127.0 * 10.0) - 1.0) * 0.03; // 4.05 Hz
    const double period = 44100.0 / hz;
    const auto input = StereoBlock::sine (32768, sine, rate44k);

    for (bool analog : { false, true })
    {
        for (int blockSize : { 32, 256, 2048 })
        {
            TamoPhaser phaser;
            phaser.prepare (rate44k, blockSize);
            fullAmplitudes (phaser);
            const float depth = analog ? 0.6f : 1.0f;
            const auto raw = params (0.5f, depth, 0.5f, (rateByte + 0.5f) / 127.0f, 2.0f, analog);
            const auto out = renderStream (phaser, input, { blockSize }, raw).left;

            std::vector<double> level;
            for (std::size_t start = 0; start + window <= out.size(); start += window)
            {
                double sum = 0.0;
                for (auto i = start; i < start + window; ++i)
                    sum += (double) out[i] * out[i];
                level.push_back (std::sqrt (sum));
            }
            const auto [quietest, loudest] = std::minmax_element (level.begin(), level.end());
            ASSERT_LT (*quietest, 0.5 * *loudest) << "a notch passes the sine; analog " << analog;

            const auto span = (std::size_t) (period / window);
            std::size_t bestLag = 0;
            double bestMismatch = 1e300;
            for (auto lag = span / 2; lag <= span * 3 / 2; ++lag)
            {
                double mismatch = 0.0;
                for (std::size_t j = 0; j < span; ++j)
                    mismatch += (level[j + lag] - level[j]) * (level[j + lag] - level[j]);
                if (mismatch < bestMismatch)
                {
                    bestMismatch = mismatch;
                    bestLag = lag;
                }
            }
            EXPECT_NEAR ((double) (bestLag * window), period, 0.015 * period)
                << "analog " << analog << " block " << blockSize;
        }
    }
}

TEST (Phaser, OutputHardlyDependsOnHowTheStreamIsCut)
{
    const auto input = StereoBlock::noise (20000, 3);
    for (bool analog : { false, true })
    {
        for (float rate : { 0.283f, 1.0f })
        {
            const auto raw = params (0.8f, 0.9f, 0.85f, rate, 4.0f, analog);
            TamoPhaser whole;
            whole.prepare (rate44k, 4096);
            fullAmplitudes (whole);
            TamoPhaser cut = whole;

            const auto reference = renderStream (whole, input, { 4096 }, raw);
            const std::vector<int> lengths { 1, 7, 63, 0, 64, 65, 100, 257, 700, 13, 4096 };
            const auto pieces = renderStream (cut, input, lengths, raw);
            double largest = 0.0;
            for (std::size_t i = 0; i < input.left.size(); ++i)
            {
                largest = std::max (largest, (double) std::abs (reference.left[i] - pieces.left[i]));
                largest = std::max (largest, (double) std::abs (reference.right[i] - pieces.right[i]));
            }
            EXPECT_LT (largest, 1e-4) << "analog " << analog << " rate " << rate;
        }
    }
}

TEST (Phaser, AChangedMixGlidesAcrossTheBlock)
{
    // The wet signal does not depend on the mix, so a twin at full mix gives it. A changed mix
    // blends dry and wet by a share that moves in equal steps from the old mix to the new one, which
    // it reaches on the block's last sample; an unchanged mix blends exactly as a steady one.
    // A mix of 0 is the bypass.
    struct Case
    {
        float before, after;
    };
    const Case cases[] = { { 0.2f, 0.9f }, { 0.9f, 0.2f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.6f, 0.6f } };
    constexpr int n = 200;

    for (bool analog : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto at = [analog] (float mix) { return params (mix, 0.9f, 0.8f, 0.9f, 3.0f, analog); };
            TamoPhaser phaser;
            phaser.prepare (rate44k, 256);
            fullAmplitudes (phaser);
            for (unsigned seed = 1; seed <= 3; ++seed)
                render (phaser, StereoBlock::noise (n, seed), at (c.before));

            TamoPhaser wetTwin = phaser;
            wetTwin.mixUsed = 1.0f;
            const auto input = StereoBlock::noise (n, 7);
            const auto out = render (phaser, input, at (c.after));
            const auto wet = render (wetTwin, input, at (1.0f));

            for (int i = 0; i < n; ++i)
            {
                const auto s = (std::size_t) i;
                const double share = c.before + (c.after - c.before) * (i + 1.0) / n;
                const double expected = (1.0 - share) * input.left[s] + share * wet[s];
                if (c.before == c.after)
                    ASSERT_EQ (out[s], (1.0f - c.after) * input.left[s] + c.after * wet[s])
                        << "analog " << analog << " sample " << i;
                else
                    ASSERT_NEAR (out[s], expected, 1e-6)
                        << "analog " << analog << " mix " << c.before << " to " << c.after << " sample " << i;
            }
        }
    }
}

TEST (Phaser, AMixJumpStepsNoMoreThanTheSignal)
{
    // A 0.5 sine, the mix jumping on or off at a block start: the largest step from one sample to
    // the next stays that of the signal itself, dry or wet, give or take what the glide from one to
    // the other adds per sample (their difference over the block length).
    constexpr int blockSize = 256;
    const auto input = StereoBlock::sine (16 * blockSize, 1000.0, rate44k);
    const auto largestStep = [] (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        double largest = 0.0;
        for (auto i = std::max<std::size_t> (from, 1); i < to; ++i)
            largest = std::max (largest, (double) std::abs (x[i] - x[i - 1]));
        return largest;
    };

    for (bool analog : { false, true })
    {
        for (const auto& [before, after] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f } })
        {
            TamoPhaser phaser, wetOnly;
            phaser.prepare (rate44k, blockSize);
            fullAmplitudes (phaser);
            wetOnly = phaser;
            StereoBlock out = input, wet = input;
            const auto at = [analog] (float mix) { return params (mix, 0.866f, 0.5f, 0.283f, 4.0f, analog); };
            for (int b = 0; b < 16; ++b)
            {
                float* channels[] = { out.left.data() + b * blockSize, out.right.data() + b * blockSize };
                phaser.processBlock (channels, 2, blockSize, at (b < 8 ? before : after));
                float* wetChannels[] = { wet.left.data() + b * blockSize, wet.right.data() + b * blockSize };
                wetOnly.processBlock (wetChannels, 2, blockSize, at (1.0f));
            }

            const auto whole = input.left.size();
            const double own =
                std::max (largestStep (input.left, 0, whole), largestStep (wet.left, blockSize, whole));
            double glide = 0.0;
            for (auto i = (std::size_t) (8 * blockSize); i < (std::size_t) (9 * blockSize); ++i)
                glide = std::max (glide, (double) std::abs (wet.left[i] - input.left[i]) / blockSize);
            EXPECT_LE (largestStep (out.left, 7 * blockSize, 10 * blockSize), own + glide)
                << "analog " << analog << " mix " << before << " to " << after;
        }
    }
}
