#include <gtest/gtest.h>

#include "ScopedDenormalModes.h"

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/modulation/SmootherWindow.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/SmootherLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

// A smoother's end state from a run's last inputs: every possible state is followed, so whatever
// the window settles on must be what the whole run gives.
namespace
{
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

constexpr float pi = 3.1415927f;
const float coefficients[] = { 3000.0f * pi / 44100.0f, 3000.0f * pi / 88200.0f, 3000.0f * pi / 192000.0f, 0.6f };

// The plain loop.
float plainRun (float state, float g, const float* x, int n)
{
    for (int k = 0; k < n; ++k)
        state = onePoleTptNextState (x[k], state, g);
    return state;
}

// Inputs as an LFO gives them: sines of a random rate and phase, alone or with square and held
// values (magnitude at most the number of waves).
std::vector<float> lfoInputs (std::mt19937& rng, int n, float rate, int waves, float& inputBound)
{
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const float frequency = std::uniform_real_distribution<float> (0.05f, 60.0f) (rng);
    const float increment = frequency * pi * 2.0f / rate;
    float phase = pi * unit (rng), hold = unit (rng);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
    {
        phase = phase + increment;
        if (phase > pi)
        {
            phase = phase - 6.2831855f;
            hold = unit (rng);
        }
        v = std::sin (phase);
        if (waves > 1)
            v = v + (phase > 0.0f ? 1.0f : -1.0f);
        if (waves > 2)
            v = v + hold;
    }
    inputBound = (float) waves;
    return x;
}

class SmootherWindowLanes : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { SimdLevel::choose (GetParam() ? SimdLevel::Level::baseline : SimdLevel::Level::avx512); }
    void TearDown() override { SimdLevel::choose (SimdLevel::startLevel()); }
};
} // namespace

TEST (SmootherWindow, OrderCountsEveryFloatOnceWithBothZeros)
{
    using SmootherWindow::floatAt;
    using SmootherWindow::orderOf;
    EXPECT_EQ (orderOf (0.0f), 0);
    EXPECT_EQ (orderOf (-0.0f), -1);
    EXPECT_EQ (orderOf (std::numeric_limits<float>::denorm_min()), 1);
    EXPECT_EQ (orderOf (-std::numeric_limits<float>::denorm_min()), -2);
    EXPECT_EQ (orderOf (1.0f), 0x3f800000);
    EXPECT_EQ (orderOf (-1.0f), -0x3f800000 - 1);
    // Away from the zeros, the next order is the next float up.
    for (float f : { 0.0f, 1.0e-40f, -1.0e-40f, 0.375f, -2.5f, 3.0e38f, -std::numeric_limits<float>::denorm_min() })
    {
        EXPECT_EQ (bits (floatAt (orderOf (f))), bits (f));
        EXPECT_EQ (bits (floatAt (orderOf (f) + 1)), bits (std::nextafter (f, std::numeric_limits<float>::infinity()))) << f;
    }
    EXPECT_EQ (bits (floatAt (-1)), bits (-0.0f));
    EXPECT_EQ (bits (floatAt (1)), bits (std::numeric_limits<float>::denorm_min()));
}

// Every float of an interval stepped exactly lands inside the enclosure: the interval's floats
// enumerated one by one are the oracle. Intervals anywhere from one float to thousands, near zero
// (both zeros, denormals), beyond the inputs' range, with flushing on and off (the results are
// compared once the flushing is off again, so that a denormal reads as itself).
TEST (SmootherWindow, EnclosureHoldsEveryFloatOfTheIntervalStepped)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> spread (0, 3000);

    for (bool flush : { false, true })
        for (float g : coefficients)
            for (int trial = 0; trial < 3000; ++trial)
            {
                float centre = 0.0f;
                switch (trial % 6)
                {
                    case 0: centre = 3.0f * unit (rng); break;
                    case 1: centre = 1.0e-3f * unit (rng); break;
                    case 2: centre = 1.0e-36f * unit (rng); break;                   // near the flush
                    case 3: centre = std::ldexp (unit (rng), -140); break;           // denormal
                    case 4: centre = 50.0f * unit (rng); break;                      // from an earlier setting
                    default: centre = std::ldexp (unit (rng), -(int) (rng() % 60)); break;
                }
                const int64_t lo = SmootherWindow::orderOf (centre) - spread (rng) / (trial % 3 == 0 ? 1000 : 1);
                const int64_t hi = SmootherWindow::orderOf (centre) + spread (rng) / (trial % 3 == 0 ? 1000 : 1);
                const float x = trial % 5 == 0 ? 0.0f : trial % 7 == 0 ? centre : 3.0f * unit (rng);
                const SmootherWindow::Interval states { SmootherWindow::floatAt (lo), SmootherWindow::floatAt (hi) };

                std::vector<float> stepped;
                SmootherWindow::Interval next {};
                {
                    const ScopedDenormalModes mode (flush);
                    next = SmootherWindow::enclose (states, x, g);
                    for (int64_t o = lo; o <= hi; ++o)
                        stepped.push_back (onePoleTptNextState (x, SmootherWindow::floatAt (o), g));
                }
                for (size_t j = 0; j < stepped.size(); ++j)
                    ASSERT_TRUE (stepped[j] >= next.lo && stepped[j] <= next.hi)
                        << "state " << SmootherWindow::floatAt (lo + (int64_t) j) << " input " << x << " g " << g
                        << " flush " << flush << " gives " << stepped[j] << " outside [" << next.lo << ", " << next.hi << "]";
            }
}

// The closed form for a wide start: the plain loop from anywhere within the bound (its very ends
// included) after as many inputs, inputs up to the bound too, stays inside.
TEST (SmootherWindow, ClosedFormHoldsEveryStartWithinTheBound)
{
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (bool flush : { false, true })
        for (float g : coefficients)
            for (float bound : { 1.0f, 3.0f, 7.25f })
                for (int n : { 0, 1, 2, 3, 10, 33, 64, 200 })
                {
                    std::vector<float> x ((size_t) n);
                    for (auto& v : x)
                        v = rng() % 3 == 0 ? (rng() % 2 == 0 ? bound : -bound) : bound * unit (rng);

                    std::vector<float> ends;
                    SmootherWindow::Interval states {};
                    {
                        const ScopedDenormalModes mode (flush);
                        states = SmootherWindow::fromBound (bound, g, x.data(), n);
                        for (float start : { bound, -bound, 0.0f, -0.0f, bound * unit (rng), bound * unit (rng),
                                             std::nextafter (bound, 0.0f) })
                            ends.push_back (plainRun (start, g, x.data(), n));
                    }
                    for (float end : ends)
                        ASSERT_TRUE (end >= states.lo && end <= states.hi)
                            << "g " << g << ", bound " << bound << ", " << n << " steps: " << end << " outside ["
                            << states.lo << ", " << states.hi << "]";
                }
}

// The floats within an interval, every one, each once (the last repeated to fill the lanes);
// both zeros counted.
TEST (SmootherWindow, FloatsWithinAnIntervalEveryOne)
{
    alignas (32) float lanes[SmootherLanes::lanes];
    const float one = 1.0f;
    const float below = std::nextafter (one, 0.0f), above = std::nextafter (one, 2.0f);

    // Exactly on a float: the ends are taken one float outward, so three.
    ASSERT_TRUE (SmootherWindow::floatsWithin ({ 1.0, 1.0 }, 32, lanes));
    EXPECT_EQ (bits (lanes[0]), bits (below));
    EXPECT_EQ (bits (lanes[1]), bits (one));
    EXPECT_EQ (bits (lanes[2]), bits (above));
    for (int j = 3; j < SmootherLanes::lanes; ++j)
        EXPECT_EQ (bits (lanes[j]), bits (above));

    // Three floats: at most three, not at most two.
    EXPECT_TRUE (SmootherWindow::floatsWithin ({ 1.0, 1.0 }, 3, lanes));
    EXPECT_FALSE (SmootherWindow::floatsWithin ({ 1.0, 1.0 }, 2, lanes));

    // Between two floats, nearer the upper: from the lower to one beyond the upper.
    const double between = (double) one + 0.75 * ((double) above - (double) one);
    ASSERT_TRUE (SmootherWindow::floatsWithin ({ between, between }, 32, lanes));
    EXPECT_EQ (bits (lanes[0]), bits (one));
    EXPECT_EQ (bits (lanes[1]), bits (above));
    EXPECT_EQ (bits (lanes[2]), bits (std::nextafter (above, 2.0f)));

    // Around zero the interval reaches far (no denormal ends): more than the lanes hold.
    EXPECT_FALSE (SmootherWindow::floatsWithin ({ -1.0e-30, 1.0e-30 }, 32, lanes));
    EXPECT_FALSE (SmootherWindow::floatsWithin ({ 0.0, std::numeric_limits<double>::infinity() }, 32, lanes));
}

// The bound holds the plain loop's state from any start, over inputs at the bound's limit.
TEST (SmootherWindow, StateStaysWithinItsBound)
{
    std::mt19937 rng (5);
    for (bool flush : { false, true })
    {
        const ScopedDenormalModes mode (flush);
        for (float g : coefficients)
            for (float start : { 0.0f, -0.0f, 1.0e-39f, 0.7f, -3.0f, 9.5f, -1.0e6f })
                for (float inputBound : { 1.0f, 3.0f })
                {
                    // Inputs hammering the bound's edges, where rounding could push past it.
                    std::vector<float> x (2000);
                    for (auto& v : x)
                        v = (rng() % 2 == 0 ? inputBound : -inputBound) * (rng() % 3 == 0 ? 0.999999f : 1.0f);
                    float s = start;
                    for (int k = 0; k < (int) x.size(); ++k)
                    {
                        s = onePoleTptNextState (x[(size_t) k], s, g);
                        ASSERT_LE (std::abs ((double) s), SmootherWindow::stateBound (start, inputBound, k + 1));
                    }
                }
    }
}

// A settled window gives the plain loop's end state over the whole run, from the true start:
// random LFO inputs, rates, starts (zeros, denormals, beyond the inputs' range), lengths around
// the window. The runs must settle: otherwise nothing would be tested.
TEST_P (SmootherWindowLanes, SettledStateIsTheWholeRunsState)
{
    std::mt19937 rng (23);
    const float starts[] = { 0.0f, -0.0f, 1.0e-39f, -1.0e-41f, 0.5f, -2.9f, 7.25f, -40.0f };

    for (bool flush : { false, true })
    {
        const ScopedDenormalModes mode (flush);
        for (float rate : { 44100.0f, 88200.0f })
        {
            const float g = 3000.0f * pi / rate;
            const int window = SmootherWindow::windowFor (g, true);
            ASSERT_GT (window, 0);
            for (int waves = 1; waves <= 3; ++waves)
            {
                int settled = 0, runs = 0;
                for (float start : starts)
                    for (int extra : { 0, 1, 2, 7, 100, 700 })
                    {
                        float inputBound = 0.0f;
                        const int n = window + extra;
                        const auto x = lfoInputs (rng, n, rate, waves, inputBound);
                        const double bound = SmootherWindow::stateBound (start, inputBound, extra);
                        float state = std::numeric_limits<float>::quiet_NaN();
                        ++runs;
                        if (! SmootherWindow::settle (bound, g, x.data() + extra, window, state))
                            continue;
                        ++settled;
                        ASSERT_EQ (bits (state), bits (plainRun (start, g, x.data(), n)))
                            << "rate " << rate << ", waves " << waves << ", start " << start << ", before the window "
                            << extra << ", flush " << flush;
                    }
                EXPECT_GE (settled, runs - 2) << "rate " << rate << ", waves " << waves << ", flush " << flush;
            }
        }
    }
}

// Windows shorter than the default, and intervals handed over with more or fewer floats: a settled
// state is still the true one; with no float enumerated (the enclosure alone) nothing settles.
TEST_P (SmootherWindowLanes, OtherWindowsAndHandOverLimits)
{
    std::mt19937 rng (31);
    const float g = 3000.0f * pi / 44100.0f;
    for (int maxEnumerated : { 1, 2, 8, 64 })
        for (int window : { 1, 8, 40, 60, 88, 200 })
            for (int trial = 0; trial < 40; ++trial)
            {
                float inputBound = 0.0f;
                const int n = window + 300;
                const auto x = lfoInputs (rng, n, 44100.0f, 1 + trial % 3, inputBound);
                const float start = 0.9f * std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
                float state = 0.0f;
                const bool ok = SmootherWindow::settle (SmootherWindow::stateBound (start, inputBound, 300), g,
                                                        x.data() + 300, window, state, maxEnumerated);
                if (maxEnumerated == 1)
                {
                    ASSERT_FALSE (ok);
                }
                else if (ok)
                {
                    ASSERT_EQ (bits (state), bits (plainRun (start, g, x.data(), n)))
                        << "window " << window << ", enumerated up to " << maxEnumerated;
                }
            }
}

// Out of range: a coefficient at which the step is no convex combination, a bound beyond floats.
TEST (SmootherWindow, RefusesWhatItCannotBound)
{
    const float x[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float state = 0.0f;
    EXPECT_EQ (SmootherWindow::windowFor (3.0f, true), 0);
    EXPECT_FALSE (SmootherWindow::settle (1.0, 3.0f, x, 4, state));
    EXPECT_FALSE (SmootherWindow::settle (1.0e300, 0.2f, x, 4, state));
    EXPECT_FALSE (SmootherWindow::settle (std::numeric_limits<double>::infinity(), 0.2f, x, 4, state));
    const auto refused = SmootherWindow::enclose ({ 0.0, 1.0 }, 0.5f, 3.0f);
    EXPECT_FALSE (refused.hi - refused.lo < 1.0e300);
}

// Many states through the same inputs side by side: each lane as the plain loop leaves it, from
// both zeros, denormals and far-off values, with flushing on and off.
TEST_P (SmootherWindowLanes, StatesSideBySideEachAsThePlainLoop)
{
    std::mt19937 rng (41);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (bool flush : { false, true })
    {
        const ScopedDenormalModes mode (flush);
        for (float g : coefficients)
            for (int n : { 0, 1, 2, 9, 60 })
            {
                std::vector<float> x ((size_t) n);
                for (auto& v : x)
                    v = rng() % 5 == 0 ? 0.0f : 3.0f * unit (rng);
                alignas (32) float states[SmootherLanes::lanes];
                for (int j = 0; j < SmootherLanes::lanes; ++j)
                    states[j] = j == 0 ? 0.0f : j == 1 ? -0.0f : j == 2 ? 1.0e-40f : j == 3 ? 1.0e20f : unit (rng);
                float expected[SmootherLanes::lanes];
                for (int j = 0; j < SmootherLanes::lanes; ++j)
                    expected[j] = plainRun (states[j], g, x.data(), n);

                if (GetParam())
                    SmootherLanes::stepSet<BaselinePack> (states, x.data(), n, g);
                else if (SimdLevel::avx2())
                    SmootherLanes::stepSetAvx2 (states, x.data(), n, g);
                else
                    GTEST_SKIP() << "no AVX2";

                for (int j = 0; j < SmootherLanes::lanes; ++j)
                    ASSERT_EQ (bits (states[j]), bits (expected[j])) << "lane " << j << ", g " << g << ", n " << n;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (LaneModes, SmootherWindowLanes, testing::Values (false, true),
                          [] (const testing::TestParamInfo<bool>& info)
                          { return std::string (info.param ? "baseline" : "widest"); });

// The one-pole step is formed in floats; its output and state must be those of the double sums
// stored as floats, for inputs of every size, states far from them (where the double sums are no
// longer exact) and the coefficients in use.
TEST (OnePoleTpt, FloatStepIsTheDoubleSumsStoredAsFloats)
{
    const auto doubleStep = [] (float x, float& state, float g)
    {
        const float v = (x - state) * g / (1.0f + g);
        const double y = (double) state + (double) v;
        state = (float) (y + (double) v);
        return (float) y;
    };
    std::mt19937 rng (20261213);
    std::uniform_int_distribution<uint32_t> anyBits;
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> binade (-40, 40);
    const auto finite = [&]
    {
        for (;;)
            if (const float f = std::bit_cast<float> (anyBits (rng)); std::isfinite (f))
                return f;
    };
    const float gains[] = { 3000.0f * pi / 44100.0f, 3000.0f * pi / 88200.0f, 12.0f * pi / 88200.0f, 0.6f, 1.0e-7f, 40.0f };
    for (int k = 0; k < 400000; ++k)
    {
        const float g = k % 4 == 0 ? std::ldexp (std::abs (unit (rng)), binade (rng)) : gains[k % 6];
        // Inputs and states of any size, of one size, or one near the other.
        float x = finite(), state = finite();
        if (k % 3 == 1)
            x = unit (rng), state = std::ldexp (unit (rng), binade (rng));
        else if (k % 3 == 2)
            state = std::nextafter (x, std::ldexp (x, 1)) * (1.0f + std::ldexp (unit (rng), -binade (rng) / 2 - 20));
        float expectedState = state, gotState = state;
        const float expected = doubleStep (x, expectedState, g);
        const float got = onePoleTpt (x, gotState, g);
        if (! std::isfinite (expected) || ! std::isfinite (expectedState))
            continue;
        ASSERT_EQ (bits (got), bits (expected)) << "x " << x << " state " << state << " g " << g;
        ASSERT_EQ (bits (gotState), bits (expectedState)) << "x " << x << " state " << state << " g " << g;
    }
}
