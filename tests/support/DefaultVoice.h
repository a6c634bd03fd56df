/*
 * Gives a VornVoice the default program's settings with no engine object: apply first sets the
 * sample rate and the matching step-correction tables, then writes every oscillator, voice, filter
 * and envelope field. expScale turns the default normalised values into the same values the
 * setters would produce. Only the host rate, 2x mode and four-pole choice come from the caller.
 */
#pragma once

#include "Engine/BlepTables.h"
#include "Engine/VornVoice.h"

#include <cmath>

// A voice set up as the default program leaves it, for tests and benchmarks that must not depend
// on the engine object: the setter formulas applied to the default normalised values.
namespace DefaultVoice
{
// Maps v from 0 to 1 onto min to max along an exponential curve. lnR1 must equal ln(r + 1), as
// 2.9957323 = ln 20 and 5.0172796 = ln 151 do, so v = 0 gives min and v = 1 gives max.
inline float expScale (float v, float min, float max, float r, float lnR1)
{
    return ((std::exp (v * lnR1) - 1.0f) / r) * (max - min) + min;
}

// twiceRate: the default program's 2x mode (the voice then runs at 2 * hostRate with the 2x tables).
inline void apply (VornVoice& voice, float hostRate = 44100.0f, bool twiceRate = true, bool fourPole = false)
{
    // In 2x mode the voice runs at twice the host rate, so 44100 becomes 88200, and the 2x tables
    // are chosen to match.
    const float rate = twiceRate ? hostRate * 2.0f : hostRate;
    voice.setSampleRate (rate);
    voice.oscillators.setTables (twiceRate ? blepd2 : blep, twiceRate ? blampd2 : blamp);

    auto& osc = voice.oscillators;
    osc.tune = 0.0f;
    osc.octave = 0;
    osc.detune = expScale (0.0f, 0.001f, 0.9f, 19.0f, 2.9957323f);
    // At v = 0.4: exp(0.4 · 2.9957) ≈ 3.314, so (3.314 − 1) / 19 · 0.599 + 0.001 ≈ 0.074.
    osc.osc2Detune = expScale (0.4f, 0.001f, 0.6f, 19.0f, 2.9957323f);
    osc.osc1Pitch = 0.0f;
    osc.osc2Pitch = 0.0f;
    osc.pitchQuantization = false;
    osc.osc1Saw = 1.0f;
    osc.osc1Pulse = 0.0f;
    osc.osc2Saw = 1.0f;
    osc.osc2Pulse = 0.0f;
    osc.pulseWidth = 0.0f;
    osc.osc1Mix = 1.0f;
    osc.osc2Mix = 1.0f;
    osc.noiseMix = 0.0f;
    osc.hardSync = false;
    osc.xmod = 0.0f;

    voice.pitchWheelAmount = 2.0f;
    voice.pitchWheelOsc2Only = false;
    voice.legatoMode = 0;
    voice.filterVelocityAmount = 0.0f;
    voice.ampVelocityAmount = 0.0f;
    // At v = 1 the curve reaches its maximum, so portamento is 250.
    voice.portamento = expScale (1.0f, 0.14f, 250.0f, 150.0f, 5.0172796f);
    voice.lfoAmt1 = 0.0f;
    voice.lfoAmt2 = 0.0f;
    voice.lfoOsc1 = voice.lfoOsc2 = voice.lfoFilter = voice.lfoPw1 = voice.lfoPw2 = false;
    // The normalised brightness 1.0 gives 19000 + 7000 = 26000.
    voice.brightness = 19000.0f * 1.0f + 7000.0f;
    // Must follow the brightness assignment, since the coefficient is computed from brightness.
    voice.updateBrightnessCoef();
    voice.envPitch = 0.0f;
    voice.filterKeyFollow = 0.0f;
    voice.cutoff = 120.0f;
    voice.filter.damping2Pole = 1.0f;
    voice.filter.feedback4Pole = 0.0f;
    voice.filter.multimode = 0.0f;
    voice.filter.multimodeSection = 0;
    voice.filter.multimodeFrac = 0.0f;
    voice.filter.bandpassBlend = false;
    voice.fourPole = fourPole;
    voice.filterEnvAmount = 70.0f;

    voice.ampEnv.setAttack (4.0f);
    voice.ampEnv.setDecay (4.0f);
    voice.ampEnv.setSustain (1.0f);
    voice.ampEnv.setRelease (8.0f);
    voice.filterEnv.setAttack (1.0f);
    voice.filterEnv.setDecay (1.0f);
    voice.filterEnv.setSustain (0.0f);
    voice.filterEnv.setRelease (1.0f);
    voice.ampEnv.setUniqueDeriviance (1.0f);
    voice.filterEnv.setUniqueDeriviance (1.0f);

    voice.filterDetune = 0.0f;
    voice.portamentoDetune = 0.0f;
    voice.pwEnv = 0.0f;
    voice.pwEnvBoth = false;
    voice.pitchModBoth = false;
    voice.invertFenv = false;
    voice.pwOfs = 0.0f;
    voice.levelDetune = 0.0f;
    voice.selfOscPush = false;
    voice.filter.filterSelfOscPush = false;

    // With no LFO, vibrato or bend input, the rendered output depends only on the notes played.
    voice.lfoIn = 0.0f;
    voice.vibratoIn = 0.0f;
    voice.pitchBend = 0.0f;
}
} // namespace DefaultVoice
