#include "Engine/modulation/Lfo.h"

#include "Engine/modulation/ExpScale.h"
#include "Engine/modulation/SmootherChains.h"

#include <algorithm>
#include <cmath>

const float lfoSyncRates[9] = { 0.125f, 0.25f, 1.0f / 3.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f };

Lfo::Lfo (int initialWaveForm)
    : rng (juce::Random::getSystemRandom().nextInt64()),
      waveForm (initialWaveForm)
{
}

float Lfo::syncRateFor (float normalisedRate) noexcept
{
    const float x = 8.0f * normalisedRate;

    // Written so that NaN also falls through to the neutral multiplier.
    if (! (x >= 0.0f && x < 9.0f))
        return 1.0f;

    return lfoSyncRates[static_cast<int> (x)];
}

void Lfo::syncToHost (std::optional<float> bpm, std::optional<double> ppqPosition) noexcept
{
    if (! synced)
        return;

    // A host's tempo and position are outside input: a non-finite one (or a negative tempo) counts
    // as not given, so a faulty host cannot leave the LFO (and with it every voice) at NaN for good.
    const bool hasTempo = bpm.has_value() && *bpm >= 0.0f && std::isfinite (*bpm);
    const bool hasPosition = ppqPosition.has_value() && std::isfinite (*ppqPosition);

    const float beatsPerSecond = hasTempo ? *bpm / 60.0f : 2.0f;
    const float newFrequency = syncRate * beatsPerSecond;
    if (! std::isfinite (newFrequency))
        return;
    frequency = newFrequency;

    if (! hasPosition)
        return;

    // In double: a float position loses the beat's fraction within minutes of a session.
    double cycles = std::fmod (*ppqPosition * static_cast<double> (syncRate), 1.0);
    if (cycles < 0.0)
        cycles += 1.0; // before the song's start (pre-roll)

    constexpr float pi = 3.1415927f;
    phase = static_cast<float> (cycles) * 2.0f * pi - pi;
}

void Lfo::setRateParameter (float v) noexcept
{
    rawParam = v;

    if (synced)
        syncRate = syncRateFor (v);

    rawFrequency = expScale (v, 0.0f, 50.0f, 120.0f);

    if (! synced)
        frequency = rawFrequency;
}

void Lfo::setSynced (bool on) noexcept
{
    if (on)
    {
        synced = true;
        syncRate = syncRateFor (rawParam);
    }
    else
    {
        synced = false;
        frequency = rawFrequency;
    }
}

void Lfo::setWaveBit (int bit, bool on) noexcept
{
    if (on)
        waveForm |= bit;
    else
        waveForm &= ~bit;
}

template <int count>
void Lfo::advanceAll (Lfo* const (&lfos)[count], const bool (&outputEnabled)[count], int steps) noexcept
{
    if (steps <= 0)
        return;

    // Each LFO's phase with its increment and held value: separate locals (no array), which the
    // compiler keeps in registers through the loop.
    struct PhaseRun
    {
        Lfo& lfo;
        float phase, increment, hold;

        void run (float* phases, float* holds, int n) noexcept
        {
            for (int k = 0; k < n; ++k)
            {
                phases[k] = lfo.advancePhase (phase, increment, hold);
                holds[k] = hold;
            }
        }
    };
    auto runOf = [] (Lfo& l) { return PhaseRun { l, l.phase, l.phaseIncrement(), l.sampleHoldValue }; };
    PhaseRun first = runOf (*lfos[0]);
    PhaseRun second = runOf (*lfos[count - 1]);
    float last[count]; // the final step's phase before the wrap

    // In chunks: the phases first (side by side, each a short chain of its own), then the sines in
    // one loop, then what the smoothers hear; then the smoothers' long chains, in lanes.
    constexpr int chunk = 512;
    float phases[count][chunk], holds[count][chunk], sines[chunk];
    alignas (32) float inputs[count][chunk];

    for (int done = 0; done < steps;)
    {
        const int m = std::min (chunk, steps - done);
        done += m;

        if constexpr (count == 1)
            first.run (phases[0], holds[0], m);
        else
        {
            static_assert (count == 2);
            // Side by side: each phase is a chain of its own.
            for (int k = 0; k < m; ++k)
            {
                first.run (&phases[0][k], &holds[0][k], 1);
                second.run (&phases[1][k], &holds[1][k], 1);
            }
        }

        SmootherChains::Chain chains[count];
        int heard = 0;
        for (int j = 0; j < count; ++j)
        {
            auto& lfo = *lfos[j];
            last[j] = phases[j][m - 1];
            if (! outputEnabled[j])
                continue;

            const bool sineHeard = (lfo.waveForm & sineWave) != 0;
            if (sineHeard)
                for (int k = 0; k < m; ++k)
                    sines[k] = std::sin (phases[j][k]);

            for (int k = 0; k < m; ++k)
                inputs[j][k] = waveSum (lfo.waveForm, sineHeard ? sines[k] : 0.0f, squareOf (phases[j][k]), holds[j][k]);

            chains[heard++] = { lfo.smoothedOutput, lfo.smoothingCoefficient(), inputs[j], m };
        }

        SmootherChains::run (chains, heard);

        for (int j = 0, c = 0; j < count; ++j)
            if (outputEnabled[j])
                lfos[j]->smoothedOutput = chains[c++].state;
    }

    for (int j = 0; j < count; ++j)
    {
        auto& lfo = *lfos[j];
        const auto& run = j == 0 ? first : second;
        lfo.phase = run.phase;
        lfo.sampleHoldValue = run.hold;
        lfo.squareValue = squareOf (last[j]);
        lfo.sineValue = std::sin (last[j]);
    }
}

void Lfo::advance (int steps, bool outputEnabled) noexcept
{
    Lfo* const lfos[] = { this };
    const bool on[] = { outputEnabled };
    advanceAll (lfos, on, steps);
}

void Lfo::advanceBoth (Lfo& a, bool aOutputEnabled, Lfo& b, bool bOutputEnabled, int steps) noexcept
{
    Lfo* const lfos[] = { &a, &b };
    const bool on[] = { aOutputEnabled, bOutputEnabled };
    advanceAll (lfos, on, steps);
}
