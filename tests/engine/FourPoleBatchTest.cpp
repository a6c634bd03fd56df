/*
 * Checks bit for bit that the filter lanes compute what a plain scalar reference computes. The
 * first test runs the one-pole step in a baseline pack and in a scalar pack, with chosen and
 * random inputs under both denormal modes, and compares output and state with onePoleTpt. The
 * second steps a FourPoleBatch (hold, setInput, process, output, release) and a lone FilterSection
 * beside FourPoleModel, for many lane counts at each SIMD level, and compares outputs and all four
 * states after every step. Floats are compared by bit pattern, so signed zeros and every rounding
 * must match.
 */
#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "ScopedDenormalModes.h"
#include "WideFloats.h"

#include "Engine/filter/FourPoleBatch.h"
#include "Engine/filter/FourPoleLanes.h"
#include "Engine/filter/OnePoleTpt.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/voice/LcgRandom.h"
#include "Engine/simd/SimdLevel.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
// The 4-pole step written out for one filter, operation by operation, as the filter is defined.
struct FourPoleModel
{
    // Stage states; s1 holds the saturated value, not the plain sum.
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    // Copied from the FilterSection under test, so model and filter use the same feedback and
    // saturation scaling.
    float R = 0.0f, res4Corr = 0.0f, res4CorrInv = 0.0f, frac = 0.0f;
    int section = 0;

    static float onePole (float x, float& state, float g)
    {
        // The trapezoidal step: y is state + v rounded once from double, and the new state is
        // state + 2v, also rounded once.
        const float v = (x - state) * g / (1.0f + g);
        const double y = static_cast<double> (state) + static_cast<double> (v);
        state = static_cast<float> (y + static_cast<double> (v));
        return static_cast<float> (y);
    }

    float step (float x, float g)
    {
        // Each stage gives G * input + H * state, so the cascade's output is G^4 * u + H * S.
        // Solving u = x - R * y4 for u gives the division below.
        const float G = g / (1.0f + g);
        const float H = 1.0f / (1.0f + g);
        const float S = ((G * s1 + s2) * G + s3) * G + s4;
        const float G4 = ((G * G) * G) * G;
        const float u = (x - R * S * H) / (1.0f + R * G4);
        const float v = (u - s1) * G;
        const double y1d = static_cast<double> (s1) + static_cast<double> (v);
        const float y1 = static_cast<float> (y1d);
        // The value s1 would take unsaturated (state + 2v in double), scaled into atan by res4Corr
        // and scaled back by res4CorrInv.
        const float saturationInput = res4Corr * static_cast<float> (y1d + static_cast<double> (v));
        const float y2 = onePole (y1, s2, g);
        const float y3 = onePole (y2, s3, g);
        const float y4 = onePole (y3, s4, g);
        // Updated only after y1 has fed the later stages, which still see the unsaturated output.
        s1 = res4CorrInv * EngineMath::atan (saturationInput);

        const float f = frac;
        float tap;
        // Blends adjacent stage outputs by frac; for example, section 1 with frac 0.25 gives 0.75
        // * y3 + 0.25 * y2. A negative section takes y4, and 3 or more takes y1.
        switch (section)
        {
            case 0:  tap = (1.0f - f) * y4 + f * y3; break;
            case 1:  tap = (1.0f - f) * y3 + f * y2; break;
            case 2:  tap = (1.0f - f) * y2 + f * y1; break;
            default: tap = section < 0 ? y4 : y1; break;
        }
        // Gain computed in double and rounded once; R = 2 gives 1.9 * tap.
        return static_cast<float> ((1.0 + 0.45 * static_cast<double> (R)) * static_cast<double> (tap));
    }
};

// Exact bit pattern, so -0 and +0 or any rounding difference fail the comparisons.
uint32_t bits (float x)
{
    return std::bit_cast<uint32_t> (x);
}
} // namespace

// The lanes' one-pole step against onePoleTpt's double sums, output and state, one lane and a
// baseline pack: ordinary values, zeros of both signs, powers of two, values far apart (where the
// double sums stop being exact), tiny ones, denormals flushed and not.
TEST (OnePoleLanes, OutputAndStateAreTheDoubleSumsRounded)
{
    const float coefficients[] = { 3000.0f * 3.1415927f / 22050.0f, 12.0f * 3.1415927f / 88200.0f, 0.5f, 2.75f, 1.0e-6f };
    const float chosen[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.0f, 0.7f, 1.0e-9f, -3.0e-12f, 1.0e-30f, 1.2e-38f,
                             5.0e7f, -2.5e8f, 1.0e-20f, 0.33333334f, 3.0e-45f, 134217728.0f, -7.450580596923828e-9f };

    // Flushing changes results for denormal inputs such as 3.0e-45, so both modes must agree.
    for (bool flushed : { true, false })
    {
        const ScopedDenormalModes mode (flushed);
        struct Case
        {
            float x, s, g;
        };
        std::vector<Case> cases;
        for (float g : coefficients)
            for (float x : chosen)
                for (float s : chosen)
                    cases.push_back ({ x, s, g });

        WideFloats draw (11);
        // The random cases cycle through the five coefficients.
        for (int k = 0; k < 100000; ++k)
            cases.push_back ({ draw(), draw(), coefficients[k % 5] });
        // Pads to whole packs with an ordinary case so that every lane of the last pack is
        // defined.
        while (cases.size() % BaselinePack::width != 0)
            cases.push_back ({ 1.0f, 0.0f, 0.5f });

        for (size_t first = 0; first < cases.size(); first += BaselinePack::width)
        {
            alignas (16) float x[BaselinePack::width], s[BaselinePack::width], g[BaselinePack::width],
                onePlusG[BaselinePack::width], y[BaselinePack::width];
            for (int k = 0; k < BaselinePack::width; ++k)
            {
                const auto& c = cases[first + (size_t) k];
                x[k] = c.x;
                s[k] = c.s;
                g[k] = c.g;
                // 1 + g is passed in ready-made, as both pack versions take it.
                onePlusG[k] = 1.0f + c.g;
            }
            // onePole updates packState in place; it is stored out below for the state checks.
            auto packState = BaselinePack::load (s);
            BaselinePack::store (y, FourPoleLanes::onePole<BaselinePack> (BaselinePack::load (x), packState, BaselinePack::load (g),
                                                                         BaselinePack::load (onePlusG)));
            alignas (16) float packS[BaselinePack::width];
            BaselinePack::store (packS, packState);

            for (int k = 0; k < BaselinePack::width; ++k)
            {
                float expectedState = s[k];
                // The reference and the scalar lane each work on their own copy of the starting
                // state.
                const float expected = onePoleTpt (x[k], expectedState, g[k]);
                float laneState = s[k];
                const float lane = FourPoleLanes::onePole<ScalarPack> (x[k], laneState, g[k], onePlusG[k]);
                const auto where = [&] { return ::testing::Message() << "x " << x[k] << " state " << s[k] << " g " << g[k] << " flushed " << flushed; };
                ASSERT_EQ (bits (lane), bits (expected)) << where();
                ASSERT_EQ (bits (laneState), bits (expectedState)) << where();
                ASSERT_EQ (bits (y[k]), bits (expected)) << where();
                ASSERT_EQ (bits (packS[k]), bits (expectedState)) << where();
            }
        }
    }
}

// Filters stepped side by side, and one filter stepped alone, must follow exactly the written-out
// step, whatever the tap section, the lane count (one, part of a pack, several packs) and the lane
// a voice lands in.
class FourPoleBatchLanes : public LaneLevelTest
{
};

TEST_P (FourPoleBatchLanes, EachLaneFollowsTheWrittenOutStep)
{
    LcgRandom rng (7);

    // Counts on and around the 4, 8 and 16 lane widths, so that full packs, partial packs and
    // leftover lanes are all run.
    for (int lanes : { 1, 3, 4, 5, 8, 9, 13, 15, 16, 17, 24, 31, 32 })
    {
        std::vector<FourPoleModel> model ((size_t) lanes);
        std::vector<FilterSection> batched ((size_t) lanes);
        for (int i = 0; i < lanes; ++i)
        {
            auto& f = batched[(size_t) i];
            f.setSampleRate (i % 2 == 0 ? 44100.0f : 88200.0f);
            f.feedback4Pole = 3.5f * rng.nextFloat();
            f.multimode = rng.nextFloat();
            f.multimodeSection = (i % 5) - 1; // -1 (the last stage) .. 3 (the first)
            f.multimodeFrac = rng.nextFloat();
            // Filled after setSampleRate and the feedback, since res4Corr and res4CorrInv are read
            // back from the filter.
            auto& m = model[(size_t) i];
            m.R = f.feedback4Pole;
            m.res4Corr = f.res4Corr;
            m.res4CorrInv = f.res4CorrInv;
            m.frac = f.multimodeFrac;
            m.section = f.multimodeSection;
        }
        // Copied before any step, so the batched and lone filters start from the same states.
        std::vector<FilterSection> alone = batched;

        // The lanes keep their filters' states from step to step; release writes them back.
        FourPoleBatch batch;
        for (int i = 0; i < lanes; ++i)
            batch.hold (i, batched[(size_t) i]);
        batch.count = lanes;

        for (int step = 0; step < 200; ++step)
        {
            std::vector<float> x ((size_t) lanes), g ((size_t) lanes);
            for (int i = 0; i < lanes; ++i)
            {
                x[(size_t) i] = 2.0f * rng.nextFloat() - 1.0f;
                // g runs from 0.01 to 3.01, so 1 + g stays well away from zero.
                g[(size_t) i] = 0.01f + 3.0f * rng.nextFloat();
                batch.setInput (i, x[(size_t) i], g[(size_t) i], batched[(size_t) i].feedback4Pole);
            }
            batch.process();

            for (int i = 0; i < lanes; ++i)
            {
                auto& m = model[(size_t) i];
                auto& b = batched[(size_t) i];
                auto& a = alone[(size_t) i];
                const float expected = m.step (x[(size_t) i], g[(size_t) i]);
                const float got = batch.output (i);
                // Called after the lane's output is read; it copies the lane's states into b for
                // the state checks, while the batch keeps stepping on the following passes.
                batch.release (i, b);
                const float gotAlone = a.process4PoleWarped (x[(size_t) i], g[(size_t) i]);
                ASSERT_EQ (bits (got), bits (expected)) << lanes << " lanes, step " << step << ", lane " << i;
                ASSERT_EQ (bits (gotAlone), bits (expected)) << lanes << " lanes, step " << step << ", lane " << i;
                for (const auto* f : { &b, &a })
                {
                    ASSERT_EQ (bits (f->s1), bits (m.s1));
                    ASSERT_EQ (bits (f->s2), bits (m.s2));
                    ASSERT_EQ (bits (f->s3), bits (m.s3));
                    ASSERT_EQ (bits (f->s4), bits (m.s4));
                }
            }
        }
    }
}

// Runs the suite once for each level from laneLevels; LaneLevelTest's SetUp selects that level and
// TearDown restores the start-up level.
INSTANTIATE_TEST_SUITE_P (FourPoleBatch, FourPoleBatchLanes, laneLevels(), laneLevelName);
