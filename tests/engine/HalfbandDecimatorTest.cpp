#include <gtest/gtest.h>

#include "Engine/HalfbandDecimator.h"

#include <cmath>
#include <random>
#include <vector>

// The transposed form must equal the symmetric 35-tap half-band filter seen at the internal rate,
// centred on the second internal sample nine output periods back.
TEST (HalfbandDecimator, MatchesTheSymmetricFilterWithNineSamplesOfDelay)
{
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    const int periods = 200;
    std::vector<float> u (2 * periods);
    for (auto& x : u)
        x = dist (gen);

    auto at = [&u] (int i) { return i >= 0 && i < static_cast<int> (u.size()) ? static_cast<double> (u[(size_t) i]) : 0.0; };

    HalfbandDecimator dec;
    for (int n = 0; n < periods; ++n)
    {
        const float y = dec.decimate (u[(size_t) (2 * n)], u[(size_t) (2 * n + 1)]);

        const int centre = 2 * (n - 9) + 1;
        double expected = 0.5 * at (centre);
        for (int k = 1; k <= 9; ++k)
            expected += halfbandCoefficients[k] * (at (centre - (2 * k - 1)) + at (centre + (2 * k - 1)));

        ASSERT_NEAR (y, expected, 1.0e-6) << "output period " << n;
    }
}

TEST (HalfbandDecimator, SettlesToItsDcGain)
{
    HalfbandDecimator dec;
    float y = 0.0f;
    for (int n = 0; n < 40; ++n)
        y = dec.decimate (1.0f, 1.0f);

    EXPECT_NEAR (y, 0.99995f, 1.0e-5f); // 0.5 + 2 x (c1 + ... + c9) = 0.999955
}
