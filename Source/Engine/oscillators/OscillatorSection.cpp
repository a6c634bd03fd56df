#include "Engine/oscillators/OscillatorSection.h"

#include <algorithm>
#include <cmath>

namespace
{
float quantise (float semitones, bool on) noexcept
{
    return on ? std::trunc (semitones) : semitones;
}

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

// An edge at the threshold. Kept out of line: inlined, the insertion makes the compiler save six
// registers on every sample, whatever the waves.
[[gnu::noinline]] void insertThresholdEdge (PulseOsc& osc, float offset, float scale) noexcept
{
    osc.mixInImpulseCenter (osc.residual, osc.residualIndex, offset, scale);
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

float OscillatorSection::osc1ExpArgument() noexcept
{
    const float j1 = oscRng.nextFloat() - 0.5f;
    float pitch1 = pitchJitter * j1 + glideNote + quantise (osc1Pitch, pitchQuantization) + osc1PitchMod + tune;
    pitch1 = pitch1 + static_cast<float> (octave);
    pitch1 = pitch1 + detune * detuneDeviation1;
    return pitch1 * semitoneToLog;
}

float OscillatorSection::osc2ExpArgument() const noexcept
{
    return osc2PitchDelay.peek (oscDelay) * semitoneToLog;
}

float OscillatorSection::processOsc1 (float exp1, bool& wrapped, float& syncOffset) noexcept
{
    const float inc1 = increment (exp1, sampleRateInv);
    phase1 += inc1;
    const float thr1 = clampPw ((pulseWidth + pw1Mod) * 0.5f + 0.5f);

    // Events before the wrap, at their sub-sample offsets.
    if (osc1Pulse != 0.0f)
    {
        const float eff = inc1 - (thr1 - pulseThreshold1); // advance relative to the moving threshold
        float p = phase1;
        if (p >= 1.0f && pulse1.high)
        {
            p = p - 1.0f;
            pulse1.mixInImpulseCenter (pulse1.residual, pulse1.residualIndex, p / inc1, 1.0f);
            pulse1.high = false;
        }
        if (crossesThreshold (p, thr1, eff, pulse1.high))
        {
            insertThresholdEdge (pulse1, (p - thr1) / eff, pulse1.high ? 1.0f : -1.0f);
            pulse1.high = ! pulse1.high;
        }
        if (p >= 1.0f && pulse1.high)
        {
            pulse1.mixInImpulseCenter (pulse1.residual, pulse1.residualIndex, (p - 1.0f) / inc1, 1.0f);
            pulse1.high = false;
        }
    }

    if (osc1Saw != 0.0f)
    {
        if (phase1 >= 1.0f)
            saw1.mixInImpulseCenter (saw1.residual, saw1.residualIndex, (phase1 - 1.0f) / inc1, 1.0f);
    }
    else if (osc1Pulse == 0.0f)
    {
        float p = phase1;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            tri1.mixInRampResidual (p / inc1, -64.0f * inc1);
        }
        if (p >= 0.5f && p - inc1 < 0.5f)
            tri1.mixInRampResidual (static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc1)),
                                    64.0f * inc1);
    }

    if (phase1 >= 1.0f)
    {
        phase1 = phase1 - 1.0f;
        syncOffset = phase1 / inc1;
        wrapped = true;
    }
    else
    {
        syncOffset = 0.0f;
        wrapped = false;
    }
    pulseThreshold1 = thr1;

    float out1 = 0.0f;
    if (osc1Pulse != 0.0f)
        out1 += pulse1.naiveDelay.feed (naivePulse (phase1, thr1), oscDelay) - pulse1.nextResidual();
    if (osc1Saw != 0.0f)
        out1 += saw1.naiveDelay.feed (phase1 - 0.5f, oscDelay) - saw1.nextResidual();
    else if (osc1Pulse == 0.0f)
        out1 = tri1.naiveDelay.feed (static_cast<float> (tri (phase1)), oscDelay) - tri1.nextResidual();
    return out1;
}

float OscillatorSection::processSample (float exp1, float exp2) noexcept
{
    bool wrapped = false;
    float syncOffset = 0.0f;
    const float out1 = processOsc1 (exp1, wrapped, syncOffset);

    // A sync event reaches oscillator 2 with the same 15-sample delay as its pitch.
    const bool syncNow = syncFlagDelay.feed (hardSync && wrapped, oscDelay);
    const float syncOff = syncOffsetDelay.feed (syncOffset, oscDelay);

    const float noise = oscRng.nextFloat() - 0.5f;

    float pitch2 = pitchJitter * noise + glideNote + osc2Detune + quantise (osc2Pitch, pitchQuantization) + osc2PitchMod;
    pitch2 = pitch2 + xmod * out1;
    pitch2 = pitch2 + tune;
    pitch2 = pitch2 + static_cast<float> (octave);
    pitch2 = pitch2 + detune * detuneDeviation2;
    osc2PitchDelay.feed (pitch2, oscDelay); // what comes out is the pitch of exp2
    const float inc2 = increment (exp2, sampleRateInv);
    const float thr2 = clampPw ((pulseWidth + pw2Mod) * 0.5f + 0.5f);
    phase2 += inc2;

    // With syncNow the reset happened syncOff samples ago: an edge at offset o <= syncOff came
    // after the reset and is dropped, since the phase restarted before reaching it.
    const auto afterReset = [syncNow, syncOff] (float o) { return syncNow && o <= syncOff; };

    if (osc2Pulse != 0.0f)
    {
        const float eff2 = inc2 - (thr2 - pulseThreshold2);
        float p = phase2;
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
                pulse2.mixInImpulseCenter (pulse2.residual, pulse2.residualIndex, o, 1.0f);
                pulse2.high = h = false;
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
                insertThresholdEdge (pulse2, o, h ? 1.0f : -1.0f);
                pulse2.high = h = ! h;
            }
        }
        if (! skip && p >= 1.0f && h)
        {
            const float o = (p - 1.0f) / inc2;
            if (! afterReset (o))
            {
                pulse2.mixInImpulseCenter (pulse2.residual, pulse2.residualIndex, o, 1.0f);
                pulse2.high = h = false;
            }
        }
        if (syncNow)
        {
            // The pulse falls to its low level at the reset (a zero-height step is skipped). A
            // narrow pulse at a high pitch rises again before the sample ends, where the restarted
            // phase passes the threshold.
            if (h)
                pulse2.mixInImpulseCenter (pulse2.residual, pulse2.residualIndex, syncOff, 1.0f);
            const float restarted = syncOff * inc2; // the phase the reset leaves
            const bool restartedHigh = restarted >= thr2;
            if (restartedHigh)
                insertThresholdEdge (pulse2, (restarted - thr2) / inc2, -1.0f);
            pulse2.high = restartedHigh;
        }
    }

    if (osc2Saw != 0.0f)
    {
        float p = phase2;
        if (p >= 1.0f)
        {
            p = p - 1.0f;
            const float o = p / inc2;
            if (afterReset (o))
                p = p + 1.0f;
            else
                saw2.mixInImpulseCenter (saw2.residual, saw2.residualIndex, o, 1.0f);
        }
        if (syncNow) // the saw drops from the phase it had at the reset to its start
            saw2.mixInImpulseCenter (saw2.residual, saw2.residualIndex, syncOff, p - syncOff * inc2);
    }
    else if (osc2Pulse == 0.0f)
    {
        float p = phase2;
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
                tri2.mixInRampResidual (o, -64.0f * inc2);
            }
        }
        if (! skip && p >= 0.5f && p - inc2 < 0.5f)
        {
            const float o = static_cast<float> ((static_cast<double> (p) - 0.5) / static_cast<double> (inc2));
            if (! afterReset (o))
                tri2.mixInRampResidual (o, 64.0f * inc2);
        }
        if (syncNow)
        {
            const float phi = p - syncOff * inc2; // phase at the reset
            if (phi > 0.5f)                       // it was falling and now rises
                tri2.mixInRampResidual (syncOff, -64.0f * inc2);
            tri2.mixInImpulseCenter (tri2.residual, tri2.residualIndex, syncOff, static_cast<float> (tri (phi) + 0.5));
        }
    }

    if (phase2 >= 1.0f)
        phase2 = phase2 - 1.0f;
    pulseThreshold2 = thr2;
    if (syncNow)
        phase2 = syncOff * inc2;

    const float out1Delayed = osc1OutputDelay.feed (out1, oscDelay);

    float out2 = 0.0f;
    if (osc2Pulse != 0.0f)
        out2 = pulse2.naiveDelay.feed (naivePulse (phase2, thr2), oscDelay) - pulse2.nextResidual();
    if (osc2Saw != 0.0f)
        out2 += saw2.naiveDelay.feed (phase2 - 0.5f, oscDelay) - saw2.nextResidual();
    else if (osc2Pulse == 0.0f)
        out2 = tri2.naiveDelay.feed (static_cast<float> (tri (phase2)), oscDelay) - tri2.nextResidual();

    const double noiseOut = static_cast<double> (noise) * (static_cast<double> (noiseMix) * 1.3 + 0.0006);
    return static_cast<float> (noiseOut + static_cast<double> (out1Delayed * osc1Mix + out2 * osc2Mix));
}
