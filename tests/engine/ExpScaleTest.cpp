/*
 * Checks two modulation helpers against closed-form values: expScale's cached logarithm and curve
 * ends, and ParamSmoother's first step and long decay.
 */
#include <gtest/gtest.h>

#include "Engine/modulation/ExpScale.h"
#include "Engine/modulation/ParamSmoother.h"

#include <cmath>

TEST (ExpScale, ConstantsAreTheNearestFloatsAndTheCurveHitsItsEnds)
{
    const float steepness[] = { 19.0f, 35.0f, 40.0f, 60.0f, 10.0f, 120.0f, 150.0f, 900.0f };

    for (float r : steepness)
    {
        EXPECT_EQ (expScaleLogOf (r), static_cast<float> (std::log (static_cast<double> (r) + 1.0))) << r;
        EXPECT_NEAR (expScale (0.0f, 4.0f, 60000.0f, r), 4.0f, 1.0e-6f) << r;
        // The top end is checked relatively, within 2e-6 of 60000 (0.12), since float spacing
        // there is far coarser than near 4.
        EXPECT_NEAR (expScale (1.0f, 4.0f, 60000.0f, r), 60000.0f, 60000.0f * 2.0e-6f) << r;
    }

    // Half way up the r = 40 curve: (sqrt 41 - 1) / 40.
    EXPECT_NEAR (expScale (0.5f, 0.0f, 1.0f, 40.0f), (std::sqrt (41.0) - 1.0) / 40.0, 1.0e-6);
}

TEST (ParamSmoother, StepsTowardsTheTargetScaledByTheRate)
{
    struct Case { float rateFactor; float expectedAfterOne; };
    // One step from 0 towards 1 moves 0.003 at rate factor 1; at 48000/44000 it grows in
    // proportion, to about 0.003273.
    const Case cases[] = { { 1.0f, 0.003f }, { 48000.0f / 44000.0f, 0.003f * (48000.0f / 44000.0f) } };

    for (const auto& c : cases)
    {
        ParamSmoother s;
        s.rateFactor = c.rateFactor;
        s.target = 1.0f;
        s.step();
        EXPECT_NEAR (s.current, c.expectedAfterOne, 1.0e-9f);
    }

    // A zero target never lets the value sink into denormals.
    ParamSmoother s;
    s.current = 1.0f;
    // A plain 0.3 % geometric decay over 100000 steps would reach about 1e-130, far below the
    // smallest normal float.
    for (int i = 0; i < 100000; ++i)
        s.step();
    EXPECT_TRUE (std::isnormal (s.current));
}
