/*
 * Steps one voice's filter by one sample, through either the 2-pole state-variable path or the
 * 4-pole cascade. The 4-pole arithmetic is FourPoleLanes::step run on a single lane. Callers that
 * already hold the warped gain use the Warped methods; the others compute g = tan(pi * cutoff /
 * rate) on each call.
 */
#include "Engine/filter/FilterSection.h"

#include "Engine/filter/FourPoleLanes.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/LanePacks.h"

#include <cmath>

void FilterSection::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    sampleRateInv = 1.0f / rate;
    // At 44000 Hz, c is 1 and res4Corr equals the field's default. At 88000 Hz, c ≈ 0.707 and
    // res4Corr ≈ 0.0156.
    const float c = std::sqrt (44000.0f / rate);
    res4Corr = (970.0f / 44000.0f) * c;
    res4CorrInv = 1.0f / res4Corr;
}

float FilterSection::process2Pole (float x, float cutoffHz) noexcept
{
    return process2PoleWarped (x, EngineMath::tan (warpArgument (cutoffHz)));
}

float FilterSection::process4Pole (float x, float cutoffHz) noexcept
{
    return process4PoleWarped (x, EngineMath::tan (warpArgument (cutoffHz)));
}

float FilterSection::process2PoleWarped (float x, float g) noexcept
{

    // The damping grows with the band state, which bounds self-oscillation; the odd terms make the
    // limiting slightly asymmetric.
    const float a = 0.0876f * s1;
    const float poly = (((0.0103592f * a + 0.00920833f) * a + 0.185f) * a + 0.05f) * a + 1.0f;
    const float push = filterSelfOscPush ? -1.035f : -1.0f;
    // At rest (s1 = 0), poly is 1, so d equals damping2Pole, or is 0.035 less with the push.
    const float d = poly + push + damping2Pole;

    // Solves for the high-pass output directly from the current states, with no unit delay. The
    // two integrators then step by 2g times their input, in trapezoidal form.
    const float hp = (x - 2.0f * (s1 * d) - g * s1 - s2) / ((2.0f * d + g) * g + 1.0f);
    const float bp = hp * g + s1;
    const float lp = bp * g + s2;
    s1 = hp * g + bp;
    s2 = bp * g + lp;

    const float m = multimode;
    if (bandpassBlend)
    {
        // Computed in double. m = 0 gives lp, 0.5 gives bp and 1 gives hp; for example, m = 0.25
        // gives 0.5 lp + 0.5 bp.
        if (m < 0.5f)
            return static_cast<float> (2.0 * ((0.5 - static_cast<double> (m)) * static_cast<double> (lp)
                                              + static_cast<double> (m * bp)));
        return static_cast<float> (2.0 * ((static_cast<double> (m) - 0.5) * static_cast<double> (hp)
                                          + static_cast<double> ((1.0f - m) * bp)));
    }
    // Without the blend, a straight crossfade from low-pass to high-pass.
    return (1.0f - m) * lp + m * hp;
}

float FilterSection::process4PoleWarped (float x, float g) noexcept
{
    // FourPoleBatch's step on a single lane.
    struct
    {
        // step reads these by the names of FourPoleBatch::Lanes, and the braced initialiser below
        // follows this member order, so neither may change alone.
        float input[1], gain[1], feedback[1], s1[1], s2[1], s3[1], s4[1], res4Corr[1], frac[1];
        int section[1];
        float output[1], saturationInput[1], y1[1], y2[1], y3[1], onePlusG[1];
    } lane { { x }, { g }, { feedback4Pole }, { s1 }, { s2 }, { s3 }, { s4 }, { res4Corr }, { multimodeFrac },
             { multimodeSection }, { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    FourPoleLanes::step<ScalarPack> (lane, 0);

    // Stage 1's state becomes its saturated value, as FourPoleBatch::process does for a batch. The
    // plain lane.s1 is discarded.
    s1 = res4CorrInv * EngineMath::atan (lane.saturationInput[0]);
    s2 = lane.s2[0];
    s3 = lane.s3[0];
    s4 = lane.s4[0];
    return lane.output[0];
}
