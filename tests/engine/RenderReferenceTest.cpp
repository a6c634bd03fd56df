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

constexpr int renderLength = 6144; // output samples per scenario
constexpr int captureStride = 16;  // every 16th output sample is kept

const Scenario scenarios[] = {
    { "default1x", { { 71, 1.0f } }, false },
    { "heavy2x",
      { { 33, 1.0f }, { 34, 1.0f }, { 35, 1.0f }, { 36, 1.0f }, { 28, 1.0f }, { 29, 0.4f }, { 49, 1.0f },
        { 45, 0.6f }, { 46, 0.2f }, { 17, 0.3f }, { 18, 1.0f }, { 21, 0.3f }, { 22, 0.5f }, { 23, 1.0f },
        { 24, 1.0f }, { 25, 1.0f }, { 26, 1.0f }, { 27, 1.0f }, { 42, 0.5f }, { 37, 0.3f }, { 44, 0.7f },
        { 50, 0.6f }, { 56, 0.5f }, { 57, 0.5f }, { 13, 0.6f }, { 61, 0.5f }, { 60, 0.4f }, { 78, 0.5f } },
      true },
    // 2-pole with the band-pass blend, square and sample-and-hold LFO, sync of a pulse, high noise.
    { "twoPoleSync1x",
      { { 34, 1.0f }, { 33, 0.0f }, { 36, 1.0f }, { 35, 0.0f }, { 28, 1.0f }, { 31, 0.3f }, { 48, 1.0f },
        { 46, 0.3f }, { 45, 0.9f }, { 19, 1.0f }, { 20, 1.0f }, { 17, 0.6f }, { 21, 0.2f }, { 25, 1.0f },
        { 26, 1.0f }, { 22, 0.4f }, { 42, 1.0f }, { 44, 0.5f }, { 73, 0.5f }, { 74, 1.0f }, { 79, 1.0f },
        { 71, 0.0f } },
      false },
    // Triangles on both oscillators, cross-mod and sync, inverted envelope on pitch, vibrato.
    { "triangles2x",
      { { 33, 0.0f }, { 34, 0.0f }, { 35, 0.0f }, { 36, 0.0f }, { 28, 1.0f }, { 29, 0.7f }, { 39, 0.4f },
        { 75, 1.0f }, { 76, 1.0f }, { 50, 0.8f }, { 55, 0.3f }, { 56, 0.4f }, { 9, 0.6f }, { 43, 1.0f },
        { 49, 1.0f }, { 46, 0.7f }, { 45, 0.95f }, { 32, 1.0f }, { 30, 0.55f }, { 8, 1.0f } },
      true },
    // Unison with as-played priority and glide, 4-pole near self-oscillation.
    { "unison1x",
      { { 14, 1.0f }, { 12, 1.0f }, { 3, 0.2f }, { 13, 0.8f }, { 61, 1.0f }, { 49, 1.0f }, { 45, 1.0f },
        { 15, 0.7f }, { 16, 0.5f }, { 60, 1.0f }, { 59, 1.0f }, { 78, 1.0f }, { 44, 0.4f } },
      false },
};

// What the constructors draw from the system generator, taken from a seeded one instead.
void seedVoices (SynthEngine& engine, juce::int64 seed)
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

// Plays a little phrase with overlapping notes, velocities, bends and the mod wheel.
std::vector<float> renderScenario (const Scenario& s)
{
    auto engine = std::make_unique<SynthEngine>();
    seedVoices (*engine, 20240601);
    prepareDefaultEngine (*engine);
    engine->applyParameter (3, 1.0f);
    for (const auto& [index, value] : s.parameters)
        engine->applyParameter (index, value);
    engine->applyParameter (47, s.twice ? 1.0f : 0.0f);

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
