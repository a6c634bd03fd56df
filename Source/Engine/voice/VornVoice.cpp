/*
 * Renders one voice sample by sample. ProcessSample glides the tuned note, and beginSample turns
 * envelope and LFO modulation into three exponent arguments: one for the cutoff and one for each
 * oscillator. The cutoff becomes a tan-warped filter gain. The oscillator mix is levelled,
 * DC-blocked and brightened, then filtered, and the delayed amp gain scales the result. Cutoff
 * modulation and amp gain pass through 31-sample rings; pitch and pulse width do not. noteOn and
 * noteOff only start envelope stages, and the per-sample stages read those envelopes.
 */
#include "Engine/voice/VornVoice.h"

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/simd/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float semitoneToLog = 0.0577622652f; // ln 2 / 12
} // namespace

VornVoice::VornVoice() noexcept
{
    // The oscillator section drew its seed and its four values during its construction.
    auto& system = juce::Random::getSystemRandom();
    // Seeding voiceRng from the shared system generator gives each voice its own cutoff-jitter
    // sequence.
    voiceRng.setSeed (system.nextInt64());
    levelDeviation = system.nextFloat() - 0.5f;
    ampEnvDeviation = system.nextFloat() - 0.5f;
    filterEnvDeviation = system.nextFloat() - 0.5f;
    cutoffDeviation = system.nextFloat() - 0.5f;
    glideDeviation = system.nextFloat() - 0.5f;
}

double VornVoice::tunedNote() const noexcept
{
    return MtsLink::askMaster (mtsLinkPtr, noteNumber);
}

float VornVoice::ProcessSample (double tuned) noexcept
{
    // The order matters: glide feeds beginSample, which also sets the oscillators' glide note and
    // modulation before sourceMix renders them.
    float arguments[expArguments];
    beginSample (glide (tuned), arguments);
    const float g = EngineMath::tan (cutoffWarpArgument (EngineMath::exp (arguments[0])));
    const auto source = sourceMix (EngineMath::exp (arguments[1]), EngineMath::exp (arguments[2]));
    const float x = shapeInput (source.mix);
    // The amp gain scales the filter's output, not its input.
    return source.gain * (fourPole ? filter.process4PoleWarped (x, g) : filter.process2PoleWarped (x, g));
}

float VornVoice::glide (double tuned) noexcept
{
    // In semitones relative to note 81.
    const float note = static_cast<float> (tuned - 81.0);
    // Used directly as the one-pole coefficient, with no tan. Example: 10 Hz, 44000 Hz and
    // deviation 0 give about 0.000714.
    const float glideCoef = (1.0f + glideDeviation * portamentoDetune) * portamento * sampleRateInv * pi;
    return onePoleTpt (note, glideState, glideCoef);
}

void VornVoice::beginSample (float glideNote, float* arguments) noexcept
{
    oscillators.glideNote = glideNote;

    const float lfoDelayed = lfoDelay.feed (lfoIn, modulationDelay);

    float fenv = filterEnvelope();
    if (invertFenv)
        fenv = -fenv;
    const float fenvDelayed = filterEnvDelay.feed (fenv, modulationDelay);

    // Cutoff note; key tracking is neutral at note 41.
    float cutoffNote = (lfoFilter ? lfoDelayed * lfoAmt1 : 0.0f) + cutoff;
    cutoffNote = cutoffNote + cutoffDeviation * filterDetune;
    cutoffNote = cutoffNote + filterEnvAmount * fenvDelayed;
    // With cutoff 45 and no modulation, cutoffNote is 0, so exp gives 1 and the cutoff is 440 Hz;
    // cutoff 57 gives 880 Hz.
    cutoffNote = cutoffNote - 45.0f;
    // glideNote + 40 is the note minus 41. With follow 1, note 53 adds 12 semitones, one octave.
    cutoffNote = cutoffNote + filterKeyFollow * (glideNote + 40.0f);

    // ln 2 / 12 makes exp(arguments[0]) equal 2^(cutoffNote / 12).
    arguments[0] = cutoffNote * semitoneToLog;

    // Pulse width and pitch modulation enter the oscillators undelayed. Each product once, and
    // every input read before the first store, which the compiler must assume could change it.
    const float lfoPw = lfoIn * lfoAmt2;
    const float lfoPitch = lfoIn * lfoAmt1;
    const float envPw = pwEnv * fenv;
    const float envPitchMod = envPitch * fenv;
    const float bend = pitchBend * pitchWheelAmount;
    const float pw1 = (lfoPw1 ? lfoPw : 0.0f) + (pwEnvBoth ? envPw : 0.0f);
    const float pw2 = (lfoPw2 ? lfoPw : 0.0f) + envPw + pwOfs;
    const float pitch1 = (pitchWheelOsc2Only ? 0.0f : bend) + (lfoOsc1 ? lfoPitch : 0.0f)
                         + (pitchModBoth ? envPitchMod : 0.0f) + vibratoIn;
    const float pitch2 = bend + (lfoOsc2 ? lfoPitch : 0.0f) + envPitchMod + vibratoIn;
    oscillators.pw1Mod = pw1;
    oscillators.pw2Mod = pw2;
    oscillators.osc1PitchMod = pitch1;
    oscillators.osc2PitchMod = pitch2;

    arguments[1] = oscillators.osc1ExpArgument();
    arguments[2] = oscillators.osc2ExpArgument();
}

float VornVoice::filterEnvelope() noexcept
{
    // velocityFactor is 1 at velocity 1. At velocity 0.5 with amount 1 it is 0.5; amount 0 ignores
    // velocity.
    return filterEnv.processSample() * velocityFactor (filterVelocityAmount);
}

float VornVoice::ampEnvelope() noexcept
{
    return ampEnv.processSample() * velocityFactor (ampVelocityAmount);
}

float VornVoice::cutoffWarpArgument (float cutoffExp) noexcept
{
    float hz = 440.0f * cutoffExp;
    // Adds up to ±1.75 Hz of jitter each sample.
    hz += 3.5f * (voiceRng.nextFloat() - 0.5f);
    // Stays 120 Hz under Nyquist. At 88000 Hz the cap is 43880 Hz.
    hz = std::min (filter.sampleRate * 0.5f - 120.0f, hz);
    if (selfOscPush)
        hz = std::min (19000.0f, hz);

    return filter.warpArgument (hz);
}

VornVoice::Source VornVoice::sourceMix (float osc1Exp, float osc2Exp) noexcept
{
    // The 31-sample delay matches the delay of the cutoff's LFO and envelope, so gain and cutoff
    // changes stay aligned.
    const float delayedAmp = ampEnvDelay.feed (ampEnvelope(), modulationDelay);
    return { oscillators.processSample (osc1Exp, osc2Exp), delayedAmp };
}

float VornVoice::shapeInput (float mix) noexcept
{
    // Example: deviation 0.5 with detune 0.67 scales the level by 0.665.
    float x = mix * 3.0f * (1.0f - levelDeviation * levelDetune);

    const float dc = onePoleTpt (x, dcBlockerState, sampleRateInv * 12.0f * pi);
    // Subtracting the 12 Hz low-pass leaves a high-pass, which removes DC.
    x = x - dc;
    return onePoleTpt (x, brightnessState, brightnessCoef);
}

void VornVoice::noteOn (int note, float newVelocity) noexcept
{
    // A voice skipped while silent has stale envelope rings and maybe a filter envelope mid-release.
    if (! processing)
    {
        ampEnvDelay.clear();
        filterEnvDelay.clear();
        ampEnv.silence();
        filterEnv.silence();
    }
    processing = true;

    // keepVelocity leaves the stored velocity for a voice moved to a new note; any other value
    // replaces it.
    if (newVelocity != keepVelocity)
        velocity = newVelocity;
    noteNumber = note;

    // A move (keepVelocity) of a held voice retriggers nothing unless a legatoMode bit asks.
    // Example: mode 1 restarts only the amp envelope.
    const bool retrigger = newVelocity >= 0.0f || ! active;
    if (retrigger || (legatoMode & 1) != 0)
        ampEnv.startAttack();
    if (retrigger || (legatoMode & 2) != 0)
        filterEnv.startAttack();
    active = true;
}

void VornVoice::noteOff() noexcept
{
    // While sustain is held the envelopes keep sustaining; only the key state is cleared.
    if (! sustainHeld)
    {
        ampEnv.startRelease();
        filterEnv.startRelease();
    }
    active = false;
}
