#pragma once

#include "Engine/SynthEngine.h"
#include "VornParams.h"

#include <array>
#include <cmath>

// The 80 default parameter values by engine index, as a new program holds them.
inline constexpr const auto& defaultProgramValues = engineParameterDefaults;
static_assert (engineParameterDefaults.size() == EngineParam::count);

// What the constructors draw from the system generator, taken from a seeded one instead.
inline void seedVoices (SynthEngine& engine, juce::int64 seed)
{
    juce::Random source (seed);
    auto& mb = engine.motherboard;
    for (auto& voice : mb.voicePool)
    {
        auto& osc = voice.oscillators;
        osc.oscRng.setSeed (source.nextInt64());
        osc.detuneDeviation1 = osc.oscRng.nextFloat() - 0.5f;
        osc.detuneDeviation2 = osc.oscRng.nextFloat() - 0.5f;
        osc.phase1 = osc.oscRng.nextFloat();
        osc.phase2 = osc.oscRng.nextFloat();
        voice.voiceRng.setSeed (source.nextInt64());
        voice.levelDeviation = source.nextFloat() - 0.5f;
        voice.ampEnvDeviation = source.nextFloat() - 0.5f;
        voice.filterEnvDeviation = source.nextFloat() - 0.5f;
        voice.cutoffDeviation = source.nextFloat() - 0.5f;
        voice.glideDeviation = source.nextFloat() - 0.5f;
    }
    mb.modLfo.rng.setSeed (source.nextInt64());
    mb.vibratoLfo.rng.setSeed (source.nextInt64());
}

// What the processor does at construction: the rate first, then program 0 in index order.
inline void prepareDefaultEngine (SynthEngine& engine, float rate = 44100.0f)
{
    engine.setSampleRate (rate);
    for (int i = 0; i < EngineParam::count; ++i)
        engine.applyParameter (i, defaultProgramValues[(size_t) i]);
}

// Settles the smoothers on their targets, as a long-running engine has them.
inline void settleSmoothers (SynthEngine& engine)
{
    for (auto* s : { &engine.cutoffSmoother, &engine.pitchBendSmoother, &engine.modWheelSmoother,
                     &engine.resonanceSmoother, &engine.volumeSmoother })
        s->current = s->target;
    engine.updateSmoothers();
}

inline std::pair<float, float> renderOne (SynthEngine& engine)
{
    engine.updateSmoothers();
    return engine.motherboard.renderSample();
}

// Renders n samples and returns the peak magnitude over both channels.
inline float renderPeak (SynthEngine& engine, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto [l, r] = renderOne (engine);
        peak = std::max ({ peak, std::abs (l), std::abs (r) });
    }
    return peak;
}
