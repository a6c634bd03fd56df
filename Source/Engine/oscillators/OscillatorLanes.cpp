#include "Engine/oscillators/OscillatorLanes.h"

#include <cmath>

namespace
{
float quantised (float semitones, bool on) noexcept
{
    return on ? std::trunc (semitones) : semitones;
}

double tri (float p) noexcept
{
    const double pd = p;
    return pd < 0.5 ? 2.0 * pd - 0.5 : 1.5 - 2.0 * pd;
}

bool crossesThreshold (float p, float thr, float eff, bool high) noexcept
{
    return high ? (p < thr && thr <= p - eff) : (p >= thr && thr >= p - eff);
}

// A correction into lane k's residual ring, where the section would put it.
[[gnu::noinline]] void insertStep (OscillatorLanes::Wave& wave, int k, float offset, float scale) noexcept
{
    ResidualInsertion::insertStep (&wave.residual.slot[0][k], static_cast<int> (wave.residual.count & wave.residual.mask),
                                   wave.stepTable[k], offset, scale, OscillatorLanes::maxLanes);
}

[[gnu::noinline]] void insertRamp (OscillatorLanes::Wave& wave, int k, float offset, float scale) noexcept
{
    ResidualInsertion::insertRamp (&wave.residual.slot[0][k], static_cast<int> (wave.residual.count & wave.residual.mask),
                                   wave.rampTable[k], offset, scale, OscillatorLanes::maxLanes);
}
} // namespace

void OscillatorLanes::Wave::take (int k, const ResidualInsertion::Rings& rings, const float* step, const float* ramp) noexcept
{
    residual.take (k, rings.residual, rings.count);
    for (unsigned s = 0; s <= naiveMask; ++s)
        naive[s][k] = rings.naive[(s + residual.offset[k]) & naiveMask];
    stepTable[k] = step;
    rampTable[k] = ramp;
}

void OscillatorLanes::Wave::give (int k, ResidualInsertion::Rings& rings) const noexcept
{
    residual.give (k, rings.residual, rings.count);
    for (unsigned s = 0; s <= naiveMask; ++s)
        rings.naive[(s + residual.offset[k]) & naiveMask] = naive[s][k];
}

bool OscillatorLanes::sameWaves (const OscillatorSection& osc) const noexcept
{
    return (osc.osc1Saw != 0.0f) == saw1 && (osc.osc1Pulse != 0.0f) == pulse1 && (osc.osc2Saw != 0.0f) == saw2
           && (osc.osc2Pulse != 0.0f) == pulse2 && osc.hardSync == hardSync;
}

void OscillatorLanes::setWaves (const OscillatorSection& osc) noexcept
{
    saw1 = osc.osc1Saw != 0.0f;
    pulse1 = osc.osc1Pulse != 0.0f;
    saw2 = osc.osc2Saw != 0.0f;
    pulse2 = osc.osc2Pulse != 0.0f;
    hardSync = osc.hardSync;
}

void OscillatorLanes::take (int k, const OscillatorSection& osc) noexcept
{

    sampleRateInv[k] = osc.sampleRateInv;
    pulseWidth[k] = osc.pulseWidth;
    osc1Mix[k] = osc.osc1Mix;
    osc2Mix[k] = osc.osc2Mix;
    noiseMix[k] = osc.noiseMix;
    xmod[k] = osc.xmod;
    tune[k] = osc.tune;
    octave[k] = static_cast<float> (osc.octave);
    pitchJitter[k] = osc.pitchJitter;
    detune[k] = osc.detune;
    detuneDeviation1[k] = osc.detuneDeviation1;
    detuneDeviation2[k] = osc.detuneDeviation2;
    osc2Detune[k] = osc.osc2Detune;
    pitch1[k] = quantised (osc.osc1Pitch, osc.pitchQuantization);
    pitch2[k] = quantised (osc.osc2Pitch, osc.pitchQuantization);

    phase1[k] = osc.phase1;
    phase2[k] = osc.phase2;
    threshold1[k] = osc.pulseThreshold1;
    threshold2[k] = osc.pulseThreshold2;
    high1[k] = osc.pulse1.high ? 1 : 0;
    high2[k] = osc.pulse2.high ? 1 : 0;
    seed[k] = osc.oscRng.getSeed();

    const auto& d = osc.delays;
    delays.osc1Output.take (k, d.osc1Output, d.count);
    delays.syncFlag.take (k, d.syncFlag, d.count);
    delays.syncOffset.take (k, d.syncOffset, d.count);
    delays.osc2Pitch.take (k, d.osc2Pitch, d.count);

    // Only the waves that play move; the others stay in the section.
    if (pulse1)
        pulseWave1.take (k, osc.pulse1.rings, osc.pulse1.stepTable, nullptr);
    if (saw1)
        sawWave1.take (k, osc.saw1.rings, osc.saw1.stepTable, nullptr);
    else if (! pulse1)
        triWave1.take (k, osc.tri1.rings, osc.tri1.stepTable, osc.tri1.rampTable);
    if (pulse2)
        pulseWave2.take (k, osc.pulse2.rings, osc.pulse2.stepTable, nullptr);
    if (saw2)
        sawWave2.take (k, osc.saw2.rings, osc.saw2.stepTable, nullptr);
    else if (! pulse2)
        triWave2.take (k, osc.tri2.rings, osc.tri2.stepTable, osc.tri2.rampTable);
}

void OscillatorLanes::give (int k, OscillatorSection& osc) const noexcept
{
    osc.phase1 = phase1[k];
    osc.phase2 = phase2[k];
    osc.pulseThreshold1 = threshold1[k];
    osc.pulseThreshold2 = threshold2[k];
    osc.pulse1.high = high1[k] != 0;
    osc.pulse2.high = high2[k] != 0;
    osc.oscRng.setSeed (seed[k]);

    auto& d = osc.delays;
    unsigned count = 0;
    delays.osc1Output.give (k, d.osc1Output, count);
    delays.syncFlag.give (k, d.syncFlag, count);
    delays.syncOffset.give (k, d.syncOffset, count);
    delays.osc2Pitch.give (k, d.osc2Pitch, d.count);

    if (pulse1)
        pulseWave1.give (k, osc.pulse1.rings);
    if (saw1)
        sawWave1.give (k, osc.saw1.rings);
    else if (! pulse1)
        triWave1.give (k, osc.tri1.rings);
    if (pulse2)
        pulseWave2.give (k, osc.pulse2.rings);
    if (saw2)
        sawWave2.give (k, osc.saw2.rings);
    else if (! pulse2)
        triWave2.give (k, osc.tri2.rings);
}

void OscillatorLanes::countSample() noexcept
{
    for (auto* ring : { &delays.osc1Output, &delays.syncFlag, &delays.syncOffset, &delays.osc2Pitch })
        ++ring->count;
    if (pulse1)
        ++pulseWave1.residual.count;
    if (saw1)
        ++sawWave1.residual.count;
    else if (! pulse1)
        ++triWave1.residual.count;
    if (pulse2)
        ++pulseWave2.residual.count;
    if (saw2)
        ++sawWave2.residual.count;
    else if (! pulse2)
        ++triWave2.residual.count;
}

// OscillatorSection::processOsc1's events and wrap, for lane k.
void OscillatorLanes::events1 (int k) noexcept
{
    const float inc = inc1[k];
    const float thr = thr1[k];
    float phase = phase1[k];

    if (pulse1)
    {
        const float eff = inc - (thr - threshold1[k]);
        float p = phase;
        bool high = high1[k] != 0;
        if (p >= 1.0f && high)
        {
            p = p - 1.0f;
            insertStep (pulseWave1, k, p / inc, 1.0f);
            high = false;
        }
        if (crossesThreshold (p, thr, eff, high))
        {
            insertStep (pulseWave1, k, (p - thr) / eff, high ? 1.0f : -1.0f);
            high = ! high;
        }
        if (p >= 1.0f && high)
        {
            insertStep (pulseWave1, k, (p - 1.0f) / inc, 1.0f);
            high = false;
        }
        high1[k] = high ? 1 : 0;
    }

    if (saw1)
    {
        if (phase >= 1.0f)
            insertStep (sawWave1, k, (phase - 1.0f) / inc, 1.0f);
    }
    else if (! pulse1)
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            insertRamp (triWave1, k, p / inc, -64.0f * inc);
        }
        if (p >= 0.5f && p - inc < 0.5f)
            insertRamp (triWave1, k, static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc)),
                        64.0f * inc);
    }

    if (phase >= 1.0f)
    {
        phase = phase - 1.0f;
        syncOffset[k] = phase / inc;
        wrapped[k] = 1.0f;
    }
    phase1[k] = phase;
}

// OscillatorSection::processOsc2's events, wrap and sync reset, for lane k.
void OscillatorLanes::events2 (int k) noexcept
{
    const float inc = inc2[k];
    const float thr = thr2[k];
    const bool reset = syncNow[k] != 0.0f;
    const float resetOffset = syncOff[k];
    float phase = phase2[k];

    // With a reset syncOff samples ago, an edge at offset o <= syncOff came after it and is dropped.
    const auto afterReset = [reset, resetOffset] (float o) { return reset && o <= resetOffset; };

    if (pulse2)
    {
        const float eff = inc - (thr - threshold2[k]);
        float p = phase;
        bool h = high2[k] != 0;
        bool skip = false;

        if (p >= 1.0f && h)
        {
            p = p - 1.0f;
            const float o = p / inc;
            if (afterReset (o))
            {
                p = p + 1.0f;
                skip = true;
            }
            else
            {
                insertStep (pulseWave2, k, o, 1.0f);
                h = false;
            }
        }
        if (! skip && crossesThreshold (p, thr, eff, h))
        {
            const float o = (p - thr) / eff;
            if (afterReset (o))
            {
                skip = true;
            }
            else
            {
                insertStep (pulseWave2, k, o, h ? 1.0f : -1.0f);
                h = ! h;
            }
        }
        if (! skip && p >= 1.0f && h)
        {
            const float o = (p - 1.0f) / inc;
            if (! afterReset (o))
            {
                insertStep (pulseWave2, k, o, 1.0f);
                h = false;
            }
        }
        if (reset)
        {
            if (h)
                insertStep (pulseWave2, k, resetOffset, 1.0f);
            const float restarted = resetOffset * inc;
            h = restarted >= thr;
            if (h)
                insertStep (pulseWave2, k, (restarted - thr) / inc, -1.0f);
        }
        high2[k] = h ? 1 : 0;
    }

    if (saw2)
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc;
            if (afterReset (o))
                p = p + 1.0f;
            else
                insertStep (sawWave2, k, o, 1.0f);
        }
        if (reset)
            insertStep (sawWave2, k, resetOffset, p - resetOffset * inc);
    }
    else if (! pulse2)
    {
        float p = phase;
        bool skip = false;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc;
            if (afterReset (o))
            {
                p = p + 1.0f;
                skip = true;
            }
            else
            {
                insertRamp (triWave2, k, o, -64.0f * inc);
            }
        }
        if (! skip && p >= 0.5f && p - inc < 0.5f)
        {
            const float o = static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc));
            if (! afterReset (o))
                insertRamp (triWave2, k, o, 64.0f * inc);
        }
        if (reset)
        {
            const float phi = p - resetOffset * inc;
            if (phi > 0.5f)
                insertRamp (triWave2, k, resetOffset, -64.0f * inc);
            insertStep (triWave2, k, resetOffset, static_cast<float> (tri (phi) + 0.5));
        }
    }

    if (phase >= 1.0f)
        phase = phase - 1.0f;
    if (reset)
        phase = resetOffset * inc;
    phase2[k] = phase;
}
