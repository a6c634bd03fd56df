#pragma once

#include <algorithm>

// Stages of an AdsrEnvelope; the numbers are part of the engine's vocabulary (Silent = 5).
enum class EnvelopeState : int
{
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4,
    Silent = 5
};

// Exponential ADSR. Every stage is a one-multiply recursion; its coefficient is computed only when
// a stage starts or a setting changes, never per sample. Times are in milliseconds.
class AdsrEnvelope
{
public:
    // ln(0.001 / 1.3): the attack aims past 1 so it reaches 0.9 after about 0.32 of its time.
    static constexpr double kAttack = -7.170119543449628;
    // ln(0.00001): the release falls to about -100 dB over its time.
    static constexpr double kRelease = -11.512925464970229;

    AdsrEnvelope() noexcept = default;

    float processSample() noexcept
    {
        switch (state)
        {
            case EnvelopeState::Attack:
                if (static_cast<double> (value - 1.0f) > -0.1)
                {
                    if (value > 0.99f)
                        value = 0.99f;
                    state = EnvelopeState::Decay;
                    coef = decayCoefficient (effectiveSustain, effectiveDecay);
                    return stepDecay();
                }
                value = value - (1.0f - value) * coef;
                return value;

            case EnvelopeState::Decay:
                return stepDecay();

            case EnvelopeState::Sustain:
                value = std::min (0.9f, effectiveSustain);
                return value;

            case EnvelopeState::Release:
                if (static_cast<double> (value) > 0.00002)
                    value = value * coef + value + 1e-18f;
                else
                    state = EnvelopeState::Silent;
                return value;

            case EnvelopeState::Silent:
            default:
                value = 0.0f;
                return value;
        }
    }

    void startAttack() noexcept;
    void startRelease() noexcept;
    void silence() noexcept;

    void setAttack (float ms) noexcept;
    void setDecay (float ms) noexcept;
    void setSustain (float level) noexcept;
    void setRelease (float ms) noexcept;
    void setUniqueDeriviance (float u) noexcept;

    float value = 0.0f;               // current output, 0..1
    float effectiveAttack = 0.0001f;  // ms, attack * uniqueDeriviance
    float effectiveDecay = 0.0001f;   // ms, decay * uniqueDeriviance
    float effectiveSustain = 0.0001f; // level, copy of sustain
    float effectiveRelease = 0.0001f; // ms, release * uniqueDeriviance
    float attack = 0.0001f;           // ms, as set
    float decay = 0.0001f;            // ms, as set
    float sustain = 0.0001f;          // level 0..1, as set
    float release = 0.0001f;          // ms, as set
    float coef = 0.0f;                // per-sample coefficient of the running stage
    EnvelopeState state = EnvelopeState::Silent;
    float sampleRate = 44000.0f;      // Hz, internal rate; written by the engine without recomputing coef
    float uniqueDeriviance = 1.0f;    // per-voice time factor, 0.5..1.5

    // Stage coefficients. The sample count is a float product (rate * ms / 1000); the logarithm
    // and the division are double.
    float samples (float ms) const noexcept { return sampleRate * ms / 1000.0f; }
    float attackCoefficient (float ms) const noexcept;
    float decayCoefficient (float sustainLevel, float ms) const noexcept;
    float releaseCoefficient (float ms) const noexcept;

private:
    float stepDecay() noexcept
    {
        if (static_cast<double> (value - effectiveSustain) < 0.00001)
            state = EnvelopeState::Sustain;
        else
            value = value + value * coef;
        return value;
    }
};
