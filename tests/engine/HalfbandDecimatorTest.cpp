#include <gtest/gtest.h>

#include "Engine/HalfbandDecimator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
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

// Bit for bit the transposed form written out tap by tap (each state the one below it a sample
// ago plus its tap's share, the centre tap's share of the second sample added last): the outputs
// and every state, over random samples with signed zeros, tiny and large values among them.
TEST (HalfbandDecimator, EqualsTheTransposedFormTapByTapBitForBit)
{
    const float* c = halfbandCoefficients;
    float s[17] = {};
    const auto modelDecimate = [c, &s] (float first, float second)
    {
        const float y = s[16] + c[9] * first;
        for (int k = 16; k >= 10; --k)
            s[k] = s[k - 1] + c[k - 8] * first;
        s[9] = s[8] + c[1] * first;
        s[8] = s[7] + c[1] * first + c[0] * second;
        for (int k = 7; k >= 1; --k)
            s[k] = s[k - 1] + c[9 - k] * first;
        s[0] = c[9] * first;
        return y;
    };
    const auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };

    std::mt19937 gen (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const float unusual[] = { 0.0f, -0.0f, 1.0e-40f, -3.0e38f, 3.0e38f, 1.0e-30f };
    HalfbandDecimator dec;
    for (int n = 0; n < 2000; ++n)
    {
        float first = dist (gen), second = dist (gen);
        if (n % 7 == 3)
            first = unusual[(n / 7) % std::size (unusual)];
        if (n % 11 == 5)
            second = unusual[(n / 11) % std::size (unusual)];
        if (n >= 1900) // a silent tail: the states' signed zeros matter
            first = second = -0.0f;

        const float expected = modelDecimate (first, second);
        ASSERT_EQ (bits (dec.decimate (first, second)), bits (expected)) << "output period " << n;
        for (int k = 0; k < 17; ++k)
            ASSERT_EQ (bits (dec.state[k]), bits (s[k])) << "state " << k << ", output period " << n;
    }
}
