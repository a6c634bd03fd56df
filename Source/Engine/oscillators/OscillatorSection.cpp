#include "Engine/oscillators/OscillatorSection.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampPw (float x) noexcept
{
    return x < 0.1f ? 0.1f : std::min (1.0f, x);
}

// -0.5 at phase 0, +0.5 at phase 0.5.
double tri (float p) noexcept
{
    const double pd = p;
    return pd < 0.5 ? 2.0 * pd - 0.5 : 1.5 - 2.0 * pd;
}

// thr - 1 below the threshold, thr from it on: no DC at any width. thr is within 0.1..1, so
// thr - 1 rounded once in float is the value the sum (thr - 0.5) + 0 - 0.5 gives exactly.
float naivePulse (float phase, float thr) noexcept
{
    return phase >= thr ? thr : thr - 1.0f;
}

// Whether the phase p and the threshold thr changed order during this sample; eff is the phase's
// advance relative to the threshold, so p - eff is where the phase stood against the threshold
// before. A low pulse rises where the phase overtook the threshold, a high one falls where the
// threshold overtook the phase (a fast width modulation), in both cases (p - thr) / eff ago.
bool crossesThreshold (float p, float thr, float eff, bool high) noexcept
{
    return high ? (p < thr && thr <= p - eff) : (p >= thr && thr >= p - eff);
}

// Corrections are rare (a few per period) and long: kept out of line, so that the per-sample path
// stays short and keeps its values in registers.
template <typename Osc>
[[gnu::noinline]] void insertStep (Osc& osc, float offset, float scale) noexcept
{
    osc.mixInImpulseCenter (offset, scale);
}

[[gnu::noinline]] void insertRamp (TriangleOsc& osc, float offset, float scale) noexcept
{
    osc.mixInRampResidual (offset, scale);
}

// expOfPitch is exp (pitch * semitoneToLog).
float increment (float expOfPitch, float sampleRateInv) noexcept
{
    const float f = 440.0f * expOfPitch;
    return std::min (OscillatorSection::maxIncrement, f * sampleRateInv);
}
} // namespace

OscillatorSection::OscillatorSection() noexcept
{
    BlepTables::ensureBuilt();
    oscRng.setSeed (juce::Random::getSystemRandom().nextInt64());
    detuneDeviation1 = oscRng.nextFloat() - 0.5f;
    detuneDeviation2 = oscRng.nextFloat() - 0.5f;
    phase1 = oscRng.nextFloat();
    phase2 = oscRng.nextFloat();
}

void OscillatorSection::setTables (const float* stepTable, const float* rampTable) noexcept
{
    for (auto* s : { &saw1, &saw2 })
        s->stepTable = stepTable;
    for (auto* p : { &pulse1, &pulse2 })
        p->stepTable = stepTable;
    for (auto* t : { &tri1, &tri2 })
    {
        t->stepTable = stepTable;
        t->rampTable = rampTable;
    }
}

float OscillatorSection::processSample() noexcept
{
    const float arg1 = osc1ExpArgument();
    const float arg2 = osc2ExpArgument();
    return processSample (std::exp (arg1), std::exp (arg2));
}

template <int waves>
inline OscillatorSection::Osc1Output OscillatorSection::processOsc1 (float exp1) noexcept
{
    constexpr bool pulseOn = (waves & pulseWave) != 0;
    constexpr bool sawOn = (waves & sawWave) != 0;
    constexpr bool triangleOn = waves == 0;

    const float inc1 = increment (exp1, sampleRateInv);
    float phase = phase1 + inc1;
    const float thr1 = clampPw ((pulseWidth + pw1Mod) * 0.5f + 0.5f);

    // Events before the wrap, at their sub-sample offsets.
    if constexpr (pulseOn)
    {
        const float eff = inc1 - (thr1 - pulseThreshold1); // advance relative to the moving threshold
        float p = phase;
        bool high = pulse1.high;
        if (p >= 1.0f && high)
        {
            p = p - 1.0f;
            insertStep (pulse1, p / inc1, 1.0f);
            high = false;
        }
        if (crossesThreshold (p, thr1, eff, high))
        {
            insertStep (pulse1, (p - thr1) / eff, high ? 1.0f : -1.0f);
            high = ! high;
        }
        if (p >= 1.0f && high)
        {
            insertStep (pulse1, (p - 1.0f) / inc1, 1.0f);
            high = false;
        }
        pulse1.high = high;
    }

    if constexpr (sawOn)
    {
        if (phase >= 1.0f)
            insertStep (saw1, (phase - 1.0f) / inc1, 1.0f);
    }
    else if constexpr (triangleOn)
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            insertRamp (tri1, p / inc1, -64.0f * inc1);
        }
        if (p >= 0.5f && p - inc1 < 0.5f)
            insertRamp (tri1, static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc1)),
                                    64.0f * inc1);
    }

    Osc1Output result { 0.0f, false, 0.0f };
    if (phase >= 1.0f)
    {
        phase = phase - 1.0f;
        result.syncOffset = phase / inc1;
        result.wrapped = true;
    }
    phase1 = phase;
    pulseThreshold1 = thr1;

    float out1 = 0.0f;
    if constexpr (pulseOn)
        out1 += pulse1.output (naivePulse (phase, thr1));
    if constexpr (sawOn)
        out1 += saw1.output (phase - 0.5f);
    else if constexpr (triangleOn)
        out1 = tri1.output (static_cast<float> (tri (phase)));
    result.out = out1;
    return result;
}

template <int waves>
inline float OscillatorSection::processOsc2 (float inc2, float thr2, bool syncNow, float syncOff) noexcept
{
    constexpr bool pulseOn = (waves & pulseWave) != 0;
    constexpr bool sawOn = (waves & sawWave) != 0;
    constexpr bool triangleOn = waves == 0;

    float phase = phase2 + inc2;

    // With syncNow the reset happened syncOff samples ago: an edge at offset o <= syncOff came
    // after the reset and is dropped, since the phase restarted before reaching it.
    const auto afterReset = [syncNow, syncOff] (float o) { return syncNow && o <= syncOff; };

    if constexpr (pulseOn)
    {
        const float eff2 = inc2 - (thr2 - pulseThreshold2);
        float p = phase;
        bool h = pulse2.high;
        bool skip = false;

        if (p >= 1.0f && h)
        {
            p = p - 1.0f;
            const float o = p / inc2;
            if (afterReset (o))
            {
                p = p + 1.0f;
                skip = true;
            }
            else
            {
                insertStep (pulse2, o, 1.0f);
                h = false;
            }
        }
        if (! skip && crossesThreshold (p, thr2, eff2, h))
        {
            const float o = (p - thr2) / eff2;
            if (afterReset (o))
            {
                skip = true;
            }
            else
            {
                insertStep (pulse2, o, h ? 1.0f : -1.0f);
                h = ! h;
            }
        }
        if (! skip && p >= 1.0f && h)
        {
            const float o = (p - 1.0f) / inc2;
            if (! afterReset (o))
            {
                insertStep (pulse2, o, 1.0f);
                h = false;
            }
        }
        if (syncNow)
        {
            // The pulse falls to its low level at the reset (a zero-height step is skipped). A
            // narrow pulse at a high pitch rises again before the sample ends, where the restarted
            // phase passes the threshold.
            if (h)
                insertStep (pulse2, syncOff, 1.0f);
            const float restarted = syncOff * inc2; // the phase the reset leaves
            h = restarted >= thr2;
            if (h)
                insertStep (pulse2, (restarted - thr2) / inc2, -1.0f);
        }
        pulse2.high = h;
    }

    if constexpr (sawOn)
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc2;
            if (afterReset (o))
                p = p + 1.0f;
            else
                insertStep (saw2, o, 1.0f);
        }
        if (syncNow) // the saw drops from the phase it had at the reset to its start
            insertStep (saw2, syncOff, p - syncOff * inc2);
    }
    else if constexpr (triangleOn)
    {
        float p = phase;
        bool skip = false;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc2;
            if (afterReset (o))
            {
                p = p + 1.0f;
                skip = true;
            }
            else
            {
                insertRamp (tri2, o, -64.0f * inc2);
            }
        }
        if (! skip && p >= 0.5f && p - inc2 < 0.5f)
        {
            const float o = static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc2));
            if (! afterReset (o))
                insertRamp (tri2, o, 64.0f * inc2);
        }
        if (syncNow)
        {
            const float phi = p - syncOff * inc2; // phase at the reset
            if (phi > 0.5f)                       // it was falling and now rises
                insertRamp (tri2, syncOff, -64.0f * inc2);
            insertStep (tri2, syncOff, static_cast<float> (tri (phi) + 0.5));
        }
    }

    if (phase >= 1.0f)
        phase = phase - 1.0f;
    if (syncNow)
        phase = syncOff * inc2;
    phase2 = phase;
    pulseThreshold2 = thr2;

    float out2 = 0.0f;
    if constexpr (pulseOn)
        out2 = pulse2.output (naivePulse (phase, thr2));
    if constexpr (sawOn)
        out2 += saw2.output (phase - 0.5f);
    else if constexpr (triangleOn)
        out2 = tri2.output (static_cast<float> (tri (phase)));
    return out2;
}

float OscillatorSection::processSample (float exp1, float exp2) noexcept
{
    Osc1Output osc1;
    switch (wavesOf (osc1Saw, osc1Pulse))
    {
        case sawWave: osc1 = processOsc1<sawWave> (exp1); break;
        case pulseWave: osc1 = processOsc1<pulseWave> (exp1); break;
        case sawWave | pulseWave: osc1 = processOsc1<sawWave | pulseWave> (exp1); break;
        default: osc1 = processOsc1<0> (exp1); break;
    }

    // A sync event reaches oscillator 2 with the same 15-sample delay as its pitch.
    const unsigned at = delays.count % Delays::size;
    const unsigned from = (delays.count + 1) % Delays::size;
    delays.syncFlag[at] = hardSync && osc1.wrapped;
    const bool syncNow = delays.syncFlag[from];
    delays.syncOffset[at] = osc1.syncOffset;
    const float syncOff = delays.syncOffset[from];

    const float noise = oscRng.nextFloat() - 0.5f;

    float pitch2 = pitchJitter * noise + glideNote + osc2Detune + quantised (osc2Pitch) + osc2PitchMod;
    pitch2 = pitch2 + xmod * osc1.out;
    pitch2 = pitch2 + tune;
    pitch2 = pitch2 + static_cast<float> (octave);
    pitch2 = pitch2 + detune * detuneDeviation2;
    delays.osc2Pitch[at] = pitch2; // what comes out at from is the pitch of exp2
    const float inc2 = increment (exp2, sampleRateInv);
    const float thr2 = clampPw ((pulseWidth + pw2Mod) * 0.5f + 0.5f);

    float out2;
    switch (wavesOf (osc2Saw, osc2Pulse))
    {
        case sawWave: out2 = processOsc2<sawWave> (inc2, thr2, syncNow, syncOff); break;
        case pulseWave: out2 = processOsc2<pulseWave> (inc2, thr2, syncNow, syncOff); break;
        case sawWave | pulseWave: out2 = processOsc2<sawWave | pulseWave> (inc2, thr2, syncNow, syncOff); break;
        default: out2 = processOsc2<0> (inc2, thr2, syncNow, syncOff); break;
    }

    delays.osc1Output[at] = osc1.out;
    const float out1Delayed = delays.osc1Output[from];
    delays.count = delays.count + 1;

    const double noiseOut = static_cast<double> (noise) * (static_cast<double> (noiseMix) * 1.3 + 0.0006);
    return static_cast<float> (noiseOut + static_cast<double> (out1Delayed * osc1Mix + out2 * osc2Mix));
}
