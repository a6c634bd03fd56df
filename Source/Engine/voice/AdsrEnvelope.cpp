/*
 * Computes the per-sample coefficients of the envelope's stages, and starts, stops and retunes
 * those stages. A stage start or a setting change computes coef once, from the stage's target
 * level and its length in samples; processSample in the header then applies it on every sample.
 * The time setters store both the time as set and the time scaled by the per-voice factor. They
 * recompute coef only for the stage that is running.
 */
#include "Engine/voice/AdsrEnvelope.h"

#include <cmath>

float AdsrEnvelope::attackCoefficient (float ms) const noexcept
{
    // At 44000 Hz and 10 ms there are 440 samples, so coef = -7.17 / 440, about -0.0163.
    return static_cast<float> (kAttack / static_cast<double> (samples (ms)));
}

float AdsrEnvelope::decayCoefficient (float sustainLevel, float ms) const noexcept
{
    // The target is clamped to 0.99 because a target of 1 or more would give a log of zero or
    // above, and the decay would never fall. The added 0.0001 keeps the log finite for a sustain
    // of 0.
    const double target = std::min (0.99, static_cast<double> (sustainLevel) + 0.0001);
    // This is a per-sample log slope: stepDecay multiplies the value by (1 + coef) on each sample,
    // so it reaches about the target after the stage time.
    return static_cast<float> (std::log (target) / static_cast<double> (samples (ms)));
}

float AdsrEnvelope::releaseCoefficient (float ms) const noexcept
{
    // The release starts from the current value, so its slope spans the distance from there down
    // to kRelease. The +0.0001 keeps the log finite when value is 0.
    const double fromValue = std::log (static_cast<double> (value) + 0.0001);
    return static_cast<float> ((kRelease - fromValue) / static_cast<double> (samples (ms)));
}

void AdsrEnvelope::startAttack() noexcept
{
    state = EnvelopeState::Attack;
    coef = attackCoefficient (effectiveAttack);
}

void AdsrEnvelope::startRelease() noexcept
{
    // A second release call while releasing keeps the running coefficient. Recomputing it from the
    // lower current value would stretch the fall.
    if (state != EnvelopeState::Release)
    {
        coef = releaseCoefficient (effectiveRelease);
        state = EnvelopeState::Release;
    }
}

void AdsrEnvelope::silence() noexcept
{
    value = 0.0f;
    state = EnvelopeState::Silent;
}

// The running-stage recomputations in the setters use the time just set, without the per-voice
// factor; the next stage start uses the effective time again.
void AdsrEnvelope::setAttack (float ms) noexcept
{
    attack = ms;
    effectiveAttack = ms * uniqueDeriviance;
    if (state == EnvelopeState::Attack)
        coef = attackCoefficient (ms);
}

void AdsrEnvelope::setDecay (float ms) noexcept
{
    decay = ms;
    effectiveDecay = ms * uniqueDeriviance;
    if (state == EnvelopeState::Decay)
        coef = decayCoefficient (effectiveSustain, ms);
}

void AdsrEnvelope::setSustain (float level) noexcept
{
    sustain = level;
    effectiveSustain = level;
    if (state == EnvelopeState::Decay)
        coef = decayCoefficient (level, effectiveDecay);
}

void AdsrEnvelope::setRelease (float ms) noexcept
{
    release = ms;
    effectiveRelease = ms * uniqueDeriviance;
    if (state == EnvelopeState::Release)
        coef = releaseCoefficient (ms);
}

void AdsrEnvelope::setUniqueDeriviance (float u) noexcept
{
    uniqueDeriviance = u;
    effectiveAttack = attack * u;
    if (state == EnvelopeState::Attack)
        coef = attackCoefficient (attack);

    effectiveDecay = decay * u;
    if (state == EnvelopeState::Decay)
        coef = decayCoefficient (sustain, effectiveDecay);

    effectiveSustain = sustain;
    effectiveRelease = release * u;
    if (state == EnvelopeState::Release)
        coef = releaseCoefficient (release);
}
