#include <gtest/gtest.h>

#include <limits>

#include "Engine/modulation/Lfo.h"
#include "Engine/simd/EngineMath.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>
#include <cmath>
#include <optional>
#include <set>

namespace
{
constexpr float pi = 3.1415927f;

Lfo makeLfo (int waves, float rate = 44100.0f)
{
    Lfo lfo (waves);
    lfo.sampleRate = rate;
    lfo.sampleRateInv = 1.0f / rate;
    return lfo;
}
} // namespace

TEST (Lfo, RateKnobFollowsItsExponentialCurve)
{
    struct Case { float v; float hz; };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 50.0f / 12.0f }, // e^(0.5 ln 121) = 11
        { 1.0f, 50.0f },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.setRateParameter (c.v);
        EXPECT_NEAR (lfo.rawFrequency, c.hz, 1.0e-4f) << c.v;
        EXPECT_EQ (lfo.frequency, lfo.rawFrequency);
        EXPECT_EQ (lfo.rawParam, c.v);
    }
}

TEST (Lfo, SyncRateTableAndOutOfRangeIndexes)
{
    struct Case { float v; float rate; };
    const Case cases[] = {
        { 0.0f, 0.125f }, { 0.124f, 0.125f }, { 0.125f, 0.25f }, { 0.25f, 1.0f / 3.0f },
        { 0.5f, 1.0f },   { 0.99f, 3.0f },    { 1.0f, 4.0f },    { 1.1f, 4.0f },
        { 1.125f, 1.0f }, { 2.0f, 1.0f },     { -0.5f, 1.0f },   { std::nanf (""), 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Lfo::syncRateFor (c.v), c.rate) << c.v;
}

TEST (Lfo, SyncSwitchWaitsForTheHostAndUnsyncRestoresTheRate)
{
    Lfo lfo;
    lfo.setRateParameter (0.5f);
    const float free = lfo.frequency;

    lfo.setSynced (true);
    EXPECT_EQ (lfo.frequency, free); // unchanged until the next block
    EXPECT_EQ (lfo.syncRate, 1.0f);

    lfo.setRateParameter (1.0f); // while synced: only the multiplier follows
    EXPECT_EQ (lfo.syncRate, 4.0f);
    EXPECT_EQ (lfo.frequency, free);

    lfo.setSynced (false);
    EXPECT_NEAR (lfo.frequency, 50.0f, 1.0e-4f);
}

TEST (Lfo, SyncToHostTakesThePhaseFromTheBeat)
{
    // Phase -pi at every whole cycle; syncRate cycles per beat; the starting phase is 1.
    struct Case { float knob; std::optional<float> bpm; std::optional<double> ppq; float frequency, phase; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 0.5f, 120.0f, 1.25, 2.0f, -pi / 2.0f },          // 1.25 cycles in
        { 1.0f, 120.0f, 1.25, 8.0f, -pi },                 // 4 per beat: 5 cycles, a whole number
        { 0.25f, 90.0f, 0.5, 0.5f, -2.0f * pi / 3.0f },    // a third per beat: 1/6 cycle
        { 0.5f, 174.0f, -0.25, 2.9f, pi / 2.0f },          // pre-roll: a quarter before the start
        { 0.5f, 120.0f, 1000000.3, 2.0f, -0.4f * pi },     // far into a session, still in the beat
        { 0.5f, std::nullopt, 0.125, 2.0f, -0.75f * pi },  // no tempo: 2 beats per second
        { 0.5f, nan, 0.125, 2.0f, -0.75f * pi },           // a non-finite tempo counts as none
        // No position: the phase runs on.
        { 0.5f, 90.0f, std::nullopt, 1.5f, 1.0f },
        { 0.5f, std::nullopt, std::nullopt, 2.0f, 1.0f },
        { 0.0f, std::nullopt, std::nullopt, 0.25f, 1.0f },
        { 0.5f, 120.0f, std::numeric_limits<double>::infinity(), 2.0f, 1.0f },
        { 0.5f, -120.0f, std::nullopt, 2.0f, 1.0f },       // a negative tempo counts as none
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.phase = 1.0f;
        lfo.setSynced (true);
        lfo.setRateParameter (c.knob);
        lfo.syncToHost (c.bpm, c.ppq);
        EXPECT_FLOAT_EQ (lfo.frequency, c.frequency) << c.bpm.value_or (-1) << " " << c.ppq.value_or (-1);
        EXPECT_NEAR (lfo.phase, c.phase, 2.0e-6f) << c.bpm.value_or (-1) << " " << c.ppq.value_or (-1);
    }

    Lfo unsynced;
    unsynced.setRateParameter (0.5f);
    unsynced.phase = 1.0f;
    unsynced.syncToHost (120.0f, 1.0);
    EXPECT_EQ (unsynced.phase, 1.0f);
    EXPECT_EQ (unsynced.frequency, unsynced.rawFrequency);
}

namespace
{
// Difference of two phases, brought into -pi..pi.
double phaseStep (double from, double to)
{
    return std::remainder (to - from, 2.0 * M_PI);
}

struct SweepResult
{
    double cycles = 0;      // unwrapped phase travelled after the first sync, in cycles
    double largestJump = 0; // largest phase change made by a later block's sync (radians)
};

// Steps a synced LFO through blocks of a stream, syncing it before each block the way the audio
// callback does. position (block index) gives the host's quarter-note position, if any.
template <typename Position>
SweepResult sweep (Lfo& lfo, std::optional<float> bpm, Position position, int blocks, int blockSize)
{
    SweepResult r;
    for (int b = 0; b < blocks; ++b)
    {
        const float before = lfo.phase;
        lfo.syncToHost (bpm, position (b));
        if (b > 0) // the first block's sync only sets the start
        {
            const double jump = phaseStep (before, lfo.phase);
            r.largestJump = std::max (r.largestJump, std::abs (jump));
            r.cycles += jump / (2.0 * M_PI);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const float from = lfo.phase;
            lfo.step();
            r.cycles += phaseStep (from, lfo.phase) / (2.0 * M_PI);
        }
    }
    return r;
}
} // namespace

TEST (Lfo, PlayingTransportGivesCyclesPerBeatWithoutJumps)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int blocks = 800; // 4.6 s

    struct Case { float bpm; float knob; double cyclesPerBeat; };
    const Case cases[] = {
        { 60.0f, 0.5f, 1.0 },  { 90.0f, 0.5f, 1.0 },   { 120.0f, 0.5f, 1.0 },
        { 174.0f, 0.5f, 1.0 }, { 120.0f, 0.2f, 0.25 }, { 174.0f, 0.9f, 3.0 },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::sineWave, (float) rate);
        lfo.setRateParameter (c.knob);
        lfo.setSynced (true);

        const double start = 2.3; // beats
        const double beatsPerBlock = blockSize * c.bpm / 60.0 / rate;
        const auto r = sweep (lfo, c.bpm, [&] (int b) { return std::optional<double> (start + b * beatsPerBlock); },
                              blocks, blockSize);

        const double beats = blocks * beatsPerBlock;
        EXPECT_NEAR (r.cycles, beats * c.cyclesPerBeat, 1.0e-3)
            << c.bpm << " bpm";
        EXPECT_LT (r.largestJump, 1.0e-3) << c.bpm << " bpm";
    }
}

TEST (Lfo, SyncedWithoutPositionRunsOnAtTheTempo)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 1024;
    constexpr int blocks = 188; // about 4 s

    struct Case { std::optional<float> bpm; float knob; double hz; };
    const Case cases[] = {
        { std::nullopt, 0.5f, 2.0 }, // stand-alone: no tempo either, 120 bpm
        { std::nullopt, 1.0f, 8.0 },
        { 90.0f, 0.5f, 1.5 },       // a tempo without a position
        { 174.0f, 0.2f, 0.725 },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::sineWave, (float) rate);
        lfo.setRateParameter (c.knob);
        lfo.setSynced (true);
        lfo.phase = 0.5f;

        const auto r = sweep (lfo, c.bpm, [] (int) { return std::optional<double>(); }, blocks, blockSize);

        // The phase is stepped in float: the rate is exact to a few parts in 10^4.
        const double expected = c.hz * blocks * blockSize / rate;
        EXPECT_NEAR (r.cycles, expected, 1.0e-3 * expected) << c.hz;
        EXPECT_EQ (r.largestJump, 0.0) << c.hz;
    }
}

TEST (Lfo, SampleAndHoldChangesOncePerCycleAndStartsAtZero)
{
    auto lfo = makeLfo (Lfo::sampleHoldWave, 1000.0f);
    lfo.frequency = 10.0f; // 100 samples per cycle

    for (int i = 0; i < 40; ++i)
        lfo.step();
    EXPECT_EQ (lfo.sampleHoldValue, 0.0f); // no wrap yet

    std::set<float> seen;
    int wraps = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const float before = lfo.phase;
        const float held = lfo.sampleHoldValue;
        lfo.step();
        const bool wrapped = lfo.phase < before;
        wraps += wrapped ? 1 : 0;
        if (! wrapped)
            ASSERT_EQ (lfo.sampleHoldValue, held);
        else
        {
            EXPECT_GE (lfo.sampleHoldValue, -1.0f);
            EXPECT_LT (lfo.sampleHoldValue, 1.0f);
            EXPECT_EQ (lfo.squareValue(), 1.0f); // the wrapping step still reads the old phase
            seen.insert (lfo.sampleHoldValue);
        }
    }
    EXPECT_EQ (wraps, 10);
    EXPECT_EQ (seen.size(), 10u);
}

TEST (Lfo, StandingPhaseSettlesOnTheSumOfTheEnabledWaves)
{
    struct Case { int waves; float phase; float settled; };
    const Case cases[] = {
        { Lfo::squareWave, 0.0f, -1.0f }, // square is +1 only above phase 0
        { Lfo::sineWave | Lfo::squareWave, pi / 2.0f, 2.0f },
        { 0, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (c.waves);
        lfo.phase = c.phase;
        lfo.smoothedOutput = 0.5f;
        float y = 0.0f;
        for (int i = 0; i < 2000; ++i)
            y = lfo.step();
        EXPECT_EQ (lfo.phase, c.phase);
        EXPECT_NEAR (y, c.settled, 1.0e-5f) << c.waves;
    }
}

TEST (Lfo, SineFollowsItsRateThroughTheSmoother)
{
    auto lfo = makeLfo (Lfo::sineWave, 48000.0f);
    lfo.frequency = 5.0f;

    // 3000 Hz smoothing lags a 5 Hz sine by far less than a degree.
    for (int i = 1; i <= 48000; ++i)
    {
        const float y = lfo.step();
        const double expected = std::sin (2.0 * M_PI * 5.0 * i / 48000.0);
        ASSERT_NEAR (y, expected, 0.01) << i;
    }
}

TEST (Lfo, DisabledOutputKeepsTheSmootherButRunsThePhase)
{
    auto lfo = makeLfo (Lfo::sineWave);
    lfo.frequency = 5.0f;
    for (int i = 0; i < 100; ++i)
        lfo.step();

    const float smoothed = lfo.smoothedOutput;
    const float phase = lfo.phase;
    EXPECT_EQ (lfo.step (false), 0.0f);
    EXPECT_EQ (lfo.smoothedOutput, smoothed);
    EXPECT_GT (lfo.phase, phase);
}

// steadyPhases against the plain additions, from phases at binade edges, near zero and pi, with
// increments that round alike on a binade's grid, that tie on it, or that stand still.
TEST (Lfo, SteadyPhasesAreThoseOfTheStepByStepAdditions)
{
    const float grid1 = std::ldexp (1.0f, -23); // the grid of [1, 2)
    struct Case
    {
        float phase, increment;
    };
    const Case cases[] = {
        { -3.0f, 3.45e-4f },
        { -3.1415927f, 2.0f * pi * 4.8547f / 88200.0f },
        { 0.1f, 2.0f * pi * 50.0f / 44100.0f },
        { 1.0f, 1.5f * grid1 },                 // a tie, from an even phase
        { 1.0f + grid1, 1.5f * grid1 },         // and from an odd one
        { 1.0f, 0.5f * grid1 },                 // a tie that stands still at 1
        { 1.0f + grid1, 0.5f * grid1 },         // the same tie, moving
        { 0.7f, 1.0e-9f },                      // below half the grid: stands
        { 2.0f - grid1, grid1 },                // into the next binade at once
        { -1.0f, 3.0f * grid1 },                // out of a binade, going down in magnitude
        { -0.5000001f, 1.0e-7f },
        { 3.1415e0f, 1.0e-5f },                 // up to pi and the wrap
        { 1.0e-30f, 3.0e-4f },                  // tiny binades near zero
        { -1.0e-6f, 3.0e-4f },
        { 0.0f, 3.0e-4f },
        { -0.0f, 0.0f },
        { 2.0f, 0.0f },
        { 3.2f, 0.0f },                         // past pi: wraps on the first step
        { 0.25f, 3.0f },                        // more than a binade a step
        { 1.0e-40f, 1.0e-44f },                 // subnormal phases, on their fixed grid
        { -1.0e-40f, 3.0e-45f },
        { 1.1e-38f, 1.0e-39f },                 // from subnormal into the normal binades
    };

    for (const auto& c : cases)
    {
        constexpr int n = 3000;
        std::vector<float> plain (n);
        float p = c.phase;
        for (int k = 0; k < n; ++k)
        {
            p = p + c.increment;
            plain[(size_t) k] = p;
            if (p > pi)
                p = p - 6.2831855f;
        }

        // As the LFO uses it: steady stretches where given, else one plain step.
        std::vector<float> combined (n);
        p = c.phase;
        for (int k = 0; k < n;)
        {
            if (const int r = Lfo::steadyPhases (p, c.increment, n - k, &combined[(size_t) k]); r > 0)
            {
                ASSERT_LE (r, n - k);
                p = combined[(size_t) (k + r - 1)];
                k += r;
                continue;
            }
            p = p + c.increment;
            combined[(size_t) k++] = p;
            if (p > pi)
                p = p - 6.2831855f;
        }

        for (int k = 0; k < n; ++k)
            ASSERT_EQ (std::bit_cast<uint32_t> (combined[(size_t) k]), std::bit_cast<uint32_t> (plain[(size_t) k]))
                << "from " << c.phase << " by " << c.increment << ", step " << k;
    }
}

// Step by step against a literal model of one step (phase, wrap with a new held value, the three
// waves, the smoother in double), for every set of waves, through a rate that changes, a phase
// moved from outside, the output switched off and on, a smoother put back at rest on +0 (which a
// silent LFO skips), and a sample rate of 0 (an infinite smoothing coefficient).
TEST (Lfo, StepsAreThoseOfALiteralModel)
{
    struct Model
    {
        float phase = 0.0f, hold = 0.0f, state = 0.0f;
        juce::Random rng;

        float step (int waves, float frequency, float rateInv, bool on)
        {
            phase = phase + (frequency * pi * 2.0f) * rateInv;
            const float read = phase;
            if (phase > pi)
            {
                phase = phase - 6.2831855f;
                hold = 2.0f * rng.nextFloat() - 1.0f;
            }
            if (! on)
                return 0.0f;
            const float x = ((waves & 1) != 0 ? EngineMath::sin (read) : 0.0f) + ((waves & 2) != 0 ? (read > 0.0f ? 1.0f : -1.0f) : 0.0f)
                          + ((waves & 4) != 0 ? hold : 0.0f);
            const float g = 3000.0f * pi * rateInv;
            const float v = (x - state) * g / (1.0f + g);
            const double y = static_cast<double> (state) + static_cast<double> (v);
            state = static_cast<float> (y + static_cast<double> (v));
            return static_cast<float> (y);
        }
    };
    const auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };

    for (const float rate : { 88200.0f, 0.0f })
    {
        for (int waves = 0; waves < 8; ++waves)
        {
            auto lfo = makeLfo (waves, rate);
            Model model;
            lfo.rng.setSeed (1234 + waves);
            model.rng.setSeed (1234 + waves);
            lfo.frequency = 7.0f;
            bool on = true;

            for (int i = 0; i < 3000; ++i)
            {
                if (i == 500 || i == 1700)
                    lfo.frequency = lfo.frequency * 3.3f + 0.1f;
                if (i == 900 || i == 2203)
                    lfo.phase = model.phase = (i == 900 ? 3.1f : -2.0f);
                if (i == 1200)
                    lfo.frequency = 0.0f; // a standing phase
                if (i % 701 == 0)
                    on = ! on;
                if (i == 2500)
                    lfo.smoothedOutput = model.state = 0.0f;

                const float expected = model.step (waves, lfo.frequency, lfo.sampleRateInv, on);
                const float actual = lfo.step (on);
                ASSERT_EQ (bits (actual), bits (expected)) << "waves " << waves << " rate " << rate << " step " << i;
                ASSERT_EQ (bits (lfo.smoothedOutput), bits (model.state)) << waves << " " << i;
                ASSERT_EQ (bits (lfo.phase), bits (model.phase)) << waves << " " << i;
                ASSERT_EQ (bits (lfo.sampleHoldValue), bits (model.hold)) << waves << " " << i;
            }
        }
    }
}

// stepTwice against two calls of step (checked against the literal model above), for every set
// of waves, with wraps inside a pair, a rate change, a moved phase, the output switched, and a
// smoother put back at rest on +0 between pairs.
TEST (Lfo, TwoStepsAtOnceAreTwoSteps)
{
    const auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };
    for (int waves = 0; waves < 8; ++waves)
    {
        auto single = makeLfo (waves, 88200.0f);
        single.rng.setSeed (99 + waves);
        single.frequency = 21.0f; // a wrap every 4200 steps, at either step of a pair
        auto paired = single;
        bool on = true;

        for (int i = 0; i < 20000; i += 2)
        {
            if (i == 6000)
                single.frequency = paired.frequency = 1234.5f; // a wrap every 71.4 steps
            if (i == 9000)
                single.phase = paired.phase = 3.14159f;
            if (i % 1402 == 0)
                on = ! on;
            if (i == 15000)
                single.smoothedOutput = paired.smoothedOutput = 0.0f;

            const float a1 = single.step (on);
            const float a2 = single.step (on);
            float b1 = -7.0f, b2 = -7.0f;
            paired.stepTwice (on, b1, b2);
            ASSERT_EQ (bits (b1), bits (a1)) << "waves " << waves << " step " << i;
            ASSERT_EQ (bits (b2), bits (a2)) << "waves " << waves << " step " << i + 1;
            ASSERT_EQ (bits (paired.phase), bits (single.phase)) << waves << " " << i;
            ASSERT_EQ (bits (paired.readPhase), bits (single.readPhase)) << waves << " " << i;
            ASSERT_EQ (bits (paired.sampleHoldValue), bits (single.sampleHoldValue)) << waves << " " << i;
            ASSERT_EQ (bits (paired.smoothedOutput), bits (single.smoothedOutput)) << waves << " " << i;
            ASSERT_EQ (paired.rng.getSeed(), single.rng.getSeed()) << waves << " " << i;
        }
    }
}
