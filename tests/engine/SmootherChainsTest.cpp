#include <gtest/gtest.h>

#include "SameLfo.h"
#include "ScopedDenormalModes.h"

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/modulation/Lfo.h"
#include "Engine/modulation/SmootherChains.h"
#include "Engine/simd/SimdLevel.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Smoother chains run in lanes against the plain step-by-step loop: the state they leave must be
// the same float, bit for bit, whatever the guesses the lanes start from.
namespace
{
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

// The plain loop, through the double-precision step the engine's smoothers are defined by.
float plainRun (float state, float g, const float* x, int n)
{
    for (int k = 0; k < n; ++k)
        onePoleTpt (x[k], state, g);
    return state;
}

constexpr float pi = 3.1415927f;
const float lfoCoefficient1x = 3000.0f * pi / 44100.0f;
const float lfoCoefficient2x = 3000.0f * pi / 88200.0f;

// What an LFO's smoother may hear: sines of many rates, square and held steps, noise, a constant,
// tiny values.
std::vector<float> signal (const std::string& kind, int n, float rate, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    float held = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const float t = (float) k / rate;
        float& v = x[(size_t) k];
        if (kind == "slowSine")
            v = std::sin (2.0f * pi * 0.3f * t + 0.5f);
        else if (kind == "sine")
            v = std::sin (2.0f * pi * 5.7f * t);
        else if (kind == "fastSine")
            v = std::sin (2.0f * pi * 50.0f * t - 1.0f);
        else if (kind == "square")
            v = std::fmod (t * 40.0f, 1.0f) < 0.5f ? 1.0f : -1.0f;
        else if (kind == "mix")
        {
            if (k % 700 == 0)
                held = uniform (rng);
            v = std::sin (2.0f * pi * 11.0f * t) + (std::fmod (t * 11.0f, 1.0f) < 0.5f ? 1.0f : -1.0f) + held;
        }
        else if (kind == "noise")
            v = uniform (rng);
        else if (kind == "constant")
            v = 0.375f;
        else if (kind == "tiny")
            v = 1.0e-37f * std::sin (2.0f * pi * 20.0f * t);
    }
    return x;
}

const char* const signalKinds[] = { "slowSine", "sine", "fastSine", "square", "mix", "noise", "constant", "tiny" };

struct GuessMode
{
    const char* name;
    SmootherChains::Options options;
};

// The defaults, and guesses forced wrong so that the mending runs: never right (NaN), a little
// off, far off, and lanes that start at their segment with no run-up.
const GuessMode guessModes[] = {
    { "defaults", {} },
    { "nanGuess", { -1, std::numeric_limits<float>::quiet_NaN() } },
    { "slightlyOff", { 4, 1.0e-4f } },
    { "farOff", { 12, 10.0f } },
    { "noRunUp", { 0, 0.0f } },
    { "noRunUpNan", { 0, std::numeric_limits<float>::quiet_NaN() } },
};

class SmootherChainsTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { SimdLevel::choose (GetParam() ? SimdLevel::Level::baseline : SimdLevel::Level::avx512); }
    void TearDown() override { SimdLevel::choose (SimdLevel::startLevel()); }
};
} // namespace

TEST_P (SmootherChainsTest, OneChainLeavesThePlainLoopsState)
{
    const int lengths[] = { 0, 1, 2, 7, 31, 32, 33, 63, 64, 65, 100, 511, 512, 513, 1024, 1025, 3000, 20000 };
    const float coefficients[] = { lfoCoefficient1x, lfoCoefficient2x, 3000.0f * pi / 384000.0f, 0.5f, 1.0f, 3.0f };

    for (bool flush : { false, true })
    {
        const ScopedDenormalModes mode (flush);
        for (const char* kind : signalKinds)
            for (float g : coefficients)
            {
                const auto x = signal (kind, 20000, 88200.0f, 7);
                for (float start : { 0.0f, -0.0f, 0.375f, -1.7f, 1.0e-39f })
                {
                    // The plain loop's state after every prefix, in one pass.
                    std::vector<float> plain (x.size() + 1, start);
                    for (size_t k = 0; k < x.size(); ++k)
                        plain[k + 1] = plainRun (plain[k], g, &x[k], 1);

                    for (const auto& guess : guessModes)
                        for (int n : lengths)
                        {
                            SmootherChains::Chain chain { start, g, x.data(), n };
                            SmootherChains::run (&chain, 1, guess.options);
                            ASSERT_EQ (bits (chain.state), bits (plain[(size_t) n]))
                                << kind << ", g " << g << ", start " << start << ", " << guess.name << ", length "
                                << n << ", flush " << flush;
                        }
                }
            }
    }
}

TEST_P (SmootherChainsTest, ChainsSideBySideEachLeaveTheirOwn)
{
    // Up to four chains of different inputs, coefficients and lengths in one call.
    struct Case
    {
        int count;
        int lengths[4];
    };
    const Case cases[] = {
        { 2, { 512, 512 } },    { 2, { 1024, 1024 } }, { 2, { 1, 3000 } },         { 2, { 700, 0 } },
        { 3, { 100, 200, 300 } }, { 4, { 512, 17, 4000, 256 } }, { 4, { 64, 64, 64, 64 } },
    };
    const char* kinds[] = { "sine", "mix", "noise", "square" };
    const float coefficients[] = { lfoCoefficient1x, lfoCoefficient2x, lfoCoefficient2x, 0.05f };
    const float starts[] = { 0.1f, -0.6f, 0.0f, 2.0f };

    std::vector<std::vector<float>> inputs;
    for (int c = 0; c < 4; ++c)
        inputs.push_back (signal (kinds[c], 4000, 44100.0f, 11u + (unsigned) c));

    for (const auto& guess : guessModes)
        for (const auto& test : cases)
        {
            SmootherChains::Chain chains[4];
            for (int c = 0; c < test.count; ++c)
                chains[c] = { starts[c], coefficients[c], inputs[(size_t) c].data(), test.lengths[c] };
            SmootherChains::run (chains, test.count, guess.options);

            for (int c = 0; c < test.count; ++c)
                EXPECT_EQ (bits (chains[c].state),
                           bits (plainRun (starts[c], coefficients[c], inputs[(size_t) c].data(), test.lengths[c])))
                    << guess.name << ", " << test.count << " chains, chain " << c;
        }
}

INSTANTIATE_TEST_SUITE_P (LaneModes, SmootherChainsTest, testing::Values (false, true),
                          [] (const testing::TestParamInfo<bool>& info)
                          { return std::string (info.param ? "baseline" : "widest"); });

//==============================================================================
// Lfo::advanceBoth against the same number of step calls of each LFO.
namespace
{
struct LfoSetUp
{
    int waveForm;
    float frequency;
    bool outputEnabled;
};

class LfoAdvanceBoth : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { SimdLevel::choose (GetParam() ? SimdLevel::Level::baseline : SimdLevel::Level::avx512); }
    void TearDown() override { SimdLevel::choose (SimdLevel::startLevel()); }
};

} // namespace

TEST_P (LfoAdvanceBoth, LeavesTheStateOfAsManySteps)
{
    const int all = Lfo::sineWave | Lfo::squareWave | Lfo::sampleHoldWave;
    const LfoSetUp modulation[] = {
        { Lfo::sineWave, 0.3f, true },       { Lfo::sineWave, 50.0f, true }, { Lfo::squareWave, 7.0f, true },
        { Lfo::sampleHoldWave, 120.0f, true }, { all, 3.3f, true },            { 0, 2.0f, true },
        { Lfo::sineWave, 0.0f, true },       { Lfo::sineWave | Lfo::squareWave, 17.0f, true },
        { Lfo::sineWave | Lfo::sampleHoldWave, 0.05f, true }, { Lfo::sineWave, 5.0f, false },
    };
    const LfoSetUp vibrato[] = { { Lfo::sineWave, 4.0f, true }, { Lfo::sineWave, 10.0f, false } };

    // Smoother states: a plain one, both zeros, a denormal, beyond the waves' range (an earlier
    // setting) and far beyond it, where the end state cannot come from the last inputs alone.
    const float starts[] = { 0.8f, -0.0f, 0.0f, 1.0e-39f, 7.25f, -1.0e30f };

    for (bool flush : { false, true })
    for (float start : starts)
    for (float rate : { 44100.0f, 88200.0f })
        for (const auto& m : modulation)
            for (const auto& v : vibrato)
            {
                const ScopedDenormalModes mode (flush);
                Lfo stepped[2] = { Lfo (m.waveForm), Lfo (v.waveForm) };
                Lfo advanced[2] = { Lfo (m.waveForm), Lfo (v.waveForm) };
                for (int j = 0; j < 2; ++j)
                    for (auto* lfo : { &stepped[j], &advanced[j] })
                    {
                        lfo->rng.setSeed (5 + j);
                        lfo->frequency = j == 0 ? m.frequency : v.frequency;
                        lfo->sampleRate = rate;
                        lfo->sampleRateInv = 1.0f / rate;
                        lfo->phase = j == 0 ? -2.9f : 1.2f;
                        lfo->smoothedOutput = j == 0 ? start : -0.1f;
                    }

                // Runs shorter and longer than the chunks the phases are computed in, and around
                // twice the windows the smoother's end state may come from.
                for (int steps : { 0, 1, 40, 111, 112, 113, 175, 176, 177, 319, 320, 321, 511, 512, 513, 1500, 30000 })
                {
                    for (int k = 0; k < steps; ++k)
                    {
                        stepped[0].step (m.outputEnabled);
                        stepped[1].step (v.outputEnabled);
                    }
                    Lfo::advanceBoth (advanced[0], m.outputEnabled, advanced[1], v.outputEnabled, steps);

                    SCOPED_TRACE (testing::Message() << "flush " << flush << ", start " << start << ", waves " << m.waveForm << " at " << m.frequency << " Hz, vibrato "
                                                     << v.outputEnabled << ", rate " << rate << ", runs up to "
                                                     << steps);
                    expectSameLfo (advanced[0], stepped[0]);
                    expectSameLfo (advanced[1], stepped[1]);
                }
            }
}

INSTANTIATE_TEST_SUITE_P (LaneModes, LfoAdvanceBoth, testing::Values (false, true),
                          [] (const testing::TestParamInfo<bool>& info)
                          { return std::string (info.param ? "baseline" : "widest"); });

// A smoother far beyond the waves' range cannot have forgotten its start by the chunk's end, so
// the whole chunk is heard after all: its phases (with the wraps and their held values) are run
// again from the chunk's start. Against as many steps, from that state again before each run.
TEST_P (LfoAdvanceBoth, FarOffSmootherHearsTheWholeRun)
{
    const LfoSetUp setUps[] = { { Lfo::sineWave | Lfo::sampleHoldWave, 45.0f, true },
                                { Lfo::sineWave | Lfo::squareWave | Lfo::sampleHoldWave, 120.0f, true } };
    for (float rate : { 44100.0f, 88200.0f })
        for (const auto& m : setUps)
            for (float start : { -1.0e30f, 2.0e12f, 0.5f })
            {
                Lfo stepped[2] = { Lfo (m.waveForm), Lfo (Lfo::sineWave) };
                Lfo advanced[2] = { Lfo (m.waveForm), Lfo (Lfo::sineWave) };
                for (int j = 0; j < 2; ++j)
                    for (auto* lfo : { &stepped[j], &advanced[j] })
                    {
                        lfo->rng.setSeed (9 + j);
                        lfo->frequency = j == 0 ? m.frequency : 6.0f;
                        lfo->sampleRate = rate;
                        lfo->sampleRateInv = 1.0f / rate;
                        lfo->phase = j == 0 ? 2.5f : -1.0f;
                    }

                for (int steps : { 200, 512, 350, 350, 350, 350, 512, 1500, 350, 350, 350, 512 })
                {
                    for (auto* lfo : { &stepped[0], &advanced[0], &stepped[1], &advanced[1] })
                        lfo->smoothedOutput = start;
                    // Every other run wraps (and takes a new held value) just before its end.
                    if (steps == 350)
                        for (auto* lfo : { &stepped[0], &advanced[0] })
                            lfo->phase = 3.1415927f - (float) (steps - 30) * (m.frequency * 2.0f * 3.1415927f / rate);
                    for (int k = 0; k < steps; ++k)
                    {
                        stepped[0].step (true);
                        stepped[1].step (true);
                    }
                    Lfo::advanceBoth (advanced[0], true, advanced[1], true, steps);

                    SCOPED_TRACE (testing::Message() << "waves " << m.waveForm << ", rate " << rate << ", start "
                                                     << start << ", run of " << steps);
                    expectSameLfo (advanced[0], stepped[0]);
                    expectSameLfo (advanced[1], stepped[1]);
                }
            }
}
