#pragma once

#include "Engine/oscillators/OscillatorWaves.h"

// The wave events of one sample of one oscillator (wraps, pulse edges, triangle corners, hard-sync
// resets) and where their band-limited corrections go, at their sub-sample offsets. Written once
// for OscillatorSection (one voice) and OscillatorLanes (a lane whose sample has an event); the
// corrections go through the caller's inserters, each taking (offset, scale).
namespace OscillatorEvents
{
// Whether the phase p and the threshold thr changed order during this sample; eff is the phase's
// advance relative to the threshold, so p - eff is where the phase stood against the threshold
// before. A low pulse rises where the phase overtook the threshold, a high one falls where the
// threshold overtook the phase (a fast width modulation), in both cases (p - thr) / eff ago.
inline bool crossesThreshold (float p, float thr, float eff, bool high) noexcept
{
    return high ? (p < thr && thr <= p - eff) : (p >= thr && thr >= p - eff);
}

// -0.5 at phase 0, +0.5 at phase 0.5.
inline double tri (float p) noexcept
{
    const double pd = p;
    return pd < 0.5 ? 2.0 * pd - 0.5 : 1.5 - 2.0 * pd;
}

struct Wrap
{
    float phase;      // after the wrap
    bool wrapped;
    float syncOffset; // how long ago it wrapped (samples), 0 without a wrap
};

// Oscillator 1, its phase advanced by inc this sample (not yet wrapped); thr is this sample's
// pulse threshold, previousThr the last one.
template <typename PulseStep, typename SawStep, typename TriangleRamp>
[[gnu::always_inline]] inline Wrap oscillator1 (OscillatorWaves waves, float inc, float thr, float previousThr,
                                                float phase, bool& high, PulseStep&& pulseStep, SawStep&& sawStep,
                                                TriangleRamp&& triangleRamp) noexcept
{
    if (waves.pulse)
    {
        const float eff = inc - (thr - previousThr); // advance relative to the moving threshold
        float p = phase;
        if (p >= 1.0f && high)
        {
            p = p - 1.0f;
            pulseStep (p / inc, 1.0f);
            high = false;
        }
        if (crossesThreshold (p, thr, eff, high))
        {
            pulseStep ((p - thr) / eff, high ? 1.0f : -1.0f);
            high = ! high;
        }
        if (p >= 1.0f && high)
        {
            pulseStep ((p - 1.0f) / inc, 1.0f);
            high = false;
        }
    }

    if (waves.saw)
    {
        if (phase >= 1.0f)
            sawStep ((phase - 1.0f) / inc, 1.0f);
    }
    else if (waves.triangle())
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            triangleRamp (p / inc, -64.0f * inc);
        }
        if (p >= 0.5f && p - inc < 0.5f)
            triangleRamp (static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc)), 64.0f * inc);
    }

    if (phase >= 1.0f)
    {
        phase = phase - 1.0f;
        return { phase, true, phase / inc };
    }
    return { phase, false, 0.0f };
}

// Oscillator 2 the same way, with the hard-sync reset that reaches it this sample (syncNow, syncOff
// samples ago); returns its phase after the wrap and the reset.
template <typename PulseStep, typename SawStep, typename TriangleRamp, typename TriangleStep>
[[gnu::always_inline]] inline float oscillator2 (OscillatorWaves waves, float inc, float thr, float previousThr,
                                                 float phase, bool syncNow, float syncOff, bool& high,
                                                 PulseStep&& pulseStep, SawStep&& sawStep, TriangleRamp&& triangleRamp,
                                                 TriangleStep&& triangleStep) noexcept
{
    // With syncNow the reset happened syncOff samples ago: an edge at offset o <= syncOff came
    // after the reset and is dropped, since the phase restarted before reaching it.
    const auto afterReset = [syncNow, syncOff] (float o) { return syncNow && o <= syncOff; };

    if (waves.pulse)
    {
        const float eff = inc - (thr - previousThr);
        float p = phase;
        bool skip = false;

        if (p >= 1.0f && high)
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
                pulseStep (o, 1.0f);
                high = false;
            }
        }
        if (! skip && crossesThreshold (p, thr, eff, high))
        {
            const float o = (p - thr) / eff;
            if (afterReset (o))
            {
                skip = true;
            }
            else
            {
                pulseStep (o, high ? 1.0f : -1.0f);
                high = ! high;
            }
        }
        if (! skip && p >= 1.0f && high)
        {
            const float o = (p - 1.0f) / inc;
            if (! afterReset (o))
            {
                pulseStep (o, 1.0f);
                high = false;
            }
        }
        if (syncNow)
        {
            // The pulse falls to its low level at the reset (a zero-height step is skipped). A
            // narrow pulse at a high pitch rises again before the sample ends, where the restarted
            // phase passes the threshold.
            if (high)
                pulseStep (syncOff, 1.0f);
            const float restarted = syncOff * inc; // the phase the reset leaves
            high = restarted >= thr;
            if (high)
                pulseStep ((restarted - thr) / inc, -1.0f);
        }
    }

    if (waves.saw)
    {
        float p = phase;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc;
            if (afterReset (o))
                p = p + 1.0f;
            else
                sawStep (o, 1.0f);
        }
        if (syncNow) // the saw drops from the phase it had at the reset to its start
            sawStep (syncOff, p - syncOff * inc);
    }
    else if (waves.triangle())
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
                triangleRamp (o, -64.0f * inc);
            }
        }
        if (! skip && p >= 0.5f && p - inc < 0.5f)
        {
            const float o = static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc));
            if (! afterReset (o))
                triangleRamp (o, 64.0f * inc);
        }
        if (syncNow)
        {
            const float phi = p - syncOff * inc; // phase at the reset
            if (phi > 0.5f)                      // it was falling and now rises
                triangleRamp (syncOff, -64.0f * inc);
            triangleStep (syncOff, static_cast<float> (tri (phi) + 0.5));
        }
    }

    if (phase >= 1.0f)
        phase = phase - 1.0f;
    if (syncNow)
        phase = syncOff * inc;
    return phase;
}
} // namespace OscillatorEvents
