#pragma once

#include "Engine/EngineParam.h"
#include "Engine/Motherboard.h"
#include "Engine/modulation/ParamSmoother.h"

// The synthesis engine: the voice pool and its per-sample loop, then the five control smoothers.
// Per output sample the caller applies the MIDI events due, then calls updateSmoothers() and
// motherboard.renderSample().
class SynthEngine
{
public:
    SynthEngine() = default;

    // Host rate: smoother rate factors (rate / 44000) and every rate-dependent field.
    void setSampleRate (float rate) noexcept;
    float getSampleRate() const noexcept { return motherboard.sampleRate; }

    void updateSmoothers() noexcept
    {
        cutoffSmoother.step();
        pitchBendSmoother.step();
        modWheelSmoother.step();
        resonanceSmoother.step();
        volumeSmoother.step();

        motherboard.setVoiceControls (cutoffSmoother.current, pitchBendSmoother.current, resonanceSmoother.current);
        motherboard.vibratoAmount = modWheelSmoother.current;
        motherboard.outputVolume = volumeSmoother.current;
    }

    // n output samples, each of updateSmoothers() then motherboard.renderSample(): into left and
    // right, or (right null) their mean into left; with both null they are only rendered.
    void render (float* left, float* right, int n) noexcept;

    // No voice can sound before the next note starts: economy mode is on and every voice in use is
    // silent. While this holds, renderSilence can stand in for the per-sample calls.
    bool isSilent() const noexcept;

    // n output samples while isSilent() holds and nothing else changes (no note, no parameter): the
    // same samples, and the engine in the same state, as n rounds of updateSmoothers() and
    // motherboard.renderSample(). What still moves (smoothers, LFOs, the decimators' tail, the
    // volume) is stepped exactly; what would be copied into the voices every sample is copied once.
    void renderSilence (float* left, float* right, int n);

    // The engine write for one engine parameter index (EngineParam) with a normalised value.
    // Undefined, MidiLearn, MidiUnlearn and any index outside 0..79 do nothing. Values are limited
    // to 0..1 first (in-range values pass unchanged) and a NaN is ignored, so a corrupt value can
    // neither index outside a table nor poison the audio.
    void applyParameter (int index, float value) noexcept;

    // Setters: each scales a normalised value into engine units and writes all 32 voices.
    void processTune (float v) noexcept;
    void processOctave (float v) noexcept;
    void procPitchWheelAmount (float v) noexcept;
    void procPitchWheelOsc2Only (float v) noexcept;
    void processLegatoMode (float v) noexcept;
    void procFltVelocityAmount (float v) noexcept;
    void procAmpVelocityAmount (float v) noexcept;
    void processPortamento (float v) noexcept;
    void processDetune (float v) noexcept;
    void processOsc2Det (float v) noexcept;
    void processLfoFrequency (float v) noexcept;
    void processLfoAmt1 (float v) noexcept;
    void processLfoAmt2 (float v) noexcept;
    void processLfoOsc1 (float v) noexcept;
    void processLfoOsc2 (float v) noexcept;
    void processLfoFilter (float v) noexcept;
    void processLfoPw1 (float v) noexcept;
    void processLfoPw2 (float v) noexcept;
    void processOsc2HardSync (float v) noexcept;
    void processOsc2Xmod (float v) noexcept;
    void processOsc1Pitch (float v) noexcept;
    void processOsc2Pitch (float v) noexcept;
    void processPitchQuantization (float v) noexcept;
    void processOsc1Saw (float v) noexcept;
    void processOsc1Pulse (float v) noexcept;
    void processOsc2Saw (float v) noexcept;
    void processOsc2Pulse (float v) noexcept;
    void processPulseWidth (float v) noexcept;
    void processBrightness (float v) noexcept;
    void processEnvelopeToPitch (float v) noexcept;
    void processOsc1Mix (float v) noexcept;
    void processOsc2Mix (float v) noexcept;
    void processNoiseMix (float v) noexcept;
    void processFilterKeyFollow (float v) noexcept;
    void processMultimode (float v) noexcept;
    void processBandpassSw (float v) noexcept;
    void processFourPole (float v) noexcept;
    void processFilterEnvelopeAmt (float v) noexcept;
    void processLoudnessEnvelopeAttack (float v) noexcept;
    void processLoudnessEnvelopeDecay (float v) noexcept;
    void processLoudnessEnvelopeSustain (float v) noexcept;
    void processLoudnessEnvelopeRelease (float v) noexcept;
    void processFilterEnvelopeAttack (float v) noexcept;
    void processFilterEnvelopeDecay (float v) noexcept;
    void processFilterEnvelopeSustain (float v) noexcept;
    void processFilterEnvelopeRelease (float v) noexcept;
    void processEnvelopeDetune (float v) noexcept;
    void processFilterDetune (float v) noexcept;
    void processPortamentoDetune (float v) noexcept;
    void processPwEnv (float v) noexcept;
    void processPwEnvBoth (float v) noexcept;
    void processPitchModBoth (float v) noexcept;
    void processInvertFenv (float v) noexcept;
    void processPwOfs (float v) noexcept;
    void processLoudnessDetune (float v) noexcept;
    void processSelfOscPush (float v) noexcept;

    // A switch is on above 0.5 (exactly 0.5 is off); counts and modes round half to even.
    static bool isOn (float v) noexcept { return v > 0.5f; }
    static int roundHalfEven (float x) noexcept;

    Motherboard motherboard;
    ParamSmoother cutoffSmoother;
    ParamSmoother pitchBendSmoother;
    ParamSmoother modWheelSmoother;
    ParamSmoother resonanceSmoother;
    ParamSmoother volumeSmoother;

private:
    template <typename Write>
    void forEachVoice (Write&& write) noexcept
    {
        for (auto& voice : motherboard.voicePool)
            write (voice);
        motherboard.voiceBank.voicesEdited();
    }
};
