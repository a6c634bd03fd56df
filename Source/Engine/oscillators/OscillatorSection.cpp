/*
 * Renders one voice's oscillators for one sample at a time. Oscillator 1 advances, and its wave
 * events are added as step or ramp corrections at their sub-sample offsets. Its output, its wrap
 * and sync offset, and oscillator 2's pitch then go into the shared 16-slot delays, which give
 * each value back 15 samples later. For that reason, a caller of processSample (exp1, exp2) must
 * take exp2's argument from osc2ExpArgument before the call moves delays.count on. Each oscillator
 * runs code specialised on its wave switches, chosen once per sample by dispatch.
 */
#include "Engine/oscillators/OscillatorSection.h"

#include "Engine/oscillators/OscillatorEvents.h"
#include "Engine/simd/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// The lower bound is tested first: a NaN fails it, and std::min (1, NaN) returns 1. Example: a
// width of 0.5 with no modulation gives 0.5 * 0.5 + 0.5 = 0.75.
float clampPw (float x) noexcept
{
    return x < 0.1f ? 0.1f : std::min (1.0f, x);
}

// thr - 1 below the threshold, thr from it on: no DC at any width. thr is within 0.1..1, so
// thr - 1 rounded once in float is the value the sum (thr - 0.5) + 0 - 0.5 gives exactly.
float naivePulse (float phase, float thr) noexcept
{
    return phase >= thr ? thr : thr - 1.0f;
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
    // Example: a pitch of 30 semitones gives exp = 2^2.5 ≈ 5.66, so f ≈ 2489 Hz, which is about
    // 0.057 of a cycle per sample at 44 kHz; the cap of 0.45 holds any higher pitch.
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
    // osc1ExpArgument draws the jitter from oscRng before processSample draws the noise, the same
    // order that OscillatorKernels::draw keeps for the lanes.
    const float arg1 = osc1ExpArgument();
    const float arg2 = osc2ExpArgument();
    return processSample (EngineMath::exp (arg1), EngineMath::exp (arg2));
}

template <int waves>
inline OscillatorSection::Osc1Output OscillatorSection::processOsc1 (float exp1) noexcept
{
    constexpr auto w = OscillatorWaves::ofNumber (waves);

    const float inc1 = increment (exp1, sampleRateInv);
    float phase = phase1 + inc1;
    const float thr1 = clampPw ((pulseWidth + pw1Mod) * 0.5f + 0.5f);

    // Events before the wrap, at their sub-sample offsets.
    bool high = pulse1.high;
    // Returns the wrapped phase, whether a wrap happened and how long ago; it updates high through
    // its reference and adds each correction through the matching lambda.
    const auto wrap = OscillatorEvents::oscillator1 (
        w, inc1, thr1, pulseThreshold1, phase, high, [this] (float o, float k) { insertStep (pulse1, o, k); },
        [this] (float o, float k) { insertStep (saw1, o, k); }, [this] (float o, float k) { insertRamp (tri1, o, k); });
    // Written back only while the pulse plays, so the flag keeps its last value while the pulse is
    // off.
    if constexpr (w.pulse)
        pulse1.high = high;

    Osc1Output result { 0.0f, wrap.wrapped, wrap.syncOffset };
    phase = wrap.phase;
    phase1 = phase;
    // The next sample's crossing test needs this sample's threshold.
    pulseThreshold1 = thr1;

    float out1 = 0.0f;
    if constexpr (w.pulse)
        out1 += pulse1.output (naivePulse (phase, thr1));
    if constexpr (w.saw)
        out1 += saw1.output (phase - 0.5f);
    // Assignment rather than a sum: the triangle plays only when neither the saw nor the pulse
    // does.
    if constexpr (w.triangle())
        out1 = tri1.output (static_cast<float> (OscillatorEvents::tri (phase)));
    result.out = out1;
    return result;
}

template <int waves>
inline float OscillatorSection::processOsc2 (float inc2, float thr2, bool syncNow, float syncOff) noexcept
{
    constexpr auto w = OscillatorWaves::ofNumber (waves);

    float phase = phase2 + inc2;

    bool high = pulse2.high;
    phase = OscillatorEvents::oscillator2 (
        w, inc2, thr2, pulseThreshold2, phase, syncNow, syncOff, high,
        [this] (float o, float k) { insertStep (pulse2, o, k); }, [this] (float o, float k) { insertStep (saw2, o, k); },
        [this] (float o, float k) { insertRamp (tri2, o, k); }, [this] (float o, float k) { insertStep (tri2, o, k); });
    if constexpr (w.pulse)
        pulse2.high = high;

    phase2 = phase;
    pulseThreshold2 = thr2;

    float out2 = 0.0f;
    if constexpr (w.pulse)
        out2 = pulse2.output (naivePulse (phase, thr2));
    if constexpr (w.saw)
        out2 += saw2.output (phase - 0.5f);
    if constexpr (w.triangle())
        out2 = tri2.output (static_cast<float> (OscillatorEvents::tri (phase)));
    return out2;
}

float OscillatorSection::processSample (float exp1, float exp2) noexcept
{
    const Osc1Output osc1 = waves1().dispatch ([this, exp1] (auto waves) { return processOsc1<decltype (waves)::value> (exp1); });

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

    const float out2 = waves2().dispatch ([this, inc2, thr2, syncNow, syncOff] (auto waves)
                                          { return processOsc2<decltype (waves)::value> (inc2, thr2, syncNow, syncOff); });

    delays.osc1Output[at] = osc1.out;
    const float out1Delayed = delays.osc1Output[from];
    // The count advances only after every read of from, so all four delays move on together.
    delays.count = delays.count + 1;

    // The 0.0006 term keeps a little noise in the mix even when noiseMix is 0.
    const double noiseOut = static_cast<double> (noise) * (static_cast<double> (noiseMix) * 1.3 + 0.0006);
    return static_cast<float> (noiseOut + static_cast<double> (out1Delayed * osc1Mix + out2 * osc2Mix));
}
