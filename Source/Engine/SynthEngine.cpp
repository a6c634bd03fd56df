#include "Engine/SynthEngine.h"

#include "Engine/modulation/ExpScale.h"

#include <algorithm>
#include <cmath>

int SynthEngine::roundHalfEven (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    // nearbyint rounds ties to even in the default rounding mode.
    return static_cast<int> (std::nearbyint (std::clamp (x, -1.0e9f, 1.0e9f)));
}

void SynthEngine::setSampleRate (float rate) noexcept
{
    const float factor = rate / 44000.0f;

    for (auto* s : { &cutoffSmoother, &pitchBendSmoother, &modWheelSmoother, &resonanceSmoother, &volumeSmoother })
        s->rateFactor = factor;

    motherboard.setSampleRate (rate);
}

//==============================================================================
void SynthEngine::applyParameter (int index, float value) noexcept
{
    if (std::isnan (value))
        return;

    const float v = std::clamp (value, 0.0f, 1.0f);
    auto& mb = motherboard;

    switch (index)
    {
        case 2:  volumeSmoother.target = 0.3f * v; break;
        case 3:  mb.setVoiceCount (roundHalfEven (31.0f * v + 1.0f)); break;
        case 4:  processTune (v); break;
        case 5:  processOctave (v); break;
        case 6:  procPitchWheelAmount (v); break;
        case 7:  procPitchWheelOsc2Only (v); break;
        case 8:  processLegatoMode (v); break;
        case 9:
            mb.vibratoLfo.rawFrequency = expScale (v, 3.0f, 10.0f, 19.0f);
            mb.vibratoLfo.frequency = mb.vibratoLfo.rawFrequency;
            mb.vibratoEnabled = static_cast<double> (v) > 0.05;
            break;
        case 10: procFltVelocityAmount (v); break;
        case 11: procAmpVelocityAmount (v); break;
        case 12: mb.asPlayedAllocation = isOn (v); break;
        case 13: processPortamento (v); break;
        case 14: mb.unison = isOn (v); break;
        case 15: processDetune (v); break;
        case 16: processOsc2Det (v); break;
        case 17: processLfoFrequency (v); break;
        case 18: mb.modLfo.setWaveBit (Lfo::sineWave, isOn (v)); break;
        case 19: mb.modLfo.setWaveBit (Lfo::squareWave, isOn (v)); break;
        case 20: mb.modLfo.setWaveBit (Lfo::sampleHoldWave, isOn (v)); break;
        case 21: processLfoAmt1 (v); break;
        case 22: processLfoAmt2 (v); break;
        case 23: processLfoOsc1 (v); break;
        case 24: processLfoOsc2 (v); break;
        case 25: processLfoFilter (v); break;
        case 26: processLfoPw1 (v); break;
        case 27: processLfoPw2 (v); break;
        case 28: processOsc2HardSync (v); break;
        case 29: processOsc2Xmod (v); break;
        case 30: processOsc1Pitch (v); break;
        case 31: processOsc2Pitch (v); break;
        case 32: processPitchQuantization (v); break;
        case 33: processOsc1Saw (v); break;
        case 34: processOsc1Pulse (v); break;
        case 35: processOsc2Saw (v); break;
        case 36: processOsc2Pulse (v); break;
        case 37: processPulseWidth (v); break;
        case 38: processBrightness (v); break;
        case 39: processEnvelopeToPitch (v); break;
        case 40: processOsc1Mix (v); break;
        case 41: processOsc2Mix (v); break;
        case 42: processNoiseMix (v); break;
        case 43: processFilterKeyFollow (v); break;
        case 44: cutoffSmoother.target = 120.0f * v; break;
        case 45:
            resonanceSmoother.target = static_cast<float> (0.991 - static_cast<double> (expScale (1.0f - v, 0.0f, 0.991f, 40.0f)));
            break;
        case 46: processMultimode (v); break;
        case 47: mb.SetOversample (isOn (v)); break;
        case 48: processBandpassSw (v); break;
        case 49: processFourPole (v); break;
        case 50: processFilterEnvelopeAmt (v); break;
        case 51: processLoudnessEnvelopeAttack (v); break;
        case 52: processLoudnessEnvelopeDecay (v); break;
        case 53: processLoudnessEnvelopeSustain (v); break;
        case 54: processLoudnessEnvelopeRelease (v); break;
        case 55: processFilterEnvelopeAttack (v); break;
        case 56: processFilterEnvelopeDecay (v); break;
        case 57: processFilterEnvelopeSustain (v); break;
        case 58: processFilterEnvelopeRelease (v); break;
        case 59: processEnvelopeDetune (v); break;
        case 60: processFilterDetune (v); break;
        case 61: processPortamentoDetune (v); break;
        case 62: case 63: case 64: case 65: case 66: case 67: case 68: case 69:
            mb.setPan (index - 62, v);
            break;
        case 71: mb.economyMode = isOn (v); break;
        case 72: mb.modLfo.setSynced (isOn (v)); break;
        case 73: processPwEnv (v); break;
        case 74: processPwEnvBoth (v); break;
        case 75: processPitchModBoth (v); break;
        case 76: processInvertFenv (v); break;
        case 77: processPwOfs (v); break;
        case 78: processLoudnessDetune (v); break;
        case 79: processSelfOscPush (v); break;
        default: break; // 0 Undefined, 1 MidiLearn, 70 MidiUnlearn, out of range
    }
}

//==============================================================================
void SynthEngine::processTune (float v) noexcept
{
    const float semitones = 2.0f * v - 1.0f;
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.tune = semitones; });
}

void SynthEngine::processOctave (float v) noexcept
{
    const int semitones = roundHalfEven (4.0f * v) * 12 - 24;
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.octave = semitones; });
}

void SynthEngine::procPitchWheelAmount (float v) noexcept
{
    const float semitones = isOn (v) ? 12.0f : 2.0f;
    forEachVoice ([=] (VornVoice& voice) { voice.pitchWheelAmount = semitones; });
}

void SynthEngine::procPitchWheelOsc2Only (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.pitchWheelOsc2Only = on; });
}

void SynthEngine::processLegatoMode (float v) noexcept
{
    const int mode = roundHalfEven (3.0f * v + 1.0f) - 1;
    forEachVoice ([=] (VornVoice& voice) { voice.legatoMode = mode; });
}

void SynthEngine::procFltVelocityAmount (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.filterVelocityAmount = v; });
}

void SynthEngine::procAmpVelocityAmount (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.ampVelocityAmount = v; });
}

void SynthEngine::processPortamento (float v) noexcept
{
    const float hz = expScale (1.0f - v, 0.14f, 250.0f, 150.0f);
    forEachVoice ([=] (VornVoice& voice) { voice.portamento = hz; });
}

void SynthEngine::processDetune (float v) noexcept
{
    const float semitones = expScale (v, 0.001f, 0.9f, 19.0f);
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.detune = semitones; });
}

void SynthEngine::processOsc2Det (float v) noexcept
{
    const float semitones = expScale (v, 0.001f, 0.6f, 19.0f);
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.osc2Detune = semitones; });
}

void SynthEngine::processLfoFrequency (float v) noexcept
{
    motherboard.modLfo.setRateParameter (v);
}

void SynthEngine::processLfoAmt1 (float v) noexcept
{
    const float semitones = expScale (expScale (v, 0.0f, 1.0f, 60.0f), 0.0f, 60.0f, 10.0f);
    forEachVoice ([=] (VornVoice& voice) { voice.lfoAmt1 = semitones; });
}

void SynthEngine::processLfoAmt2 (float v) noexcept
{
    forEachVoice ([amount = 0.7f * v] (VornVoice& voice) { voice.lfoAmt2 = amount; });
}

void SynthEngine::processLfoOsc1 (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.lfoOsc1 = on; });
}

void SynthEngine::processLfoOsc2 (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.lfoOsc2 = on; });
}

void SynthEngine::processLfoFilter (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.lfoFilter = on; });
}

void SynthEngine::processLfoPw1 (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.lfoPw1 = on; });
}

void SynthEngine::processLfoPw2 (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.lfoPw2 = on; });
}

void SynthEngine::processOsc2HardSync (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.oscillators.hardSync = on; });
}

void SynthEngine::processOsc2Xmod (float v) noexcept
{
    forEachVoice ([semitones = 24.0f * v] (VornVoice& voice) { voice.oscillators.xmod = semitones; });
}

void SynthEngine::processOsc1Pitch (float v) noexcept
{
    forEachVoice ([semitones = 48.0f * v] (VornVoice& voice) { voice.oscillators.osc1Pitch = semitones; });
}

void SynthEngine::processOsc2Pitch (float v) noexcept
{
    forEachVoice ([semitones = 48.0f * v] (VornVoice& voice) { voice.oscillators.osc2Pitch = semitones; });
}

void SynthEngine::processPitchQuantization (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.oscillators.pitchQuantization = on; });
}

void SynthEngine::processOsc1Saw (float v) noexcept
{
    forEachVoice ([on = isOn (v) ? 1.0f : 0.0f] (VornVoice& voice) { voice.oscillators.osc1Saw = on; });
}

void SynthEngine::processOsc1Pulse (float v) noexcept
{
    forEachVoice ([on = isOn (v) ? 1.0f : 0.0f] (VornVoice& voice) { voice.oscillators.osc1Pulse = on; });
}

void SynthEngine::processOsc2Saw (float v) noexcept
{
    forEachVoice ([on = isOn (v) ? 1.0f : 0.0f] (VornVoice& voice) { voice.oscillators.osc2Saw = on; });
}

void SynthEngine::processOsc2Pulse (float v) noexcept
{
    forEachVoice ([on = isOn (v) ? 1.0f : 0.0f] (VornVoice& voice) { voice.oscillators.osc2Pulse = on; });
}

void SynthEngine::processPulseWidth (float v) noexcept
{
    forEachVoice ([width = 0.95f * v] (VornVoice& voice) { voice.oscillators.pulseWidth = width; });
}

void SynthEngine::processBrightness (float v) noexcept
{
    const float hz = 19000.0f * v + 7000.0f;
    forEachVoice ([=] (VornVoice& voice)
    {
        voice.brightness = hz;
        voice.brightnessCoef = Motherboard::brightnessCoefFor (hz, voice.filter.sampleRate);
    });
}

void SynthEngine::processEnvelopeToPitch (float v) noexcept
{
    forEachVoice ([semitones = 36.0f * v] (VornVoice& voice) { voice.envPitch = semitones; });
}

void SynthEngine::processOsc1Mix (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.osc1Mix = v; });
}

void SynthEngine::processOsc2Mix (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.osc2Mix = v; });
}

void SynthEngine::processNoiseMix (float v) noexcept
{
    forEachVoice ([level = expScale (v, 0.0f, 1.0f, 35.0f)] (VornVoice& voice) { voice.oscillators.noiseMix = level; });
}

void SynthEngine::processFilterKeyFollow (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.filterKeyFollow = v; });
}

void SynthEngine::processMultimode (float v) noexcept
{
    const int section = static_cast<int> (3.0f * v);
    const float frac = 3.0f * v - static_cast<float> (section);
    forEachVoice ([=] (VornVoice& voice)
    {
        voice.filter.multimode = v;
        voice.filter.multimodeSection = section;
        voice.filter.multimodeFrac = frac;
    });
}

void SynthEngine::processBandpassSw (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.filter.bandpassBlend = on; });
}

void SynthEngine::processFourPole (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.fourPole = on; });
}

void SynthEngine::processFilterEnvelopeAmt (float v) noexcept
{
    forEachVoice ([semitones = 140.0f * v] (VornVoice& voice) { voice.filterEnvAmount = semitones; });
}

void SynthEngine::processLoudnessEnvelopeAttack (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 4.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.ampEnv.setAttack (ms); });
}

void SynthEngine::processLoudnessEnvelopeDecay (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 4.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.ampEnv.setDecay (ms); });
}

void SynthEngine::processLoudnessEnvelopeSustain (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.ampEnv.setSustain (v); });
}

void SynthEngine::processLoudnessEnvelopeRelease (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 8.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.ampEnv.setRelease (ms); });
}

void SynthEngine::processFilterEnvelopeAttack (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 1.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.filterEnv.setAttack (ms); });
}

void SynthEngine::processFilterEnvelopeDecay (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 1.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.filterEnv.setDecay (ms); });
}

void SynthEngine::processFilterEnvelopeSustain (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice) { voice.filterEnv.setSustain (v); });
}

void SynthEngine::processFilterEnvelopeRelease (float v) noexcept
{
    forEachVoice ([ms = expScale (v, 1.0f, 60000.0f, 900.0f)] (VornVoice& voice) { voice.filterEnv.setRelease (ms); });
}

void SynthEngine::processEnvelopeDetune (float v) noexcept
{
    forEachVoice ([=] (VornVoice& voice)
    {
        voice.ampEnv.setUniqueDeriviance (1.0f + voice.ampEnvDeviation * v);
        voice.filterEnv.setUniqueDeriviance (1.0f + voice.filterEnvDeviation * v);
    });
}

void SynthEngine::processFilterDetune (float v) noexcept
{
    forEachVoice ([semitones = 18.0f * v] (VornVoice& voice) { voice.filterDetune = semitones; });
}

void SynthEngine::processPortamentoDetune (float v) noexcept
{
    forEachVoice ([amount = 0.75f * v] (VornVoice& voice) { voice.portamentoDetune = amount; });
}

void SynthEngine::processPwEnv (float v) noexcept
{
    forEachVoice ([amount = 0.85f * v] (VornVoice& voice) { voice.pwEnv = amount; });
}

void SynthEngine::processPwEnvBoth (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.pwEnvBoth = on; });
}

void SynthEngine::processPitchModBoth (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.pitchModBoth = on; });
}

void SynthEngine::processInvertFenv (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.invertFenv = on; });
}

void SynthEngine::processPwOfs (float v) noexcept
{
    forEachVoice ([amount = 0.75f * v] (VornVoice& voice) { voice.pwOfs = amount; });
}

void SynthEngine::processLoudnessDetune (float v) noexcept
{
    forEachVoice ([amount = 0.67f * v] (VornVoice& voice) { voice.levelDetune = amount; });
}

void SynthEngine::processSelfOscPush (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice)
    {
        voice.filter.filterSelfOscPush = on;
        voice.selfOscPush = on;
    });
}
