#pragma once

// A voice's filter: a 2-pole state-variable filter with level-dependent damping and multimode
// output, or a 4-pole cascade of one-pole TPT stages with zero-delay global feedback and a
// saturating first stage. Both share s1 and s2; switching filters clears nothing.
class FilterSection
{
public:
    float process2Pole (float x, float cutoffHz) noexcept;
    float process4Pole (float x, float cutoffHz) noexcept;

    // The same with the warped gain g = tan (warpArgument (cutoffHz)) taken by the caller. The
    // 4-pole step is FourPoleBatch's on a single lane: its arithmetic exists once.
    float warpArgument (float cutoffHz) const noexcept { return cutoffHz * sampleRateInv * 3.1415927f; }
    float process2PoleWarped (float x, float g) noexcept;
    float process4PoleWarped (float x, float g) noexcept;

    // Rate-dependent fields: rate, its inverse and the saturation scale.
    void setSampleRate (float rate) noexcept;

    float s1 = 0.0f;                        // 2-pole: band-pass state; 4-pole: stage 1 state
    float s2 = 0.0f;                        // 2-pole: low-pass state; 4-pole: stage 2 state
    float s3 = 0.0f;                        // 4-pole: stage 3 state
    float s4 = 0.0f;                        // 4-pole: stage 4 state
    float damping2Pole = 1.0f;              // 1 - resonance (resonance 0..0.991)
    float feedback4Pole = 0.0f;             // 3.5 * resonance
    float res4Corr = 970.0f / 44000.0f;     // stage-1 saturation input scale, 970/44000 * sqrt(44000 / rate)
    float res4CorrInv = 44000.0f / 970.0f;  // 1 / res4Corr
    float multimodeFrac = 0.0f;             // 0..1, 3 * multimode - multimodeSection
    int multimodeSection = 0;               // 0..3, 3 * multimode truncated
    float sampleRate = 44000.0f;            // Hz, the voice's internal rate
    float sampleRateInv = 1.0f / 44000.0f;  // 1 / sampleRate
    bool bandpassBlend = false;             // 2-pole output blends low-pass, band-pass, high-pass
    float multimode = 0.0f;                 // 0..1, the Multimode value
    bool filterSelfOscPush = false;         // extra negative damping in the 2-pole filter
};
