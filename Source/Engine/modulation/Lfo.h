#pragma once

#include <juce_core/juce_core.h>

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/simd/EngineMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Sync multipliers (cycles per beat) picked by the LFO rate knob while tempo-synced.
extern const float lfoSyncRates[9];

// Low-frequency oscillator: any sum of sine, square and sample-and-hold, smoothed at 3000 Hz.
// Serves as the modulation LFO and, with only the sine, as the vibrato LFO.
class Lfo
{
public:
    enum Wave
    {
        sineWave = 1,
        squareWave = 2,
        sampleHoldWave = 4
    };

    explicit Lfo (int initialWaveForm = 0);

    // One internal sample. With outputEnabled false the phase still runs but the output smoother
    // keeps its state and 0 is returned (vibrato switched off).
    float step (bool outputEnabled = true) noexcept
    {
        catchUp();
        const float p = advancePhase (phase);
        readPhase = p;

        if (! outputEnabled)
            return 0.0f;

        const int waves = waveForm;
        const float g = smoothingCoefficient();
        if (restsOnZero (waves, g))
            return 0.0f;
        return smooth (waves, p, sampleHoldValue, g);
    }

    // Two steps, as two calls of step (outputEnabled) give them, the settings read once.
    void stepTwice (bool outputEnabled, float& first, float& second) noexcept
    {
        catchUp();
        const float increment = phaseIncrement();
        float hold = sampleHoldValue;
        const float p1 = advancePhase (phase, increment, hold);
        const float hold1 = hold;
        const float p2 = advancePhase (phase, increment, hold);
        sampleHoldValue = hold;
        readPhase = p2;

        first = second = 0.0f;
        if (! outputEnabled)
            return;

        if (restsOnZero (waveForm, smoothingCoefficient()))
            return; // and so stays for the second

        // Both sines first, with little else to keep across the calls.
        float sine1 = 0.0f, sine2 = 0.0f;
        if ((waveForm & sineWave) != 0)
        {
            sine1 = EngineMath::sin (p1);
            sine2 = EngineMath::sin (p2);
        }
        const int waves = waveForm;
        const float g = smoothingCoefficient();
        first = onePoleTpt (waveSum (waves, sine1, squareOf (p1), hold1), smoothedOutput, g);
        second = onePoleTpt (waveSum (waves, sine2, squareOf (p2), hold), smoothedOutput, g);
    }

    // The state of `steps` calls of step (outputEnabled), with their outputs unused, bit for bit:
    // the sine is taken only where the output smoother hears it, over a long run only its last
    // inputs where they alone decide its end (SmootherWindow), otherwise the smoother's chain
    // runs in lanes (SmootherChains); one that has come to rest on a steady input is not stepped.
    void advance (int steps, bool outputEnabled) noexcept;
    // advance of two LFOs, a's and b's smoother chains in lanes together.
    static void advanceBoth (Lfo& a, bool aOutputEnabled, Lfo& b, bool bOutputEnabled, int steps) noexcept;

    // An idle engine's LFOs are heard by nobody, so their steps are only counted here and taken
    // (advance) when the audio thread next reads the LFO: a long idle run then costs one window's
    // work instead of one per block. Due steps keep the settings (rate, waves, output switch) they
    // were counted at: a setter, on whichever thread, only writes the new value, and the steps due
    // before it are taken at the old one (by the next deferBoth, step, syncToHost's phase, or
    // catchUp), just as the sample-by-sample loop sees a change from the next sample on. At most
    // maxDueSteps wait, which bounds the work a catch-up can cost. Audio thread only, like step.
    static void deferBoth (Lfo& a, bool aOutputEnabled, Lfo& b, bool bOutputEnabled, int steps) noexcept;
    void catchUp() noexcept
    {
        if (dueSteps > 0)
            takeDueSteps();
    }
    int stepsDue() const noexcept { return dueSteps; }
    static constexpr int maxDueSteps = 4096;

    // Follows the host's tempo (beats per minute, 120 when missing) and, when the host gives one,
    // takes the phase from its position (quarter notes); without a position the phase runs on.
    // Does nothing unless the LFO is synced.
    void syncToHost (std::optional<float> bpm, std::optional<double> ppqPosition) noexcept;

    // Rate knob (normalised): keeps the raw values and, unless synced, sets the rate at once.
    void setRateParameter (float v) noexcept;
    // Sync switch (already decided on/off by the caller).
    void setSynced (bool on) noexcept;
    void setWaveBit (int bit, bool on) noexcept;

    static float syncRateFor (float normalisedRate) noexcept;

    // The phases `phase = phase + increment` gives step after step (out[j] after j + 1 steps),
    // for as many of n steps as it can vouch for without stepping: while the phase stays within
    // one binade (so every sum rounds on the same grid, by the same amount), below pi (no wrap),
    // and the increment is no tie on that grid. Returns how many it wrote, 0 where it cannot.
    static int steadyPhases (float phase, float increment, int n, float* out) noexcept;
    // How many of n steps steadyPhases vouches for, and the exact rise per step there (0 for a
    // standing phase): the phase after r of them is phase + r * step.
    static int steadyRun (float phase, float increment, int n, float& step) noexcept;

    // The waves at the phase the last step read them at; nothing takes them for sound, so they
    // are worked out only when asked for.
    float sineValue() const noexcept { return EngineMath::sin (readPhase); }
    float squareValue() const noexcept { return squareOf (readPhase); }

    float phase = 0.0f;     // radians, -pi..pi
    float readPhase = 0.0f; // the last step's phase before its wrap
    float sampleHoldValue = 0.0f; // renewed once per cycle
    float smoothedOutput = 0.0f;
    juce::Random rng;
    float sampleRate = 44100.0f; // Hz, internal rate
    float sampleRateInv = 1.0f / 44100.0f;
    float syncRate = 1.0f; // cycles per beat
    bool synced = false;
    float frequency = 0.0f;    // Hz, in use
    float rawFrequency = 0.0f; // Hz, from the rate knob
    float rawParam = 0.0f;
    int waveForm = 0; // Wave bits

private:
    static constexpr float pi = 3.1415927f;

    // What a run of steps reads of the settings, taken once: the phase increment, the output
    // smoother's coefficient and the waves.
    struct Settings
    {
        float increment = 0.0f;
        float g = 0.0f;
        int waves = 0;

        bool operator== (const Settings& o) const noexcept
        {
            return std::bit_cast<uint32_t> (increment) == std::bit_cast<uint32_t> (o.increment)
                && std::bit_cast<uint32_t> (g) == std::bit_cast<uint32_t> (o.g) && waves == o.waves;
        }
    };
    Settings settings() const noexcept { return { phaseIncrement(), smoothingCoefficient(), waveForm }; }

    // Steps counted by deferBoth and not yet taken, all with one output switch and one setting.
    int dueSteps = 0;
    bool dueOutputEnabled = true;
    Settings dueSettings;

    void takeDueSteps() noexcept;

    template <int count>
    static void advanceAll (Lfo* const (&lfos)[count], const Settings (&settings)[count],
                            const bool (&outputEnabled)[count], int steps) noexcept;

    // The smoother's windows (SmootherWindow::windowFor, short and wide) and closed-form steps
    // (closedStepsFor) for this coefficient.
    float windowCoefficient = -1.0f;
    int windows[3] {};

    static float squareOf (float p) noexcept { return p > 0.0f ? 1.0f : -1.0f; }

    // No wave and the smoother at rest on +0: a step gives +0 again, for any finite g >= 0.
    bool restsOnZero (int waves, float g) const noexcept
    {
        return waves == 0 && std::bit_cast<uint32_t> (smoothedOutput) == 0 && g >= 0.0f
            && g <= std::numeric_limits<float>::max();
    }

    // The smoother's step on the waves read at phase p; the sine only where it is heard.
    float smooth (int waves, float p, float hold, float g) noexcept
    {
        const float sine = (waves & sineWave) != 0 ? EngineMath::sin (p) : 0.0f;
        return onePoleTpt (waveSum (waves, sine, squareOf (p), hold), smoothedOutput, g);
    }

    // Moves a phase (the member, or a copy of it in a loop) on by one internal sample, wrapping it
    // (and renewing the sample-and-hold value) past pi; returns the phase before the wrap, the one
    // the waves are read at.
    float advancePhase (float& p) noexcept { return advancePhase (p, phaseIncrement(), sampleHoldValue); }

    // The same on copies a loop keeps in registers: the increment phaseIncrement gives and the
    // sample-and-hold value.
    float advancePhase (float& p, float increment, float& hold) noexcept
    {
        p = p + increment;
        const float unwrapped = p;

        if (p > pi)
        {
            p = p - 6.2831855f;
            hold = 2.0f * rng.nextFloat() - 1.0f;
        }
        return unwrapped;
    }

    float waveSum (float sine, float square) const noexcept
    {
        return waveSum (waveForm, sine, square, sampleHoldValue);
    }

    static float waveSum (int waves, float sine, float square, float hold) noexcept
    {
        return ((waves & sineWave) != 0 ? sine : 0.0f)
             + ((waves & squareWave) != 0 ? square : 0.0f)
             + ((waves & sampleHoldWave) != 0 ? hold : 0.0f);
    }

    float phaseIncrement() const noexcept { return (frequency * pi * 2.0f) * sampleRateInv; }

    float smoothingCoefficient() const noexcept { return 3000.0f * pi * sampleRateInv; }
};
