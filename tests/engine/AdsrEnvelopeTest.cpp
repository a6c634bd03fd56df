#include <gtest/gtest.h>

#include "Engine/voice/AdsrEnvelope.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace
{
AdsrEnvelope makeEnvelope (float attackMs, float decayMs, float sustain, float releaseMs, float rate = 44100.0f)
{
    AdsrEnvelope env;
    env.sampleRate = rate;
    env.setAttack (attackMs);
    env.setDecay (decayMs);
    env.setSustain (sustain);
    env.setRelease (releaseMs);
    return env;
}

// Steps until the state changes; returns the number of steps taken (-1 if it never does).
int stepsUntilLeaving (AdsrEnvelope& env, EnvelopeState from, int limit = 10'000'000)
{
    for (int i = 1; i <= limit; ++i)
    {
        env.processSample();
        if (env.state != from)
            return i;
    }
    return -1;
}

TEST (AdsrEnvelope, AttackPassesPointNineAfterAboutAThirdOfItsTime)
{
    struct Case { float attackMs; float rate; float deviance; };
    for (const auto c : { Case { 10.0f, 44100.0f, 1.0f }, Case { 1000.0f, 44100.0f, 1.0f },
                          Case { 1000.0f, 88200.0f, 1.0f }, Case { 1000.0f, 44100.0f, 1.4f } })
    {
        auto env = makeEnvelope (c.attackMs, 100.0f, 0.5f, 100.0f, c.rate);
        env.setUniqueDeriviance (c.deviance);
        env.startAttack();
        const int steps = stepsUntilLeaving (env, EnvelopeState::Attack);
        const double expected = std::log (10.0) / 7.170119543449628 * c.attackMs * c.deviance * c.rate / 1000.0;
        EXPECT_NEAR (steps, expected, expected * 0.01 + 2.0) << c.attackMs << " ms at " << c.rate;
        EXPECT_EQ (env.state, EnvelopeState::Decay);
        EXPECT_LE (env.value, 0.99f);
    }
}

TEST (AdsrEnvelope, DecayFallsToSustainAndHolds)
{
    auto env = makeEnvelope (1.0f, 50.0f, 0.3f, 100.0f);
    env.startAttack();
    stepsUntilLeaving (env, EnvelopeState::Attack);
    const int decaySteps = stepsUntilLeaving (env, EnvelopeState::Decay);
    ASSERT_GT (decaySteps, 0);
    EXPECT_EQ (env.state, EnvelopeState::Sustain);
    EXPECT_NEAR (env.value, 0.3f, 0.00002f);
    for (int i = 0; i < 1000; ++i)
        EXPECT_FLOAT_EQ (env.processSample(), 0.3f);
}

// With the sustain near or above the level where the attack ends, the plateau is capped at 0.9.
TEST (AdsrEnvelope, SustainPlateauIsCappedAtPointNine)
{
    for (const float sustain : { 0.95f, 1.0f })
    {
        auto env = makeEnvelope (5.0f, 500.0f, sustain, 100.0f);
        env.startAttack();
        stepsUntilLeaving (env, EnvelopeState::Attack);
        // The decay ends at once (the value is already within reach of the sustain level)...
        EXPECT_EQ (env.state, EnvelopeState::Sustain) << sustain;
        // ...and the next sample settles on the cap.
        EXPECT_FLOAT_EQ (env.processSample(), 0.9f) << sustain;
    }
}

TEST (AdsrEnvelope, ZeroSustainDecaysToSilenceLevel)
{
    auto env = makeEnvelope (1.0f, 10.0f, 0.0f, 100.0f);
    env.startAttack();
    stepsUntilLeaving (env, EnvelopeState::Attack);
    const int steps = stepsUntilLeaving (env, EnvelopeState::Decay);
    // 0.0001 of the start value after one decay time; 0.00001 comes about a quarter later.
    EXPECT_GT (steps, 441);
    EXPECT_LT (steps, 441 * 1.4);
    EXPECT_EQ (env.processSample(), 0.0f);
}

TEST (AdsrEnvelope, ReleaseReachesSilenceAfterItsTime)
{
    for (const float start : { 0.9f, 0.3f, 0.01f })
    {
        auto env = makeEnvelope (1.0f, 10.0f, start, 200.0f);
        env.startAttack();
        while (env.state != EnvelopeState::Sustain)
            env.processSample();
        env.processSample();
        env.startRelease();
        const int steps = stepsUntilLeaving (env, EnvelopeState::Release);
        // About 0.00001 after one release time (8820 samples); Silent from 0.00002 down, which
        // comes earlier by the share of ln 2 in the whole fall.
        const double k = AdsrEnvelope::kRelease;
        const double expected = 8820.0 * (k + std::log (2.0) - std::log (start)) / (k - std::log (start + 0.0001));
        EXPECT_NEAR (steps, expected, expected * 0.005) << start;
        EXPECT_EQ (env.state, EnvelopeState::Silent);
        EXPECT_EQ (env.processSample(), 0.0f);
    }
}

TEST (AdsrEnvelope, RetriggerFromAHighValueEndsTheAttackAtOnce)
{
    auto env = makeEnvelope (1000.0f, 100.0f, 0.5f, 100.0f);
    env.value = 0.95f;
    env.state = EnvelopeState::Release;
    env.startAttack();
    EXPECT_EQ (env.value, 0.95f) << "startAttack keeps the value";
    const float v = env.processSample();
    EXPECT_EQ (env.state, EnvelopeState::Decay);
    EXPECT_LT (v, 0.95f) << "one decay step runs in the same call";

    // Above 0.99 the value is capped before the decay step.
    env.value = 0.999f;
    env.startAttack();
    EXPECT_LT (env.processSample(), 0.99f);
}

TEST (AdsrEnvelope, ReleaseOfASilentEnvelopeIsSilentAgainAfterOneStep)
{
    auto env = makeEnvelope (10.0f, 10.0f, 0.5f, 10.0f);
    env.startRelease();
    EXPECT_EQ (env.state, EnvelopeState::Release);
    EXPECT_EQ (env.processSample(), 0.0f);
    EXPECT_EQ (env.state, EnvelopeState::Silent);
}

TEST (AdsrEnvelope, SecondReleaseKeepsTheCoefficient)
{
    auto env = makeEnvelope (1.0f, 10.0f, 0.8f, 100.0f);
    env.startAttack();
    for (int i = 0; i < 2000; ++i)
        env.processSample();
    env.startRelease();
    for (int i = 0; i < 500; ++i)
        env.processSample();
    const float coef = env.coef;
    env.startRelease();
    EXPECT_EQ (env.coef, coef);
}

// The per-sample factor of a running stage, measured on the output: the attack shrinks the distance
// to 1 by it, decay and release shrink the value itself.
double measuredStep (AdsrEnvelope& env)
{
    const double before = env.value;
    const bool attack = env.state == EnvelopeState::Attack;
    const double after = env.processSample();
    return attack ? (1.0 - after) / (1.0 - before) : after / before;
}

// The same factor from the curves' definition: over a time of ms the attack closes the distance to
// 1 down to e^-7.17 of it (0.001 / 1.3), the decay falls to sustain + 0.0001 of its start and the
// release to 0.00001, each in steps of 1 + ln(target) / samples.
double attackStep (double ms, double rate = 44100.0)
{
    return 1.0 + std::log (0.001 / 1.3) / (rate * ms / 1000.0);
}

double decayStep (double sustain, double ms, double rate = 44100.0)
{
    return 1.0 + std::log (std::min (0.99, sustain + 0.0001)) / (rate * ms / 1000.0);
}

double releaseStep (double from, double ms, double rate = 44100.0)
{
    return 1.0 + (std::log (0.00001) - std::log (from + 0.0001)) / (rate * ms / 1000.0);
}

void runInto (AdsrEnvelope& env, EnvelopeState stage)
{
    env.startAttack();
    if (stage == EnvelopeState::Attack)
    {
        for (int i = 0; i < 20; ++i)
            env.processSample();
        return;
    }
    stepsUntilLeaving (env, EnvelopeState::Attack);
    if (stage == EnvelopeState::Release)
    {
        env.startRelease();
        env.processSample();
    }
}

// Every stage runs at its time scaled by the per-voice factor; the sustain level is not scaled.
TEST (AdsrEnvelope, UniqueDerivianceScalesEffectiveTimes)
{
    for (const double u : { 0.5, 1.0, 1.4 })
    {
        auto env = makeEnvelope (40.0f, 200.0f, 0.4f, 300.0f);
        env.setUniqueDeriviance ((float) u);

        env.startAttack();
        EXPECT_NEAR (measuredStep (env), attackStep (40.0 * u), 1.0e-6) << u;
        stepsUntilLeaving (env, EnvelopeState::Attack);
        EXPECT_NEAR (measuredStep (env), decayStep (0.4, 200.0 * u), 1.0e-6) << u;
        stepsUntilLeaving (env, EnvelopeState::Decay);
        EXPECT_FLOAT_EQ (env.processSample(), 0.4f) << u;

        const double from = env.value;
        env.startRelease();
        EXPECT_NEAR (measuredStep (env), releaseStep (from, 300.0 * u), 1.0e-6) << u;
    }
}

// A change is heard on the next sample. Attack and release times set during their own stage run
// without the per-voice factor (1.5 here) until the stage ends; the next stage start has it again.
TEST (AdsrEnvelope, SettingsChangeARunningStageAtOnce)
{
    constexpr double u = 1.5;
    struct Case
    {
        const char* what;
        EnvelopeState stage;
        std::function<void (AdsrEnvelope&)> change;
        // Given the envelope at the change; none: the stage goes on as without the change.
        std::function<std::optional<double> (const AdsrEnvelope&)> expected;
    };
    const Case cases[] = {
        { "attack time in attack", EnvelopeState::Attack, [] (auto& e) { e.setAttack (20.0f); },
          [] (auto&) { return attackStep (20.0); } },
        { "factor in attack", EnvelopeState::Attack, [] (auto& e) { e.setUniqueDeriviance (0.5f); },
          [] (auto&) { return attackStep (100.0); } },
        { "decay time in decay", EnvelopeState::Decay, [] (auto& e) { e.setDecay (50.0f); },
          [] (auto&) { return decayStep (0.3, 50.0); } },
        { "sustain in decay", EnvelopeState::Decay, [] (auto& e) { e.setSustain (0.1f); },
          [] (auto&) { return decayStep (0.1, 300.0 * u); } },
        { "factor in decay", EnvelopeState::Decay, [] (auto& e) { e.setUniqueDeriviance (0.5f); },
          [] (auto&) { return decayStep (0.3, 300.0 * 0.5); } },
        { "attack time in decay", EnvelopeState::Decay, [] (auto& e) { e.setAttack (500.0f); },
          [] (auto&) { return decayStep (0.3, 300.0 * u); } },
        { "release time in release", EnvelopeState::Release, [] (auto& e) { e.setRelease (40.0f); },
          [] (auto& e) { return releaseStep (e.value, 40.0); } },
        { "factor in release", EnvelopeState::Release, [] (auto& e) { e.setUniqueDeriviance (0.5f); },
          [] (auto& e) { return releaseStep (e.value, 200.0); } },
        { "decay time in release", EnvelopeState::Release, [] (auto& e) { e.setDecay (5.0f); },
          [] (auto&) { return std::nullopt; } },
    };

    for (const auto& c : cases)
    {
        auto env = makeEnvelope (100.0f, 300.0f, 0.3f, 200.0f);
        env.setUniqueDeriviance ((float) u);
        runInto (env, c.stage);
        ASSERT_EQ (env.state, c.stage) << c.what;

        AdsrEnvelope unchanged = env;
        const double asBefore = measuredStep (unchanged);
        c.change (env);
        const auto expected = c.expected (env);
        EXPECT_NEAR (measuredStep (env), expected.value_or (asBefore), 1.0e-6) << c.what;
    }

    // After an attack ran at a time set during it, the next note's attack has the factor again.
    auto env = makeEnvelope (100.0f, 300.0f, 0.3f, 200.0f);
    env.setUniqueDeriviance ((float) u);
    runInto (env, EnvelopeState::Attack);
    env.setAttack (20.0f);
    env.startAttack();
    EXPECT_NEAR (measuredStep (env), attackStep (20.0 * u), 1.0e-6);

    // Sustain: the plateau follows on the very next sample.
    runInto (env, EnvelopeState::Sustain);
    stepsUntilLeaving (env, EnvelopeState::Decay);
    env.setSustain (0.2f);
    EXPECT_FLOAT_EQ (env.processSample(), 0.2f);
}

TEST (AdsrEnvelope, SilenceDropsToZeroAtOnce)
{
    auto env = makeEnvelope (1.0f, 1.0f, 1.0f, 1000.0f);
    env.startAttack();
    for (int i = 0; i < 500; ++i)
        env.processSample();
    env.silence();
    EXPECT_EQ (env.value, 0.0f);
    EXPECT_EQ (env.state, EnvelopeState::Silent);
    EXPECT_EQ (env.processSample(), 0.0f);
}
} // namespace
