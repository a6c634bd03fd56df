#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "EngineTestSupport.h"
#include "RenderReferenceData.h"

#include "Engine/simd/SimdLevel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Guards the engine's numerics while its inner loops are reworked for speed: fixed scenarios are
// rendered with seeded voices and compared with a capture of the engine's output. Any change of
// sound shows up here; float rounding may differ only where a transcendental is computed another way.
//
// After an intended change of sound, regenerate the capture:
//   TAMO_WRITE_RENDER_REFERENCE=tests/engine/RenderReferenceData.h build/tests/engine_tests --gtest_filter='*RenderReference*WidestLanes'
namespace
{
struct Scenario
{
    const char* name;
    std::vector<std::pair<int, float>> parameters; // applied over the default program
    bool twice;
};

using namespace EngineParam;

constexpr int renderLength = 6144; // output samples per scenario
constexpr int captureStride = 16;  // every 16th output sample is kept

const Scenario scenarios[] = {
    { "default1x", { { EconomyMode, 1.0f } }, false },
    { "heavy2x",
      { { Osc1Saw, 1.0f }, { Osc1Pulse, 1.0f }, { Osc2Saw, 1.0f }, { Osc2Pulse, 1.0f },
        { Osc2HardSync, 1.0f }, { Xmod, 0.4f }, { FourPole, 1.0f }, { Resonance, 0.6f }, { Multimode, 0.2f },
        { LfoFrequency, 0.3f }, { LfoSineWave, 1.0f }, { LfoAmount1, 0.3f }, { LfoAmount2, 0.5f },
        { LfoOsc1, 1.0f }, { LfoOsc2, 1.0f }, { LfoFilter, 1.0f }, { LfoPw1, 1.0f }, { LfoPw2, 1.0f },
        { NoiseMix, 0.5f }, { PulseWidth, 0.3f }, { Cutoff, 0.7f }, { FilterEnvAmount, 0.6f },
        { FilterDecay, 0.5f }, { FilterSustain, 0.5f }, { Portamento, 0.6f }, { PortamentoDetune, 0.5f },
        { FilterDetune, 0.4f }, { LevelDif, 0.5f } },
      true },
    // 2-pole with the band-pass blend, square and sample-and-hold LFO, sync of a pulse, high noise.
    { "twoPoleSync1x",
      { { Osc1Pulse, 1.0f }, { Osc1Saw, 0.0f }, { Osc2Pulse, 1.0f }, { Osc2Saw, 0.0f },
        { Osc2HardSync, 1.0f }, { Osc2Pitch, 0.3f }, { BandpassBlend, 1.0f }, { Multimode, 0.3f },
        { Resonance, 0.9f }, { LfoSquareWave, 1.0f }, { LfoSampleHoldWave, 1.0f }, { LfoFrequency, 0.6f },
        { LfoAmount1, 0.2f }, { LfoFilter, 1.0f }, { LfoPw1, 1.0f }, { LfoAmount2, 0.4f }, { NoiseMix, 1.0f },
        { Cutoff, 0.5f }, { PwEnv, 0.5f }, { PwEnvBoth, 1.0f }, { SelfOscPush, 1.0f },
        { EconomyMode, 0.0f } },
      false },
    // Triangles on both oscillators, cross-mod and sync, inverted envelope on pitch, vibrato.
    { "triangles2x",
      { { Osc1Saw, 0.0f }, { Osc1Pulse, 0.0f }, { Osc2Saw, 0.0f }, { Osc2Pulse, 0.0f },
        { Osc2HardSync, 1.0f }, { Xmod, 0.7f }, { EnvelopeToPitch, 0.4f }, { EnvPitchBoth, 1.0f },
        { FenvInvert, 1.0f }, { FilterEnvAmount, 0.8f }, { FilterAttack, 0.3f }, { FilterDecay, 0.4f },
        { VibratoRate, 0.6f }, { FilterKeyFollow, 1.0f }, { FourPole, 1.0f }, { Multimode, 0.7f },
        { Resonance, 0.95f }, { PitchQuant, 1.0f }, { Osc1Pitch, 0.55f }, { LegatoMode, 1.0f } },
      true },
    // Unison with as-played priority and glide, 4-pole near self-oscillation.
    { "unison1x",
      { { Unison, 1.0f }, { AsPlayedAllocation, 1.0f }, { VoiceCount, 0.2f }, { Portamento, 0.8f },
        { PortamentoDetune, 1.0f }, { FourPole, 1.0f }, { Resonance, 1.0f }, { VoiceDetune, 0.7f },
        { Oscillator2detune, 0.5f }, { FilterDetune, 1.0f }, { EnvelopeDetune, 1.0f }, { LevelDif, 1.0f },
        { Cutoff, 0.4f } },
      false },
};

// Plays a little phrase with overlapping notes, velocities, bends and the mod wheel.
std::vector<float> renderScenario (const Scenario& s)
{
    auto engine = std::make_unique<SynthEngine>();
    seedVoices (*engine, 20240601);
    prepareDefaultEngine (*engine);
    engine->applyParameter (EngineParam::VoiceCount, 1.0f);
    for (const auto& [index, value] : s.parameters)
        engine->applyParameter (index, value);
    engine->applyParameter (EngineParam::Filter_Warm, s.twice ? 1.0f : 0.0f);

    auto& mb = engine->motherboard;
    std::vector<float> captured;

    for (int n = 0; n < renderLength; ++n)
    {
        switch (n)
        {
            case 0:
                for (int k = 0; k < 12; ++k)
                    mb.startNote (36 + k * 5, 0.4f + 0.05f * static_cast<float> (k));
                break;
            case 1500: mb.setNoteOff (46); mb.startNote (90, 1.0f); break;
            case 2000: engine->pitchBendSmoother.target = 0.7f; engine->modWheelSmoother.target = 1.0f; break;
            case 2600: mb.startNote (30, 0.8f); mb.startNote (101, 0.3f); break;
            case 3000: mb.setNoteOff (36); mb.setNoteOff (41); mb.setNoteOff (90); break;
            case 3500: engine->pitchBendSmoother.target = -1.0f; engine->cutoffSmoother.target = 100.0f; break;
            case 4200: mb.sustainOn(); mb.setNoteOff (51); mb.setNoteOff (56); break;
            case 5000: mb.sustainOff(); mb.startNote (60, 0.9f); break;
            default: break;
        }

        const auto [l, r] = renderOne (*engine);
        if (n % captureStride == 0)
        {
            captured.push_back (l);
            captured.push_back (r);
        }
    }
    return captured;
}

void writeReference (const char* path)
{
    FILE* f = std::fopen (path, "w");
    ASSERT_NE (f, nullptr) << path;
    std::fprintf (f, "#pragma once\n\n// Generated by RenderReferenceTest (TAMO_WRITE_RENDER_REFERENCE); do not edit.\n"
                     "// Left and right of every 16th output sample per scenario.\n\n");
    std::fprintf (f, "inline constexpr float renderReference[][%d] = {\n", 2 * renderLength / captureStride);
    for (const auto& s : scenarios)
    {
        const auto samples = renderScenario (s);
        std::fprintf (f, "    { // %s\n", s.name);
        for (size_t i = 0; i < samples.size(); ++i)
            std::fprintf (f, "%s%a,%s", i % 6 == 0 ? "        " : " ", static_cast<double> (samples[i]),
                          i % 6 == 5 || i + 1 == samples.size() ? "\n" : "");
        std::fprintf (f, "    },\n");
    }
    std::fprintf (f, "};\n");
    std::fclose (f);
}

// The widest lanes the processor has, then the baseline lanes every x86-64 has: both must give the
// captured samples.
class RenderReference : public LaneLevelTest
{
};
} // namespace

TEST_P (RenderReference, ScenariosMatchTheCapture)
{
    if (const char* path = std::getenv ("TAMO_WRITE_RENDER_REFERENCE"))
    {
        writeReference (path);
        GTEST_SKIP() << "reference written to " << path;
    }

    static_assert (std::size (renderReference) == std::size (scenarios));
    for (size_t k = 0; k < std::size (scenarios); ++k)
    {
        SCOPED_TRACE (scenarios[k].name);
        const auto samples = renderScenario (scenarios[k]);
        ASSERT_EQ (samples.size(), std::size (renderReference[k]));

        float peak = 0.0f;
        for (float x : renderReference[k])
            peak = std::max (peak, std::abs (x));
        EXPECT_GT (peak, 1.0e-3f) << "the scenario should sound";

        int mismatches = 0;
        for (size_t i = 0; i < samples.size() && mismatches < 5; ++i)
        {
            if (samples[i] != renderReference[k][i])
            {
                ADD_FAILURE() << "sample " << (i / 2) * captureStride << (i % 2 == 0 ? " left" : " right") << ": "
                              << samples[i] << " instead of " << renderReference[k][i];
                ++mismatches;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Lanes, RenderReference, laneLevels(), laneLevelName);
