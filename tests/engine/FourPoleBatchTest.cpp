#include <gtest/gtest.h>

#include "Engine/FourPoleBatch.h"
#include "Engine/LcgRandom.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Filters stepped side by side must follow exactly the path of one filter stepped alone, whatever
// the tap section, the lane count and the lane a voice lands in.
TEST (FourPoleBatch, EachLaneMatchesItsFilterStepByStep)
{
    LcgRandom rng (7);

    for (int lanes : { 1, 3, 4, 5, 9, 32 })
    {
        std::vector<FilterSection> alone ((size_t) lanes), batched;
        for (int i = 0; i < lanes; ++i)
        {
            auto& f = alone[(size_t) i];
            f.setSampleRate (i % 2 == 0 ? 44100.0f : 88200.0f);
            f.feedback4Pole = 3.5f * rng.nextFloat();
            f.multimode = rng.nextFloat();
            f.multimodeSection = (i % 5) - 1; // -1 (the last stage) .. 3 (the first)
            f.multimodeFrac = rng.nextFloat();
        }
        batched = alone;

        for (int step = 0; step < 200; ++step)
        {
            FourPoleBatch batch;
            std::vector<float> x ((size_t) lanes), g ((size_t) lanes);
            for (int i = 0; i < lanes; ++i)
            {
                x[(size_t) i] = 2.0f * rng.nextFloat() - 1.0f;
                g[(size_t) i] = 0.01f + 3.0f * rng.nextFloat();
                ASSERT_EQ (batch.add (batched[(size_t) i], x[(size_t) i], g[(size_t) i]), i);
            }
            batch.process();

            for (int i = 0; i < lanes; ++i)
            {
                auto& a = alone[(size_t) i];
                auto& b = batched[(size_t) i];
                const float expected = a.process4PoleWarped (x[(size_t) i], g[(size_t) i]);
                const float got = batch.finish (i, b);
                ASSERT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (expected)) << lanes << " lanes, step " << step << ", lane " << i;
                ASSERT_EQ (b.s2, a.s2);
                ASSERT_EQ (b.s3, a.s3);
                ASSERT_EQ (b.s4, a.s4);
                ASSERT_EQ (b.saturationInput, a.saturationInput);
                ASSERT_TRUE (b.saturationPending);

                const float saturated = std::atan (a.saturationInput);
                a.completeSaturation (saturated);
                b.completeSaturation (saturated);
            }
        }
    }
}
