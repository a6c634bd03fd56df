#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include "Engine/modulation/ExpScale.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<SynthEngine> makeEngine()
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    return engine;
}

using Reader = std::function<double (SynthEngine&, VornVoice&)>;

struct SetterCase
{
    int index;
    float value;
    Reader read;
    double expected;
    double tolerance = 0.0;
};

Reader voiceField (std::function<double (VornVoice&)> f)
{
    return [f] (SynthEngine&, VornVoice& v) { return f (v); };
}

Reader engineField (std::function<double (SynthEngine&)> f)
{
    return [f] (SynthEngine& e, VornVoice&) { return f (e); };
}

double resonanceAt (float v)
{
    return 0.991 - static_cast<double> (expScale (1.0f - v, 0.0f, 0.991f, 40.0f));
}
} // namespace

// Every written voice field lands in all 32 voices, whatever the voice count (8 by default).
TEST (EngineParameters, SetterTableScalesIntoEngineUnits)
{
    const auto tune = voiceField ([] (VornVoice& v) { return v.oscillators.tune; });
    const auto octave = voiceField ([] (VornVoice& v) { return v.oscillators.octave; });
    const auto legato = voiceField ([] (VornVoice& v) { return v.legatoMode; });
    const auto count = engineField ([] (SynthEngine& e) { return e.motherboard.voiceCount; });
    const auto bend = voiceField ([] (VornVoice& v) { return v.pitchWheelAmount; });
    const auto portamento = voiceField ([] (VornVoice& v) { return v.portamento; });
    const auto lfoAmt1 = voiceField ([] (VornVoice& v) { return v.lfoAmt1; });
    const auto resonance = engineField ([] (SynthEngine& e) { return e.resonanceSmoother.target; });
    const auto section = voiceField ([] (VornVoice& v) { return v.filter.multimodeSection; });
    const auto frac = voiceField ([] (VornVoice& v) { return v.filter.multimodeFrac; });
    const auto attack = voiceField ([] (VornVoice& v) { return v.ampEnv.attack; });
    const auto release = voiceField ([] (VornVoice& v) { return v.ampEnv.release; });

    const std::vector<SetterCase> cases {
        { 2, 0.5f, engineField ([] (SynthEngine& e) { return e.volumeSmoother.target; }), 0.15, 1e-7 },
        { 3, 0.0f, count, 1 },
        { 3, 1.0f, count, 32 },
        { 3, 0.22580644f, count, 8 },
        { 3, 0.5f, count, 16 },               // 16.5 rounds to even
        { 3, 2.5f / 31.0f, count, 4 },        // 3.5 rounds to even
        { 4, 0.0f, tune, -1 },
        { 4, 1.0f, tune, 1 },
        { 5, 0.0f, octave, -24 },
        { 5, 0.125f, octave, -24 },           // 0.5 rounds to even 0
        { 5, 0.25f, octave, -12 },
        { 5, 0.375f, octave, 0 },             // 1.5 rounds to 2
        { 5, 0.5f, octave, 0 },
        { 5, 0.75f, octave, 12 },
        { 5, 1.0f, octave, 24 },
        { 6, 0.5f, bend, 2 },
        { 6, 0.51f, bend, 12 },
        { 8, 0.0f, legato, 0 },
        { 8, 1.0f / 3.0f, legato, 1 },
        { 8, 2.0f / 3.0f, legato, 2 },
        { 8, 1.0f, legato, 3 },
        { 8, 0.5f, legato, 1 },               // 2.5 rounds to even 2, minus 1
        { 9, 0.0f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoLfo.frequency; }), 3, 1e-6 },
        { 9, 1.0f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoLfo.frequency; }), 10, 1e-5 },
        { 9, 0.05f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoEnabled; }), 1 },
        { 9, 0.04999f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoEnabled; }), 0 },
        { 10, 0.3f, voiceField ([] (VornVoice& v) { return v.filterVelocityAmount; }), 0.3f },
        { 11, 0.7f, voiceField ([] (VornVoice& v) { return v.ampVelocityAmount; }), 0.7f },
        { 13, 0.0f, portamento, 250, 1e-3 },
        { 13, 1.0f, portamento, 0.14, 1e-6 },
        { 15, 0.0f, voiceField ([] (VornVoice& v) { return v.oscillators.detune; }), 0.001, 1e-7 },
        { 15, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.detune; }), 0.9, 1e-6 },
        { 16, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Detune; }), 0.6, 1e-6 },
        { 17, 1.0f, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.frequency; }), 50, 1e-4 },
        { 21, 0.0f, lfoAmt1, 0 },
        { 21, 1.0f, lfoAmt1, 60, 1e-4 },
        { 21, 0.5f, lfoAmt1, expScale (expScale (0.5f, 0, 1, 60), 0, 60, 10), 0 },
        { 22, 1.0f, voiceField ([] (VornVoice& v) { return v.lfoAmt2; }), 0.7, 1e-7 },
        { 29, 0.5f, voiceField ([] (VornVoice& v) { return v.oscillators.xmod; }), 12 },
        { 30, 0.25f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pitch; }), 12 },
        { 31, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Pitch; }), 48 },
        { 33, 0.5f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Saw; }), 0 },
        { 34, 0.6f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pulse; }), 1 },
        { 37, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.pulseWidth; }), 0.95, 1e-7 },
        { 38, 0.0f, voiceField ([] (VornVoice& v) { return v.brightness; }), 7000 },
        { 38, 0.0f, voiceField ([] (VornVoice& v) { return v.brightnessCoef; }),
          std::tan (7000.0f * 3.1415927f / 88200.0f), 1e-7 }, // default program runs at 2x
        { 39, 1.0f, voiceField ([] (VornVoice& v) { return v.envPitch; }), 36 },
        { 40, 0.2f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Mix; }), 0.2f },
        { 41, 0.6f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Mix; }), 0.6f },
        { 42, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.noiseMix; }), 1, 1e-6 },
        { 42, 0.0f, voiceField ([] (VornVoice& v) { return v.oscillators.noiseMix; }), 0 },
        { 43, 0.4f, voiceField ([] (VornVoice& v) { return v.filterKeyFollow; }), 0.4f },
        { 44, 0.5f, engineField ([] (SynthEngine& e) { return e.cutoffSmoother.target; }), 60 },
        { 45, 1.0f, resonance, 0.991, 1e-7 },
        { 45, 0.0f, resonance, 0, 1e-8 },     // ~3e-9 from float rounding
        { 45, 0.5f, resonance, 0.8571, 1e-4 },
        { 45, 0.3f, resonance, resonanceAt (0.3f), 1e-7 },
        { 46, 1.0f, section, 3 },
        { 46, 1.0f, frac, 0 },
        { 46, 0.5f, section, 1 },
        { 46, 0.5f, frac, 0.5, 1e-6 },
        { 46, 0.9f, voiceField ([] (VornVoice& v) { return v.filter.multimode; }), 0.9f },
        { 47, 0.5f, engineField ([] (SynthEngine& e) { return e.motherboard.oversample; }), 0 },
        { 50, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnvAmount; }), 140 },
        { 51, 0.0f, attack, 4, 1e-5 },
        { 51, 1.0f, attack, 60000, 0.5 },
        { 52, 0.0f, voiceField ([] (VornVoice& v) { return v.ampEnv.decay; }), 4, 1e-5 },
        { 53, 0.3f, voiceField ([] (VornVoice& v) { return v.ampEnv.sustain; }), 0.3f },
        { 54, 0.0f, release, 8, 1e-5 },
        { 55, 0.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.attack; }), 1, 1e-6 },
        { 56, 0.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.decay; }), 1, 1e-6 },
        { 57, 0.25f, voiceField ([] (VornVoice& v) { return v.filterEnv.sustain; }), 0.25f },
        { 58, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.release; }), 60000, 0.5 },
        { 59, 1.0f, voiceField ([] (VornVoice& v) { return v.ampEnv.uniqueDeriviance - v.ampEnvDeviation; }), 1, 1e-6 },
        { 59, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.uniqueDeriviance - v.filterEnvDeviation; }), 1, 1e-6 },
        { 60, 1.0f, voiceField ([] (VornVoice& v) { return v.filterDetune; }), 18 },
        { 61, 1.0f, voiceField ([] (VornVoice& v) { return v.portamentoDetune; }), 0.75 },
        { 62, 0.0f, engineField ([] (SynthEngine& e) { return e.motherboard.getPan (0); }), 0 },
        { 69, 0.8f, engineField ([] (SynthEngine& e) { return e.motherboard.getPan (7); }), 0.8f },
        { 71, 0.5f, engineField ([] (SynthEngine& e) { return e.motherboard.economyMode; }), 0 },
        { 73, 1.0f, voiceField ([] (VornVoice& v) { return v.pwEnv; }), 0.85, 1e-7 },
        { 77, 1.0f, voiceField ([] (VornVoice& v) { return v.pwOfs; }), 0.75 },
        { 78, 1.0f, voiceField ([] (VornVoice& v) { return v.levelDetune; }), 0.67, 1e-7 },
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        engine->applyParameter (c.index, c.value);
        for (int i : { 0, 8, 31 })
            EXPECT_NEAR (c.read (*engine, engine->motherboard.voicePool[i]), c.expected, c.tolerance)
                << "index " << c.index << " value " << c.value << " voice " << i;
    }
}

// A switch is on only above 0.5; exactly 0.5 is off.
TEST (EngineParameters, SwitchesTurnOnOnlyAboveOneHalf)
{
    auto bit = [] (int mask) { return engineField ([mask] (SynthEngine& e) { return (e.motherboard.modLfo.waveForm & mask) != 0; }); };
    const std::vector<std::pair<int, Reader>> switches {
        { 7, voiceField ([] (VornVoice& v) { return v.pitchWheelOsc2Only; }) },
        { 12, engineField ([] (SynthEngine& e) { return e.motherboard.asPlayedAllocation; }) },
        { 14, engineField ([] (SynthEngine& e) { return e.motherboard.unison; }) },
        { 18, bit (Lfo::sineWave) },
        { 19, bit (Lfo::squareWave) },
        { 20, bit (Lfo::sampleHoldWave) },
        { 23, voiceField ([] (VornVoice& v) { return v.lfoOsc1; }) },
        { 24, voiceField ([] (VornVoice& v) { return v.lfoOsc2; }) },
        { 25, voiceField ([] (VornVoice& v) { return v.lfoFilter; }) },
        { 26, voiceField ([] (VornVoice& v) { return v.lfoPw1; }) },
        { 27, voiceField ([] (VornVoice& v) { return v.lfoPw2; }) },
        { 28, voiceField ([] (VornVoice& v) { return v.oscillators.hardSync; }) },
        { 32, voiceField ([] (VornVoice& v) { return v.oscillators.pitchQuantization; }) },
        { 33, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Saw; }) },
        { 34, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pulse; }) },
        { 35, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Saw; }) },
        { 36, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Pulse; }) },
        { 47, engineField ([] (SynthEngine& e) { return e.motherboard.oversample; }) },
        { 48, voiceField ([] (VornVoice& v) { return v.filter.bandpassBlend; }) },
        { 49, voiceField ([] (VornVoice& v) { return v.fourPole; }) },
        { 71, engineField ([] (SynthEngine& e) { return e.motherboard.economyMode; }) },
        { 72, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.synced; }) },
        { 74, voiceField ([] (VornVoice& v) { return v.pwEnvBoth; }) },
        { 75, voiceField ([] (VornVoice& v) { return v.pitchModBoth; }) },
        { 76, voiceField ([] (VornVoice& v) { return v.invertFenv; }) },
        { 79, voiceField ([] (VornVoice& v) { return v.selfOscPush; }) },
        { 79, voiceField ([] (VornVoice& v) { return v.filter.filterSelfOscPush; }) },
    };

    auto engine = makeEngine();
    for (const auto& [index, read] : switches)
    {
        for (const auto& [value, on] : { std::pair { 1.0f, true }, { 0.5f, false }, { 0.50001f, true }, { 0.0f, false } })
        {
            engine->applyParameter (index, value);
            for (int i : { 0, 31 })
                EXPECT_EQ (read (*engine, engine->motherboard.voicePool[i]), on ? 1.0 : 0.0)
                    << "index " << index << " value " << value << " voice " << i;
        }
    }
}

TEST (EngineParameters, LfoSyncTakesTheMultiplierFromTheRateKnob)
{
    auto engine = makeEngine();
    auto& lfo = engine->motherboard.modLfo;
    engine->applyParameter (17, 0.3f); // trunc(2.4) = 2: a third of a beat
    const float freeRate = lfo.frequency;

    engine->applyParameter (72, 1.0f);
    EXPECT_TRUE (lfo.synced);
    EXPECT_EQ (lfo.syncRate, lfoSyncRates[2]);
    EXPECT_EQ (lfo.frequency, freeRate);

    engine->applyParameter (72, 0.0f);
    EXPECT_FALSE (lfo.synced);
    EXPECT_EQ (lfo.frequency, lfo.rawFrequency);
}

TEST (EngineParameters, AttackChangeIsHeardAtOnceDuringTheAttack)
{
    auto engine = makeEngine();
    settleSmoothers (*engine);
    engine->applyParameter (51, 0.8f); // long attack
    engine->motherboard.startNote (60, 1.0f);
    for (int i = 0; i < 100; ++i)
        renderOne (*engine);

    auto& env = engine->motherboard.voicePool[1].ampEnv;
    ASSERT_EQ (env.state, EnvelopeState::Attack);
    const float before = env.coef;
    engine->applyParameter (51, 0.2f);
    EXPECT_EQ (env.coef, env.attackCoefficient (expScale (0.2f, 4.0f, 60000.0f, 900.0f)));
    EXPECT_LT (env.coef, before); // faster: a more negative coefficient
}

TEST (EngineParameters, IndexesWithoutAnEngineWriteLeaveTheEngineAlone)
{
    auto engine = makeEngine();
    std::vector<unsigned char> before (sizeof (SynthEngine));
    std::memcpy (before.data(), static_cast<const void*> (engine.get()), sizeof (SynthEngine));

    for (int index : { 0, 1, 70, -1, 80, 1000 })
        for (float value : { 0.0f, 1.0f, 0.7f })
            engine->applyParameter (index, value);

    EXPECT_EQ (std::memcmp (before.data(), static_cast<const void*> (engine.get()), sizeof (SynthEngine)), 0);
}

TEST (EngineParameters, ValuesOutsideTheRangeAreLimitedAndNanIsIgnored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { int index; float value; Reader read; double expected; };
    const auto count = engineField ([] (SynthEngine& e) { return e.motherboard.voiceCount; });
    const auto octave = voiceField ([] (VornVoice& v) { return v.oscillators.octave; });
    const auto section = voiceField ([] (VornVoice& v) { return v.filter.multimodeSection; });
    const auto resonance = engineField ([] (SynthEngine& e) { return e.resonanceSmoother.target; });
    const auto syncRate = engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.syncRate; });
    const Case cases[] = {
        { 3, -1.0f, count, 1 },
        { 3, 2.0f, count, 32 },
        { 3, inf, count, 32 },
        { 3, -inf, count, 1 },
        { 3, nan, count, 8 },       // ignored: the default program's 8 stay
        { 5, 7.0f, octave, 24 },
        { 5, nan, octave, 0 },
        { 46, 5.0f, section, 3 },
        { 46, -3.0f, section, 0 },
        { 45, -1.0f, resonance, resonanceAt (0.0f) },
        { 45, 2.0f, resonance, 0.991 },
        { 45, nan, resonance, resonanceAt (0.0f) },
        { 17, 9.0f, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.rawFrequency; }), 50 },
        { 72, 2.0f, syncRate, 0.125 }, // synced with the default rate knob at 0
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        engine->applyParameter (c.index, c.value);
        EXPECT_NEAR (c.read (*engine, engine->motherboard.voicePool[31]), c.expected, 1e-4)
            << "index " << c.index << " value " << c.value;
    }
}

// Whatever value any index receives while notes sound, the output stays finite and never
// subnormal; back at its default value, the index leaves an engine that plays its notes again.
TEST (EngineParameters, AnyValueAtAnyIndexKeepsTheOutputFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, 1.0f, 0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf };
    const int notes[] = { 36, 48, 55, 60, 64, 67, 71, 84, 96 };

    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    settleSmoothers (*engine);
    mb.sustainOn();

    for (int index = 0; index < SynthEngine::parameterCount; ++index)
    {
        for (float value : values)
        {
            engine->applyParameter (index, value);
            for (int note : notes)
                mb.startNote (note, 0.8f);

            for (int i = 0; i < 96; ++i)
            {
                const auto [l, r] = renderOne (*engine);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "index " << index << " value " << value;
                ASSERT_NE (std::fpclassify (l), FP_SUBNORMAL) << "index " << index << " value " << value;
                ASSERT_NE (std::fpclassify (r), FP_SUBNORMAL) << "index " << index << " value " << value;
            }

            if (index == 3 || index == 14)
                mb.allNotesOff(); // voice count and unison changes: start from a clean pool
        }

        engine->applyParameter (index, defaultProgramValues[(size_t) index]);
        for (int note : notes)
            mb.startNote (note, 0.8f);
        EXPECT_GT (renderPeak (*engine, 96), 0.01f) << "index " << index;
    }
}
