/*
 * Drives SynthEngine::applyParameter index by index and reads engine and voice fields back. It
 * checks how a normalized value becomes engine units: scaling, rounding, switch thresholds,
 * limiting of out-of-range input and ignoring NaN. Reader closures let one table mix engine-wide
 * and per-voice readings, with each case run against a fresh engine from makeEngine. Later tests
 * check that unknown indexes leave every byte of the engine unchanged and that an attack change
 * applies mid-attack. The last test checks that any value at any index keeps the rendered output
 * finite and not subnormal.
 */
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
// Every case starts from the same prepared default program, so no value written by one case can
// reach another.
std::unique_ptr<SynthEngine> makeEngine()
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    return engine;
}

using Reader = std::function<double (SynthEngine&, VornVoice&)>;

// One row of the setter table: a parameter index, the normalized value sent, where to read and
// what should be there.
struct SetterCase
{
    int index;
    float value;
    Reader read;
    double expected;
    // Zero makes EXPECT_NEAR demand exact equality, which suits integer results and fields meant
    // to hold the value as sent.
    double tolerance = 0.0;
};

// Wraps a reader of one voice in the Reader signature, ignoring the engine argument; the callable
// is captured by value.
Reader voiceField (std::function<double (VornVoice&)> f)
{
    return [f] (SynthEngine&, VornVoice& v) { return f (v); };
}

// The engine-wide counterpart of voiceField: the voice argument is ignored, so every voice checked
// reads the same field.
Reader engineField (std::function<double (SynthEngine&)> f)
{
    return [f] (SynthEngine& e, VornVoice&) { return f (e); };
}

// Resonance grows from 0 at v = 0 to 0.991 at v = 1, using expScale on the inverted knob with
// curve 40. At v = 1 this gives 0.991 - expScale(0, ...) = 0.991; at v = 0, float rounding leaves
// about 3e-9, as the table notes.
double resonanceAt (float v)
{
    return 0.991 - static_cast<double> (expScale (1.0f - v, 0.0f, 0.991f, 40.0f));
}
} // namespace

// Every written voice field lands in all 32 voices, whatever the voice count (8 by default).
TEST (EngineParameters, SetterTableScalesIntoEngineUnits)
{
    // Readers used by more than one case are named once here.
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

    // Voice count reads as round(v * 31 + 1) with ties to even: 0.22580644 * 31 = 7, giving 8.
    // Octave reads as 12 * round(4v) - 24: 0.75 gives 3 * 12 - 24 = 12. Expected values written as
    // float literals, such as 0.3f, are widened to double, so the field must hold exactly that
    // float with no rescaling.
    const std::vector<SetterCase> cases {
        { EngineParam::Volume, 0.5f, engineField ([] (SynthEngine& e) { return e.volumeSmoother.target; }), 0.15, 1e-7 },
        { EngineParam::VoiceCount, 0.0f, count, 1 },
        { EngineParam::VoiceCount, 1.0f, count, 32 },
        { EngineParam::VoiceCount, 0.22580644f, count, 8 },
        { EngineParam::VoiceCount, 0.5f, count, 16 }, // 16.5 rounds to even
        { EngineParam::VoiceCount, 2.5f / 31.0f, count, 4 }, // 3.5 rounds to even
        { EngineParam::Tune, 0.0f, tune, -1 },
        { EngineParam::Tune, 1.0f, tune, 1 },
        { EngineParam::Octave, 0.0f, octave, -24 },
        { EngineParam::Octave, 0.125f, octave, -24 }, // 0.5 rounds to even 0
        { EngineParam::Octave, 0.25f, octave, -12 },
        { EngineParam::Octave, 0.375f, octave, 0 }, // 1.5 rounds to 2
        { EngineParam::Octave, 0.5f, octave, 0 },
        { EngineParam::Octave, 0.75f, octave, 12 },
        { EngineParam::Octave, 1.0f, octave, 24 },
        { EngineParam::BendRange, 0.5f, bend, 2 },
        { EngineParam::BendRange, 0.51f, bend, 12 },
        { EngineParam::LegatoMode, 0.0f, legato, 0 },
        { EngineParam::LegatoMode, 1.0f / 3.0f, legato, 1 },
        { EngineParam::LegatoMode, 2.0f / 3.0f, legato, 2 },
        { EngineParam::LegatoMode, 1.0f, legato, 3 },
        { EngineParam::LegatoMode, 0.5f, legato, 1 }, // 2.5 rounds to even 2, minus 1
        { EngineParam::VibratoRate, 0.0f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoLfo.frequency; }), 3, 1e-6 },
        { EngineParam::VibratoRate, 1.0f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoLfo.frequency; }), 10, 1e-5 },
        { EngineParam::VibratoRate, 0.05f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoEnabled; }), 1 },
        { EngineParam::VibratoRate, 0.04999f, engineField ([] (SynthEngine& e) { return e.motherboard.vibratoEnabled; }), 0 },
        { EngineParam::VFltFactor, 0.3f, voiceField ([] (VornVoice& v) { return v.filterVelocityAmount; }), 0.3f },
        { EngineParam::VAmpFactor, 0.7f, voiceField ([] (VornVoice& v) { return v.ampVelocityAmount; }), 0.7f },
        { EngineParam::Portamento, 0.0f, portamento, 250, 1e-3 },
        { EngineParam::Portamento, 1.0f, portamento, 0.14, 1e-6 },
        { EngineParam::VoiceDetune, 0.0f, voiceField ([] (VornVoice& v) { return v.oscillators.detune; }), 0.001, 1e-7 },
        { EngineParam::VoiceDetune, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.detune; }), 0.9, 1e-6 },
        { EngineParam::Oscillator2detune, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Detune; }), 0.6, 1e-6 },
        { EngineParam::LfoFrequency, 1.0f, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.frequency; }), 50, 1e-4 },
        { EngineParam::LfoAmount1, 0.0f, lfoAmt1, 0 },
        { EngineParam::LfoAmount1, 1.0f, lfoAmt1, 60, 1e-4 },
        { EngineParam::LfoAmount1, 0.5f, lfoAmt1, expScale (expScale (0.5f, 0, 1, 60), 0, 60, 10), 0 },
        { EngineParam::LfoAmount2, 1.0f, voiceField ([] (VornVoice& v) { return v.lfoAmt2; }), 0.7, 1e-7 },
        { EngineParam::Xmod, 0.5f, voiceField ([] (VornVoice& v) { return v.oscillators.xmod; }), 12 },
        { EngineParam::Osc1Pitch, 0.25f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pitch; }), 12 },
        { EngineParam::Osc2Pitch, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Pitch; }), 48 },
        { EngineParam::Osc1Saw, 0.5f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Saw; }), 0 },
        { EngineParam::Osc1Pulse, 0.6f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pulse; }), 1 },
        { EngineParam::PulseWidth, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.pulseWidth; }), 0.95, 1e-7 },
        { EngineParam::Brightness, 0.0f, voiceField ([] (VornVoice& v) { return v.brightness; }), 7000 },
        { EngineParam::Brightness, 0.0f, voiceField ([] (VornVoice& v) { return v.brightnessCoef; }),
          std::tan (7000.0f * 3.1415927f / 88200.0f), 1e-7 }, // default program runs at 2x
        { EngineParam::EnvelopeToPitch, 1.0f, voiceField ([] (VornVoice& v) { return v.envPitch; }), 36 },
        { EngineParam::Osc1Mix, 0.2f, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Mix; }), 0.2f },
        { EngineParam::Osc2Mix, 0.6f, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Mix; }), 0.6f },
        { EngineParam::NoiseMix, 1.0f, voiceField ([] (VornVoice& v) { return v.oscillators.noiseMix; }), 1, 1e-6 },
        { EngineParam::NoiseMix, 0.0f, voiceField ([] (VornVoice& v) { return v.oscillators.noiseMix; }), 0 },
        { EngineParam::FilterKeyFollow, 0.4f, voiceField ([] (VornVoice& v) { return v.filterKeyFollow; }), 0.4f },
        { EngineParam::Cutoff, 0.5f, engineField ([] (SynthEngine& e) { return e.cutoffSmoother.target; }), 60 },
        { EngineParam::Resonance, 1.0f, resonance, 0.991, 1e-7 },
        { EngineParam::Resonance, 0.0f, resonance, 0, 1e-8 }, // ~3e-9 from float rounding
        { EngineParam::Resonance, 0.5f, resonance, 0.8571, 1e-4 },
        { EngineParam::Resonance, 0.3f, resonance, resonanceAt (0.3f), 1e-7 },
        { EngineParam::Multimode, 1.0f, section, 3 },
        { EngineParam::Multimode, 1.0f, frac, 0 },
        { EngineParam::Multimode, 0.5f, section, 1 },
        { EngineParam::Multimode, 0.5f, frac, 0.5, 1e-6 },
        { EngineParam::Multimode, 0.9f, voiceField ([] (VornVoice& v) { return v.filter.multimode; }), 0.9f },
        { EngineParam::Filter_Warm, 0.5f, engineField ([] (SynthEngine& e) { return e.motherboard.oversample; }), 0 },
        { EngineParam::FilterEnvAmount, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnvAmount; }), 140 },
        { EngineParam::Attack, 0.0f, attack, 4, 1e-5 },
        { EngineParam::Attack, 1.0f, attack, 60000, 0.5 },
        { EngineParam::Decay, 0.0f, voiceField ([] (VornVoice& v) { return v.ampEnv.decay; }), 4, 1e-5 },
        { EngineParam::Sustain, 0.3f, voiceField ([] (VornVoice& v) { return v.ampEnv.sustain; }), 0.3f },
        { EngineParam::Release, 0.0f, release, 8, 1e-5 },
        { EngineParam::FilterAttack, 0.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.attack; }), 1, 1e-6 },
        { EngineParam::FilterDecay, 0.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.decay; }), 1, 1e-6 },
        { EngineParam::FilterSustain, 0.25f, voiceField ([] (VornVoice& v) { return v.filterEnv.sustain; }), 0.25f },
        { EngineParam::FilterRelease, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.release; }), 60000, 0.5 },
        { EngineParam::EnvelopeDetune, 1.0f, voiceField ([] (VornVoice& v) { return v.ampEnv.uniqueDeriviance - v.ampEnvDeviation; }), 1, 1e-6 },
        { EngineParam::EnvelopeDetune, 1.0f, voiceField ([] (VornVoice& v) { return v.filterEnv.uniqueDeriviance - v.filterEnvDeviation; }), 1, 1e-6 },
        { EngineParam::FilterDetune, 1.0f, voiceField ([] (VornVoice& v) { return v.filterDetune; }), 18 },
        { EngineParam::PortamentoDetune, 1.0f, voiceField ([] (VornVoice& v) { return v.portamentoDetune; }), 0.75 },
        { EngineParam::Pan1, 0.0f, engineField ([] (SynthEngine& e) { return e.motherboard.getPan (0); }), 0 },
        { EngineParam::Pan8, 0.8f, engineField ([] (SynthEngine& e) { return e.motherboard.getPan (7); }), 0.8f },
        { EngineParam::EconomyMode, 0.5f, engineField ([] (SynthEngine& e) { return e.motherboard.economyMode; }), 0 },
        { EngineParam::PwEnv, 1.0f, voiceField ([] (VornVoice& v) { return v.pwEnv; }), 0.85, 1e-7 },
        { EngineParam::PwOfs, 1.0f, voiceField ([] (VornVoice& v) { return v.pwOfs; }), 0.75 },
        { EngineParam::LevelDif, 1.0f, voiceField ([] (VornVoice& v) { return v.levelDetune; }), 0.67, 1e-7 },
    };

    // Each case gets its own engine, so a case only passes on the value it sent itself.
    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        engine->applyParameter (c.index, c.value);
        // Voice 8 is the first past the default 8 voices and 31 is the last of 32, so writes must
        // reach voices outside the active count.
        for (int i : { 0, 8, 31 })
            EXPECT_NEAR (c.read (*engine, engine->motherboard.voicePool[i]), c.expected, c.tolerance)
                << "index " << c.index << " value " << c.value << " voice " << i;
    }
}

// A switch is on only above 0.5; exactly 0.5 is off.
TEST (EngineParameters, SwitchesTurnOnOnlyAboveOneHalf)
{
    // Reads one bit of the LFO's waveForm mask; the comparison yields a bool that EXPECT_EQ
    // compares as 0.0 or 1.0.
    auto bit = [] (int mask) { return engineField ([mask] (SynthEngine& e) { return (e.motherboard.modLfo.waveForm & mask) != 0; }); };
    // SelfOscPush appears twice because one index writes both a voice flag and the filter's own
    // flag. Osc1Saw and Osc1Pulse also appear in the setter table, where 0.5 reads 0 and 0.6 reads
    // 1.
    const std::vector<std::pair<int, Reader>> switches {
        { EngineParam::BendOsc2Only, voiceField ([] (VornVoice& v) { return v.pitchWheelOsc2Only; }) },
        { EngineParam::AsPlayedAllocation, engineField ([] (SynthEngine& e) { return e.motherboard.asPlayedAllocation; }) },
        { EngineParam::Unison, engineField ([] (SynthEngine& e) { return e.motherboard.unison; }) },
        { EngineParam::LfoSineWave, bit (Lfo::sineWave) },
        { EngineParam::LfoSquareWave, bit (Lfo::squareWave) },
        { EngineParam::LfoSampleHoldWave, bit (Lfo::sampleHoldWave) },
        { EngineParam::LfoOsc1, voiceField ([] (VornVoice& v) { return v.lfoOsc1; }) },
        { EngineParam::LfoOsc2, voiceField ([] (VornVoice& v) { return v.lfoOsc2; }) },
        { EngineParam::LfoFilter, voiceField ([] (VornVoice& v) { return v.lfoFilter; }) },
        { EngineParam::LfoPw1, voiceField ([] (VornVoice& v) { return v.lfoPw1; }) },
        { EngineParam::LfoPw2, voiceField ([] (VornVoice& v) { return v.lfoPw2; }) },
        { EngineParam::Osc2HardSync, voiceField ([] (VornVoice& v) { return v.oscillators.hardSync; }) },
        { EngineParam::PitchQuant, voiceField ([] (VornVoice& v) { return v.oscillators.pitchQuantization; }) },
        { EngineParam::Osc1Saw, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Saw; }) },
        { EngineParam::Osc1Pulse, voiceField ([] (VornVoice& v) { return v.oscillators.osc1Pulse; }) },
        { EngineParam::Osc2Saw, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Saw; }) },
        { EngineParam::Osc2Pulse, voiceField ([] (VornVoice& v) { return v.oscillators.osc2Pulse; }) },
        { EngineParam::Filter_Warm, engineField ([] (SynthEngine& e) { return e.motherboard.oversample; }) },
        { EngineParam::BandpassBlend, voiceField ([] (VornVoice& v) { return v.filter.bandpassBlend; }) },
        { EngineParam::FourPole, voiceField ([] (VornVoice& v) { return v.fourPole; }) },
        { EngineParam::EconomyMode, engineField ([] (SynthEngine& e) { return e.motherboard.economyMode; }) },
        { EngineParam::LfoSync, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.synced; }) },
        { EngineParam::PwEnvBoth, voiceField ([] (VornVoice& v) { return v.pwEnvBoth; }) },
        { EngineParam::EnvPitchBoth, voiceField ([] (VornVoice& v) { return v.pitchModBoth; }) },
        { EngineParam::FenvInvert, voiceField ([] (VornVoice& v) { return v.invertFenv; }) },
        { EngineParam::SelfOscPush, voiceField ([] (VornVoice& v) { return v.selfOscPush; }) },
        { EngineParam::SelfOscPush, voiceField ([] (VornVoice& v) { return v.filter.filterSelfOscPush; }) },
    };

    // A single engine is reused on purpose: the values 1.0, 0.5, 0.50001 and 0.0 switch on, off,
    // on, off, so each reading follows a change and a stale state cannot pass.
    auto engine = makeEngine();
    for (const auto& [index, read] : switches)
    {
        for (const auto& [value, on] : { std::pair { 1.0f, true }, { 0.5f, false }, { 0.50001f, true }, { 0.0f, false } })
        {
            engine->applyParameter (index, value);
            // Voice 31 lies outside the default voice count, so the switch must reach the whole
            // pool.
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
    engine->applyParameter (EngineParam::LfoFrequency, 0.3f); // trunc(2.4) = 2: a third of a beat
    // Kept to show that switching sync on does not recompute the free-running frequency.
    const float freeRate = lfo.frequency;

    // With the rate knob at 0.3, sync picks entry 2 of lfoSyncRates, matching trunc(2.4) = 2,
    // while frequency keeps its free value.
    engine->applyParameter (EngineParam::LfoSync, 1.0f);
    EXPECT_TRUE (lfo.synced);
    EXPECT_EQ (lfo.syncRate, lfoSyncRates[2]);
    EXPECT_EQ (lfo.frequency, freeRate);

    // Turning sync off sets frequency back to rawFrequency, the value the rate knob last produced.
    engine->applyParameter (EngineParam::LfoSync, 0.0f);
    EXPECT_FALSE (lfo.synced);
    EXPECT_EQ (lfo.frequency, lfo.rawFrequency);
}

TEST (EngineParameters, AttackChangeIsHeardAtOnceDuringTheAttack)
{
    auto engine = makeEngine();
    // Smoothers settle first so the note starts from steady parameter values rather than
    // mid-glide.
    settleSmoothers (*engine);
    engine->applyParameter (EngineParam::Attack, 0.8f); // long attack
    engine->motherboard.startNote (60, 1.0f);
    for (int i = 0; i < 100; ++i)
        renderOne (*engine);

    // The assertion stops the test unless voice 1 is still in its attack after 100 renders,
    // because the check only holds mid-attack.
    auto& env = engine->motherboard.voicePool[1].ampEnv;
    ASSERT_EQ (env.state, EnvelopeState::Attack);
    const float before = env.coef;
    engine->applyParameter (EngineParam::Attack, 0.2f);
    // The running coefficient must already equal the one computed from the new attack time, using
    // the same expScale mapping as the setter (4 to 60000, curve 900). The voice does not wait for
    // its next stage.
    EXPECT_EQ (env.coef, env.attackCoefficient (expScale (0.2f, 4.0f, 60000.0f, 900.0f)));
    EXPECT_LT (env.coef, before); // faster: a more negative coefficient
}

TEST (EngineParameters, IndexesWithoutAnEngineWriteLeaveTheEngineAlone)
{
    auto engine = makeEngine();
    // Snapshot of the engine object's own bytes; memory it points to is outside the comparison.
    std::vector<unsigned char> before (sizeof (SynthEngine));
    std::memcpy (before.data(), static_cast<const void*> (engine.get()), sizeof (SynthEngine));

    // Covers named indexes with no engine field, a negative index, the first index past the table,
    // and a far larger one.
    const int indexes[] = { EngineParam::Undefined, EngineParam::MidiLearn, EngineParam::MidiUnlearn, -1,
                            EngineParam::count, 1000 };
    for (int index : indexes)
        for (float value : { 0.0f, 1.0f, 0.7f })
            engine->applyParameter (index, value);

    // A byte-wise comparison also catches writes to fields the other tests never read.
    EXPECT_EQ (std::memcmp (before.data(), static_cast<const void*> (engine.get()), sizeof (SynthEngine)), 0);
}

TEST (EngineParameters, ValuesOutsideTheRangeAreLimitedAndNanIsIgnored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // No tolerance field: the loop below allows 1e-4 for every case.
    struct Case { int index; float value; Reader read; double expected; };
    const auto count = engineField ([] (SynthEngine& e) { return e.motherboard.voiceCount; });
    const auto octave = voiceField ([] (VornVoice& v) { return v.oscillators.octave; });
    const auto section = voiceField ([] (VornVoice& v) { return v.filter.multimodeSection; });
    const auto resonance = engineField ([] (SynthEngine& e) { return e.resonanceSmoother.target; });
    const auto syncRate = engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.syncRate; });
    // Values outside [0, 1] act as the nearest bound: -1 reads like 0 and 2 or inf reads like 1.
    // NaN leaves the previous value, so voice count stays 8 and octave stays 0. The default
    // resonance target equals resonanceAt(0), so NaN and -1 read alike.
    const Case cases[] = {
        { EngineParam::VoiceCount, -1.0f, count, 1 },
        { EngineParam::VoiceCount, 2.0f, count, 32 },
        { EngineParam::VoiceCount, inf, count, 32 },
        { EngineParam::VoiceCount, -inf, count, 1 },
        { EngineParam::VoiceCount, nan, count, 8 }, // ignored: the default program's 8 stay
        { EngineParam::Octave, 7.0f, octave, 24 },
        { EngineParam::Octave, nan, octave, 0 },
        { EngineParam::Multimode, 5.0f, section, 3 },
        { EngineParam::Multimode, -3.0f, section, 0 },
        { EngineParam::Resonance, -1.0f, resonance, resonanceAt (0.0f) },
        { EngineParam::Resonance, 2.0f, resonance, 0.991 },
        { EngineParam::Resonance, nan, resonance, resonanceAt (0.0f) },
        { EngineParam::LfoFrequency, 9.0f, engineField ([] (SynthEngine& e) { return e.motherboard.modLfo.rawFrequency; }), 50 },
        { EngineParam::LfoSync, 2.0f, syncRate, 0.125 }, // synced with the default rate knob at 0
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        engine->applyParameter (c.index, c.value);
        // Only the last voice is read, which is outside the default voice count.
        EXPECT_NEAR (c.read (*engine, engine->motherboard.voicePool[31]), c.expected, 1e-4)
            << "index " << c.index << " value " << c.value;
    }
}

// Whatever value any index receives while notes sound, the output stays finite and never
// subnormal; back at its default value, the index leaves an engine that plays its notes again.
TEST (EngineParameters, AnyValueAtAnyIndexKeepsTheOutputFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Besides the bounds and midpoint, the values include out-of-range, NaN and infinite inputs,
    // each sent to every index in turn.
    const float values[] = { 0.0f, 1.0f, 0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf };
    const int notes[] = { 36, 48, 55, 60, 64, 67, 71, 84, 96 };

    auto engine = makeEngine();
    auto& mb = engine->motherboard;
    settleSmoothers (*engine);
    // Sustain stays on throughout, so notes from earlier values keep sounding while later values
    // arrive.
    mb.sustainOn();

    // Indexes run through every value below EngineParam::count, in order, on one engine, so each
    // index meets the state left by all earlier ones.
    for (int index = 0; index < EngineParam::count; ++index)
    {
        for (float value : values)
        {
            engine->applyParameter (index, value);
            for (int note : notes)
                mb.startNote (note, 0.8f);

            // 96 renders per value; ASSERT stops at the first bad sample so the failing index and
            // value are reported once.
            for (int i = 0; i < 96; ++i)
            {
                const auto [l, r] = renderOne (*engine);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "index " << index << " value " << value;
                // Subnormal output is rejected as well as non-finite output.
                ASSERT_NE (std::fpclassify (l), FP_SUBNORMAL) << "index " << index << " value " << value;
                ASSERT_NE (std::fpclassify (r), FP_SUBNORMAL) << "index " << index << " value " << value;
            }

            if (index == EngineParam::VoiceCount || index == EngineParam::Unison)
                mb.allNotesOff(); // voice count and unison changes: start from a clean pool
        }

        // Restoring the index to its default must leave an engine that sounds again. renderPeak
        // over 96 renders must exceed 0.01 for the freshly started notes.
        engine->applyParameter (index, defaultProgramValues[(size_t) index]);
        for (int note : notes)
            mb.startNote (note, 0.8f);
        EXPECT_GT (renderPeak (*engine, 96), 0.01f) << "index " << index;
    }
}
