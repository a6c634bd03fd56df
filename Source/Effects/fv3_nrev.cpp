/*
 * Builds a stereo reverb from the sum of both inputs: after a DC cut and a one-pole filter it
 * feeds six parallel combs per side, then a chain of all-pass sections with a low-pass midway,
 * another DC cut and the optional pre-delay, and crosses the wet sides into the outputs by width.
 * Line lengths come only from setFsFactors, which the base calls from setSampleRate and
 * setRSFactor; the constructor leaves every line at size 0, so one of them must run before
 * processreplace.
 */
#include "Effects/fv3_nrev.h"

#include <cmath>

namespace fv3
{

nrev_f::nrev_f()
{
    roomsize = 1.0f;
    setfeedback (0.7f);
    setdamp (0.5f);
    damp2 = 0.5f;
    damp2Gain = 0.5f;
    damp3 = 0.5f;
    damp3Gain = 0.5f;
    // limFs2 keeps the corner within 0..Nyquist of the base's 48000 Hz default; setFsFactors
    // clamps it again at the current rate.
    dcCutFrequency = limFs2 (8.0f);
}

nrev_f::~nrev_f() = default;

void nrev_f::setFsFactors()
{
    revbase_f::setFsFactors();

    // At 48000 Hz and factor 1, factor is 1.872 and spread trunc (24.34) = 24; comb 0 then gets
    // 2683 on the left (next prime from 2682) and 2707 on the right (from 2682 + 24 = 2706).
    const float factor = getTotalFactorFs() / referenceRate;
    const long spread = f_ (13L, factor);

    // The right side is the left length before prime rounding plus the spread, then made prime.
    for (int k = 0; k < numCombs; ++k)
    {
        combLeft[k].setsize (p_ (combBaseLengths[k], factor));
        combRight[k].setsize (p_ (f_ (combBaseLengths[k], factor) + spread, 1.0f));
    }

    for (int k = 0; k < numAllpasses; ++k)
    {
        allpassLeft[k].setsize (p_ (allpassBaseLengths[k], factor));
        allpassRight[k].setsize (p_ (f_ (allpassBaseLengths[k], factor) + spread, 1.0f));
    }

    // back is the decay time in samples; a zero, negative, subnormal, infinite or NaN product sets
    // every comb feedback to 0 through zero = 0.
    const float back = getTotalSampleRate() * roomsize;
    if (std::isnormal (back) && back > 0.0f)
        setcombfeedback (back, 1);
    else
        setcombfeedback (1.0f, 0);

    dcCutFrequency = limFs2 (dcCutFrequency);
    const float rate = getTotalSampleRate();
    dcCutInput.setCutOnFrequency (dcCutFrequency, rate);
    dcCutLeft.setCutOnFrequency (dcCutFrequency, rate);
    dcCutRight.setCutOnFrequency (dcCutFrequency, rate);
}

void nrev_f::mute()
{
    revbase_f::mute();
    for (auto& comb : combLeft)
        comb.mute();
    for (auto& comb : combRight)
        comb.mute();
    for (auto& allpass : allpassLeft)
        allpass.mute();
    for (auto& allpass : allpassRight)
        allpass.mute();
    dcCutInput.mute();
    dcCutLeft.mute();
    dcCutRight.mute();
    inputFilterState = 0.0f;
    lowpassLeft = 0.0f;
    lowpassRight = 0.0f;
}

void nrev_f::setfeedback (float value)
{
    feedback = value;
    for (auto& allpass : allpassLeft)
        allpass.setfeedback (value);
    for (auto& allpass : allpassRight)
        allpass.setfeedback (value);
}

void nrev_f::setdamp (float value)
{
    damp = value;
    for (auto& comb : combLeft)
        comb.setdamp (value);
    for (auto& comb : combRight)
        comb.setdamp (value);
}

void nrev_f::setcombfeedback (float back, long zero)
{
    // Each comb loses 60 dB over back samples: size 2683 with back 48000 gives 10^(-0.168), about
    // 0.68.
    const auto gainFor = [back, zero] (const comb_f& comb)
    { return std::pow (10.0f, -3.0f * (float) comb.getsize() / back) * (float) zero; };

    for (int k = 0; k < numCombs; ++k)
    {
        combLeft[k].setfeedback (gainFor (combLeft[k]));
        combRight[k].setfeedback (gainFor (combRight[k]));
    }
}

void nrev_f::printconfig()
{
    std::fprintf (stderr, "*** NRev config ***\n");
    std::fprintf (stderr, "roomsize %f damp %f damp2 %f damp3 %f\n", (double) roomsize, (double) damp,
                  (double) damp2, (double) damp3);
}

void nrev_f::processreplace (float* inL, float* inR, float* outL, float* outR, long n)
{
    if (n < 1)
        return;

    for (long i = 0; i < n; ++i)
    {
        const float d = dcCutInput.process (inL[i] + inR[i]);
        // With damp3 and damp3Gain at 0.5, a steady d settles at 0.025 d / 1.025, about 0.0244 d.
        inputFilterState = 0.05f * flush (damp3Gain * d - damp3 * inputFilterState);
        const float s = inputFilterState;

        float sumLeft = 0.0f;
        for (auto& comb : combLeft)
            sumLeft += comb.process (s);

        float a = allpassLeft[0].process (sumLeft);
        a = allpassLeft[1].process (a);
        a = allpassLeft[2].process (a);
        // With damp2 and damp2Gain summing to 1, this low-pass passes a steady signal at unit
        // gain.
        lowpassLeft = flush (damp2 * lowpassLeft + damp2Gain * a);
        a = allpassLeft[3].process (lowpassLeft);
        a = allpassLeft[5].process (a);
        float wetLeft = dcCutLeft.process (a);
        if (wetDelayLeft.getsize() > 0)
            wetLeft = wetDelayLeft.process (wetLeft);

        float sumRight = 0.0f;
        for (auto& comb : combRight)
            sumRight += comb.process (s);

        a = allpassRight[0].process (sumRight);
        a = allpassRight[1].process (a);
        a = allpassRight[2].process (a);
        lowpassRight = flush (damp2 * lowpassRight + damp2Gain * a);
        a = allpassRight[3].process (lowpassRight);
        // The right chain ends in the left set's seventh section.
        a = allpassLeft[6].process (a);
        float wetRight = dcCutRight.process (a);
        if (wetDelayRight.getsize() > 0)
            wetRight = wetDelayRight.process (wetRight);

        float dryLeft = inL[i];
        if (dryDelayLeft.getsize() > 0)
            dryLeft = dryDelayLeft.process (dryLeft);
        float dryRight = inR[i];
        if (dryDelayRight.getsize() > 0)
            dryRight = dryDelayRight.process (dryRight);

        // Width 1 keeps each wet side on its own channel; width 0 sends half of each to both.
        outL[i] = dryR * dryLeft + (wet1 * wetLeft + wet2 * wetRight);
        outR[i] = dryR * dryRight + (wet1 * wetRight + wet2 * wetLeft);
    }
}

} // namespace fv3
