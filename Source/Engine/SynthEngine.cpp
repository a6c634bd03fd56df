/*
 * Turns normalised parameter values into engine units and writes them into the motherboard or into
 * the voices, and drives the per-sample render loop. Most setters scale v once and pass a lambda
 * to forEachVoice, which writes every voice in the pool and then calls voiceBank.voicesEdited(),
 * so the bank learns of each edit. applyParameter is the single entry: it drops a NaN, limits the
 * value to 0..1 and dispatches on the EngineParam index. render steps the five smoothers, which
 * copy their current values into the motherboard, before each motherboard sample.
 */
#include "Engine/SynthEngine.h"

#include "Engine/MotherboardSample.h"

#include "Engine/modulation/ExpScale.h"

#include <algorithm>
#include <cmath>

// Turns an inf or NaN into 0, then clamps to ±1e9, well inside int range, so the cast cannot
// overflow. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, as long as the default
// rounding mode is in force.
int SynthEngine::roundHalfEven (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;

    // nearbyint rounds ties to even in the default rounding mode.
    return static_cast<int> (std::nearbyint (std::clamp (x, -1.0e9f, 1.0e9f)));
}

void SynthEngine::setSampleRate (float rate) noexcept
{
    // Smoothers are tuned at 44000 Hz; their rate factor scales them to the host rate, e.g. 48000
    // gives about 1.0909 and 44000 gives exactly 1.
    const float factor = rate / 44000.0f;

    for (auto* s : { &cutoffSmoother, &pitchBendSmoother, &modWheelSmoother, &resonanceSmoother, &volumeSmoother })
        s->rateFactor = factor;

    motherboard.setSampleRate (rate);
}

// With the sample's work taken inline, the loop keeps one frame for all its samples.
void SynthEngine::render (float* left, float* right, int n) noexcept
{
    // The smoothers step before each sample, so each sample is rendered with control values one
    // step further along.
    for (int i = 0; i < n; ++i)
    {
        updateSmoothers();
        const auto [l, r] = motherboard.renderSampleInline();

        // Stereo when right is given; left is then written without a check, so it must point to n
        // samples as well.
        if (right != nullptr)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (left != nullptr)
        {
            left[i] = 0.5f * (l + r); // a mono output keeps every voice, whatever its pan
        }
    }
}

//==============================================================================
void SynthEngine::applyParameter (int index, float value) noexcept
{
    // Checked before the clamp: std::clamp would let a NaN through, while an infinity is clamped
    // to 0 or 1 and accepted.
    if (std::isnan (value))
        return;

    const float v = std::clamp (value, 0.0f, 1.0f);
    auto& mb = motherboard;
    using namespace EngineParam;

    switch (index)
    {
        // Only the smoother's target moves; the output volume glides there as updateSmoothers
        // steps it, reaching at most 0.3 for v = 1.
        case Volume: volumeSmoother.target = 0.3f * v; break;
        // 31 v + 1 spans 1..32; v = 0.5 gives 16.5, which rounds to 16.
        case VoiceCount: mb.setVoiceCount (roundHalfEven (31.0f * v + 1.0f)); break;
        case Tune: processTune (v); break;
        case Octave: processOctave (v); break;
        case BendRange: procPitchWheelAmount (v); break;
        case BendOsc2Only: procPitchWheelOsc2Only (v); break;
        case LegatoMode: processLegatoMode (v); break;
        case VibratoRate:
            mb.vibratoLfo.rawFrequency = expScale (v, 3.0f, 10.0f, 19.0f);
            mb.vibratoLfo.frequency = mb.vibratoLfo.rawFrequency;
            // Compared in double: 0.05f is slightly above 0.05 as a double, so v = 0.05f itself
            // switches vibrato on.
            mb.vibratoEnabled = static_cast<double> (v) > 0.05;
            break;
        case VFltFactor: procFltVelocityAmount (v); break;
        case VAmpFactor: procAmpVelocityAmount (v); break;
        case AsPlayedAllocation: mb.asPlayedAllocation = isOn (v); break;
        case Portamento: processPortamento (v); break;
        case Unison: mb.unison = isOn (v); break;
        case VoiceDetune: processDetune (v); break;
        case Oscillator2detune: processOsc2Det (v); break;
        case LfoFrequency: processLfoFrequency (v); break;
        case LfoSineWave: mb.modLfo.setWaveBit (Lfo::sineWave, isOn (v)); break;
        case LfoSquareWave: mb.modLfo.setWaveBit (Lfo::squareWave, isOn (v)); break;
        case LfoSampleHoldWave: mb.modLfo.setWaveBit (Lfo::sampleHoldWave, isOn (v)); break;
        case LfoAmount1: processLfoAmt1 (v); break;
        case LfoAmount2: processLfoAmt2 (v); break;
        case LfoOsc1: processLfoOsc1 (v); break;
        case LfoOsc2: processLfoOsc2 (v); break;
        case LfoFilter: processLfoFilter (v); break;
        case LfoPw1: processLfoPw1 (v); break;
        case LfoPw2: processLfoPw2 (v); break;
        case Osc2HardSync: processOsc2HardSync (v); break;
        case Xmod: processOsc2Xmod (v); break;
        case Osc1Pitch: processOsc1Pitch (v); break;
        case Osc2Pitch: processOsc2Pitch (v); break;
        case PitchQuant: processPitchQuantization (v); break;
        case Osc1Saw: processOsc1Saw (v); break;
        case Osc1Pulse: processOsc1Pulse (v); break;
        case Osc2Saw: processOsc2Saw (v); break;
        case Osc2Pulse: processOsc2Pulse (v); break;
        case PulseWidth: processPulseWidth (v); break;
        case Brightness: processBrightness (v); break;
        case EnvelopeToPitch: processEnvelopeToPitch (v); break;
        case Osc1Mix: processOsc1Mix (v); break;
        case Osc2Mix: processOsc2Mix (v); break;
        case NoiseMix: processNoiseMix (v); break;
        case FilterKeyFollow: processFilterKeyFollow (v); break;
        // Like volume, cutoff only sets a smoother target, up to 120 for v = 1; the voices see it
        // through setVoiceControls once per sample.
        case Cutoff: cutoffSmoother.target = 120.0f * v; break;
        case Resonance:
            // The subtraction is done in double and only its result narrowed to float.
            resonanceSmoother.target = static_cast<float> (0.991 - static_cast<double> (expScale (1.0f - v, 0.0f, 0.991f, 40.0f)));
            break;
        case Multimode: processMultimode (v); break;
        case Filter_Warm: mb.SetOversample (isOn (v)); break;
        case BandpassBlend: processBandpassSw (v); break;
        case FourPole: processFourPole (v); break;
        case FilterEnvAmount: processFilterEnvelopeAmt (v); break;
        case Attack: processLoudnessEnvelopeAttack (v); break;
        case Decay: processLoudnessEnvelopeDecay (v); break;
        case Sustain: processLoudnessEnvelopeSustain (v); break;
        case Release: processLoudnessEnvelopeRelease (v); break;
        case FilterAttack: processFilterEnvelopeAttack (v); break;
        case FilterDecay: processFilterEnvelopeDecay (v); break;
        case FilterSustain: processFilterEnvelopeSustain (v); break;
        case FilterRelease: processFilterEnvelopeRelease (v); break;
        case EnvelopeDetune: processEnvelopeDetune (v); break;
        case FilterDetune: processFilterDetune (v); break;
        case PortamentoDetune: processPortamentoDetune (v); break;
        // The slot counts from 0 at Pan1, as far as Pan1..Pan8 are numbered consecutively; the
        // motherboard sums voice v with pan slot v & 7.
        case Pan1: case Pan2: case Pan3: case Pan4: case Pan5: case Pan6: case Pan7: case Pan8:
            mb.setPan (index - Pan1, v);
            break;
        // With economy on, renderSampleInline renders only voices whose amp envelope is not
        // Silent.
        case EconomyMode: mb.economyMode = isOn (v); break;
        case LfoSync: mb.modLfo.setSynced (isOn (v)); break;
        case PwEnv: processPwEnv (v); break;
        case PwEnvBoth: processPwEnvBoth (v); break;
        case EnvPitchBoth: processPitchModBoth (v); break;
        case FenvInvert: processInvertFenv (v); break;
        case PwOfs: processPwOfs (v); break;
        case LevelDif: processLoudnessDetune (v); break;
        case SelfOscPush: processSelfOscPush (v); break;
        default: break; // Undefined, MidiLearn, MidiUnlearn, out of range
    }
}

//==============================================================================
void SynthEngine::processTune (float v) noexcept
{
    // Maps 0..1 to -1..+1 semitones; v = 0.5 gives 0.
    const float semitones = 2.0f * v - 1.0f;
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.tune = semitones; });
}

void SynthEngine::processOctave (float v) noexcept
{
    // Rounds 4 v to 0..4 octaves, then shifts to -24..+24 semitones in steps of 12; v = 0.625
    // gives 2.5, rounded to 2, so 0 semitones.
    const int semitones = roundHalfEven (4.0f * v) * 12 - 24;
    forEachVoice ([=] (VornVoice& voice) { voice.oscillators.octave = semitones; });
}

void SynthEngine::procPitchWheelAmount (float v) noexcept
{
    // A switch between two fixed ranges, 12 semitones when on and 2 when off, with nothing in
    // between.
    const float semitones = isOn (v) ? 12.0f : 2.0f;
    forEachVoice ([=] (VornVoice& voice) { voice.pitchWheelAmount = semitones; });
}

void SynthEngine::procPitchWheelOsc2Only (float v) noexcept
{
    forEachVoice ([on = isOn (v)] (VornVoice& voice) { voice.pitchWheelOsc2Only = on; });
}

void SynthEngine::processLegatoMode (float v) noexcept
{
    // The +1 before rounding and -1 after move which ties go up: v = 0.5 gives 2.5, rounded to 2,
    // so mode 1, where rounding 1.5 directly would give 2. The range stays 0..3.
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
    // The scale is fed 1 - v, so the knob runs along the 0.14..250 scale in the opposite direction
    // to v.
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
    // Two exponential scales in a row, the first staying within 0..1 and the second mapping that
    // onto 0..60 semitones.
    const float semitones = expScale (expScale (v, 0.0f, 1.0f, 60.0f), 0.0f, 60.0f, 10.0f);
    forEachVoice ([=] (VornVoice& voice) { voice.lfoAmt1 = semitones; });
}

void SynthEngine::processLfoAmt2 (float v) noexcept
{
    // The capture is evaluated once, so every voice gets the same 0..0.7 amount.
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
    // Stored as a 1 or 0 float rather than a bool, so the switch is the same value type as the
    // oscillator's other mix fields.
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
    // Maps 0..1 to 7000..26000 Hz. The coefficient is formed from each voice's own filter sample
    // rate, so it must be formed again here whenever the brightness changes.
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
    // The truncating cast splits 3 v into a section and its fraction: v = 0.5 gives section 1 and
    // frac 0.5, while v = 1 gives section 3 and frac 0. Since v is never negative, truncation here
    // is the same as flooring.
    const int section = static_cast<int> (3.0f * v);
    const float frac = 3.0f * v - static_cast<float> (section);
    forEachVoice ([=] (VornVoice& voice)
    {
        // The raw value is stored together with its split form, so section and frac must be
        // written together to stay consistent with it.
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
    // Up to 140 semitones of filter sweep for v = 1.
    forEachVoice ([semitones = 140.0f * v] (VornVoice& voice) { voice.filterEnvAmount = semitones; });
}

void SynthEngine::processLoudnessEnvelopeAttack (float v) noexcept
{
    // The amp envelope's attack and decay start at 4 ms and its release at 8 ms; all three end at
    // 60000 ms.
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
    // The filter envelope's attack, decay and release all start at 1 ms, lower than the amp
    // envelope's.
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
        // Each voice scales its own fixed deviation by v, so v = 0 gives every voice a factor of
        // exactly 1 and larger v spreads the voices apart.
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
        // The same switch goes to both the filter and the voice, so the two copies never disagree.
        voice.filter.filterSelfOscPush = on;
        voice.selfOscPush = on;
    });
}
