#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

#include "Engine/voice/LcgRandom.h"
#include "Engine/oscillators/OscillatorWaves.h"
#include "Engine/oscillators/PulseOsc.h"
#include "Engine/oscillators/SawOsc.h"
#include "Engine/oscillators/TriangleOsc.h"

// A voice's two oscillators (the waves OscillatorWaves names; hard sync and cross modulation of
// oscillator 2), the noise source and their mixer. Waves are band-limited with
// residual corrections; both outputs follow their pitch inputs by 30 samples.
class OscillatorSection
{
public:
    // Draws the seed of oscRng from the system generator, then the two detune deviations and the
    // two start phases from oscRng.
    OscillatorSection() noexcept;

    static constexpr int oscDelay = 15;    // samples, each of the section's delays

    // One internal sample: osc1 * osc1Mix + osc2 * osc2Mix + noise * (noiseMix * 1.3 + 0.0006).
    float processSample() noexcept;

    // processSample in parts, so the engine can take the exponentials of all voices at once:
    // osc1ExpArgument (which draws oscillator 1's pitch jitter) and osc2ExpArgument give the
    // arguments, processSample (exp1, exp2) takes their exp.
    float osc1ExpArgument() noexcept
    {
        const float j1 = oscRng.nextFloat() - 0.5f;
        float pitch1 = pitchJitter * j1 + glideNote + quantised (osc1Pitch) + osc1PitchMod + tune;
        pitch1 = pitch1 + static_cast<float> (octave);
        pitch1 = pitch1 + detune * detuneDeviation1;
        return pitch1 * semitoneToLog;
    }
    float osc2ExpArgument() const noexcept
    {
        return delays.osc2Pitch[(delays.count + 1) % Delays::size] * semitoneToLog;
    }
    float processSample (float exp1, float exp2) noexcept;

    // Points every generator at the host-rate (blep, blamp) or 2x (blepd2, blampd2) tables.
    void setTables (const float* stepTable, const float* rampTable) noexcept;

    float sampleRateInv = 1.0f / 44000.0f; // 1 / internal rate
    float phase1 = 0.0f, phase2 = 0.0f;    // 0..1
    float detuneDeviation1 = 0.0f, detuneDeviation2 = 0.0f; // [-0.5, 0.5), fixed per voice
    float pulseThreshold1 = 0.0f, pulseThreshold2 = 0.0f;   // threshold of the previous sample
    // The section's own 15-sample delays. They advance together on every sample, so they share
    // one count; like ResidualInsertion::Rings, the slot after the newest holds the oldest.
    struct Delays
    {
        static constexpr int size = oscDelay + 1;
        float osc1Output[size] {}; // oscillator 1's output
        bool syncFlag[size] {};    // hard-sync events
        float syncOffset[size] {}; // their sub-sample offsets (samples)
        float osc2Pitch[size] {};  // oscillator 2's pitch (semitones)
        unsigned count = 0;        // samples rendered, modulo 2^32
    } delays;
    LcgRandom oscRng { 0 };                // both pitch jitters and the noise
    SawOsc saw1, saw2;
    PulseOsc pulse1, pulse2;
    TriangleOsc tri1, tri2;
    float tune = 0.0f;                     // semitones -1..1 (fine tune)
    int octave = 0;                        // semitones -24..24 (coarse tune)
    float pitchJitter = 0.1f;              // semitones, depth of the per-sample pitch jitter
    float glideNote = 30.0f;               // semitones relative to note 81, from the voice's glide
    float detune = 0.0f;                   // semitones 0.001..0.9, scale of the detune deviations
    float osc2Detune = 0.0f;               // semitones 0.001..0.6
    float pulseWidth = 0.0f;               // 0..0.95
    float pw1Mod = 0.0f, pw2Mod = 0.0f;    // pulse-width inputs from the voice
    bool pitchQuantization = false;        // osc1Pitch and osc2Pitch truncated to whole semitones
    float osc1Mix = 0.0f, osc2Mix = 0.0f, noiseMix = 0.0f; // mixer levels 0..1
    float osc1PitchMod = 0.0f, osc2PitchMod = 0.0f;        // semitones, pitch inputs from the voice
    float osc1Saw = 0.0f, osc2Saw = 0.0f, osc1Pulse = 0.0f, osc2Pulse = 0.0f; // wave switches, 0 or 1
    float osc1Pitch = 10.0f, osc2Pitch = 10.0f; // semitones 0..48 (transpose)
    bool hardSync = false;                 // oscillator 2 reset by oscillator 1's wrap
    float xmod = 0.0f;                     // semitones 0..24, oscillator 1's output on oscillator 2's pitch

    static constexpr float semitoneToLog = 0.0577622652f; // ln 2 / 12
    static constexpr float maxIncrement = 0.45f;          // of the internal rate

    OscillatorWaves waves1() const noexcept { return OscillatorWaves::ofSwitches (osc1Saw, osc1Pulse); }
    OscillatorWaves waves2() const noexcept { return OscillatorWaves::ofSwitches (osc2Saw, osc2Pulse); }

    // A transpose as it plays: whole semitones while pitchQuantization is on.
    float quantised (float semitones) const noexcept
    {
        return pitchQuantization ? std::trunc (semitones) : semitones;
    }

private:
    struct Osc1Output
    {
        float out;
        bool wrapped;
        float syncOffset; // how long ago it wrapped (samples)
    };

    // Each oscillator specialised on its waves (OscillatorWaves::number), chosen once per sample:
    // the switches then cost nothing inside. Oscillator 2 takes its increment and threshold and the delayed sync event.
    template <int waves>
    [[gnu::always_inline]] Osc1Output processOsc1 (float exp1) noexcept;
    template <int waves>
    [[gnu::always_inline]] float processOsc2 (float inc2, float thr2, bool syncNow, float syncOff) noexcept;
};
