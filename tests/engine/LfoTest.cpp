#include <gtest/gtest.h>

#include <limits>

#include "Engine/Lfo.h"

#include <cmath>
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

TEST (Lfo, SyncToHostWithAndWithoutPosition)
{
    struct Case { std::optional<float> bpm, ppq; float frequency, phase; };
    const Case cases[] = {
        { 120.0f, 1.25f, 2.0f, 0.0f },               // 2.5 cycles in: half way, phase 0
        { 90.0f, std::nullopt, 1.5f, -pi },
        { std::nullopt, std::nullopt, 2.0f, -pi },  // stand-alone: 2 beats per second
        { std::nullopt, 0.125f, 2.0f, -pi / 2.0f },
        // A host's non-finite tempo or position counts as not given.
        { std::numeric_limits<float>::quiet_NaN(), 0.125f, 2.0f, -pi / 2.0f },
        { 120.0f, std::numeric_limits<float>::infinity(), 2.0f, -pi },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.phase = 1.0f;
        lfo.setSynced (true); // rawParam 0.5: one cycle per beat
        lfo.setRateParameter (0.5f);
        lfo.syncToHost (c.bpm, c.ppq);
        EXPECT_FLOAT_EQ (lfo.frequency, c.frequency);
        EXPECT_NEAR (lfo.phase, c.phase, 1.0e-6f);
    }

    Lfo unsynced;
    unsynced.setRateParameter (0.5f);
    unsynced.phase = 1.0f;
    unsynced.syncToHost (120.0f, 1.0f);
    EXPECT_EQ (unsynced.phase, 1.0f);
    EXPECT_EQ (unsynced.frequency, unsynced.rawFrequency);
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
            EXPECT_EQ (lfo.squareValue, 1.0f); // the wrapping step still reads the old phase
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
