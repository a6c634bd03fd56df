#include <gtest/gtest.h>

#include "Engine/AdsrEnvelope.h"

#include <cmath>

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

TEST (AdsrEnvelope, SettingsChangeARunningStageAtOnce)
{
    // Sustain: the plateau follows on the very next sample.
    auto env = makeEnvelope (1.0f, 1.0f, 0.5f, 100.0f);
    env.startAttack();
    while (env.state != EnvelopeState::Sustain)
        env.processSample();
    env.setSustain (0.2f);
    EXPECT_FLOAT_EQ (env.processSample(), 0.2f);

    // Attack: the new time applies without the per-voice factor; the next start uses it again.
    auto a = makeEnvelope (100.0f, 10.0f, 0.5f, 100.0f);
    a.setUniqueDeriviance (1.5f);
    a.startAttack();
    EXPECT_FLOAT_EQ (a.coef, a.attackCoefficient (150.0f));
    a.setAttack (20.0f);
    EXPECT_FLOAT_EQ (a.coef, a.attackCoefficient (20.0f));
    a.startAttack();
    EXPECT_FLOAT_EQ (a.coef, a.attackCoefficient (30.0f));

    // Attack time changed during decay: nothing changes until the next attack.
    auto d = makeEnvelope (1.0f, 1000.0f, 0.1f, 100.0f);
    d.startAttack();
    stepsUntilLeaving (d, EnvelopeState::Attack);
    const float decayCoef = d.coef;
    d.setAttack (500.0f);
    EXPECT_EQ (d.coef, decayCoef);
}

// The per-voice factor scales every stage time; recomputations of the running attack and release
// use the times as set.
TEST (AdsrEnvelope, UniqueDerivianceScalesEffectiveTimes)
{
    auto env = makeEnvelope (10.0f, 20.0f, 0.4f, 30.0f);
    env.setUniqueDeriviance (0.5f);
    EXPECT_FLOAT_EQ (env.effectiveAttack, 5.0f);
    EXPECT_FLOAT_EQ (env.effectiveDecay, 10.0f);
    EXPECT_FLOAT_EQ (env.effectiveSustain, 0.4f);
    EXPECT_FLOAT_EQ (env.effectiveRelease, 15.0f);

    env.value = 0.5f;
    env.state = EnvelopeState::Release;
    env.setUniqueDeriviance (1.2f);
    EXPECT_FLOAT_EQ (env.coef, env.releaseCoefficient (30.0f));

    env.state = EnvelopeState::Decay;
    env.setUniqueDeriviance (1.2f);
    EXPECT_FLOAT_EQ (env.coef, env.decayCoefficient (0.4f, 24.0f));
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
