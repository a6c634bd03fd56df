#pragma once

#include <juce_core/juce_core.h>

#include "Engine/voice/AdsrEnvelope.h"
#include "Engine/voice/DelayRing.h"
#include "Engine/filter/FilterSection.h"
#include "Engine/tuning/MtsLink.h"
#include "Engine/oscillators/OscillatorSection.h"

// One voice: envelopes, oscillators and noise, glide, DC blocker, brightness low-pass and filter,
// plus random per-voice deviations drawn once at construction. Settings are plain fields written
// by the engine's parameter setters; the engine writes the rate fields and the per-sample inputs.
// Pitch inside the voice is in semitones relative to MIDI note 81 (440 Hz).
//
// Some settings live in the sections: tune, octave, detune, osc2Detune, the wave switches, the
// mixer levels, pitches, pulse width, hardSync and xmod in `oscillators`; multimode,
// multimodeSection, multimodeFrac, bandpassBlend, filterSelfOscPush, damping2Pole and
// feedback4Pole in `filter`.
class VornVoice
{
public:
    // Draws, in order: the oscillator section's seed and its four values, the seed of voiceRng,
    // then levelDeviation, ampEnvDeviation, filterEnvDeviation, cutoffDeviation, glideDeviation.
    VornVoice() noexcept;

    // One internal sample, one voice alone: the readable model of what VoiceBank does for all
    // sounding voices side by side. The caller writes mtsLinkPtr, lfoIn and vibratoIn first.
    float ProcessSample() noexcept { return ProcessSample (tunedNote()); }
    // The same with the note as the tuning master retunes it, asked by the caller.
    float ProcessSample (double tunedNote) noexcept;

    // velocity -0.5 (keepVelocity) keeps the stored velocity: a sounding voice moved to a note.
    void noteOn (int note, float velocity) noexcept;
    void noteOff() noexcept;

    static constexpr float keepVelocity = -0.5f;
    static constexpr int modulationDelay = 31; // samples, amp gain and cutoff modulation rings

    float sampleRate = 44000.0f;            // Hz, internal rate (2x the host rate in 2x mode)
    float sampleRateInv = 1.0f / 44000.0f;  // 1 / sampleRate
    float velocity = 0.0f;                  // 0..1, MIDI velocity / 127
    float brightnessState = 0.0f;           // brightness low-pass state
    float dcBlockerState = 0.0f;            // DC blocker's 12 Hz low-pass state
    MtsLink* mtsLinkPtr = nullptr;          // the engine's MTS-ESP link; null plays equal temperament
    bool sustainHeld = false;               // sustain pedal down
    AdsrEnvelope ampEnv;                    // loudness
    AdsrEnvelope filterEnv;                 // cutoff, pitch and pulse-width modulation
    FilterSection filter;
    LcgRandom voiceRng { 0 };               // per-sample cutoff jitter
    float ampVelocityAmount = 0.0f;         // 0..1
    float filterVelocityAmount = 0.0f;      // 0..1
    float cutoff = 0.0f;                    // note units 0..120, smoothed by the engine
    float filterEnvAmount = 0.0f;           // semitones 0..140
    float ampEnvDeviation = 0.0f;           // [-0.5, 0.5), fixed
    float filterEnvDeviation = 0.0f;        // [-0.5, 0.5), fixed
    float cutoffDeviation = 0.0f;           // [-0.5, 0.5), fixed
    float filterDetune = 0.0f;              // semitones 0..18, scale of cutoffDeviation
    float glideDeviation = 0.0f;            // [-0.5, 0.5), fixed
    float portamentoDetune = 0.0f;          // 0..0.75, scale of glideDeviation
    float levelDeviation = 0.0f;            // [-0.5, 0.5), fixed
    float levelDetune = 0.0f;               // 0..0.67, scale of levelDeviation
    float brightnessCoef = 1.0f;            // tan-warped brightness low-pass coefficient
    int noteNumber = 30;                    // MIDI note
    bool active = false;                    // holds a key (note-on to note-off)
    bool processing = false;                // was rendered at its last turn
    float filterKeyFollow = 0.0f;           // 0..1
    float portamento = 0.0f;                // Hz, glide low-pass cutoff
    float glideState = 0.0f;                // semitones relative to note 81
    float lfoIn = 0.0f;                     // modulation LFO output for this sample
    float vibratoIn = 0.0f;                 // semitones, vibrato LFO * amount
    float pitchBend = 0.0f;                 // -1..1, smoothed by the engine
    float pitchWheelAmount = 0.0f;          // semitones (2 or 12)
    bool pitchWheelOsc2Only = false;
    float lfoAmt1 = 0.0f;                   // semitones 0..60, LFO on pitch and cutoff
    float lfoAmt2 = 0.0f;                   // 0..0.7, LFO on pulse width
    bool lfoOsc1 = false, lfoOsc2 = false, lfoFilter = false, lfoPw1 = false, lfoPw2 = false;
    bool selfOscPush = false;               // caps the cutoff at 19000 Hz
    float envPitch = 0.0f;                  // semitones 0..36, filter envelope on pitch
    float pwEnv = 0.0f;                     // 0..0.85, filter envelope on pulse width
    float pwOfs = 0.0f;                     // 0..0.75, pulse-width offset of oscillator 2
    bool pwEnvBoth = false;                 // filter envelope reaches pulse width 1 too
    bool pitchModBoth = false;              // filter envelope reaches pitch 1 too
    bool invertFenv = false;                // filter envelope negated
    bool fourPole = false;                  // 4-pole filter instead of the 2-pole one
    DelayRing<float> ampEnvDelay;           // amp gain, delayed 31 samples
    DelayRing<float> filterEnvDelay;        // filter envelope on the cutoff, delayed 31 samples
    DelayRing<float> lfoDelay;              // lfoIn on the cutoff, delayed 31 samples
    int legatoMode = 0;                     // 0..3: bit 0 restarts the amp env, bit 1 the filter env
    float brightness = 1.0f;                // Hz, brightness cutoff (7000..26000 once set)
    // Last: the fields above that the engine reads or writes every sample stay close together.
    OscillatorSection oscillators;

private:
    friend class VoiceBank;

    // The stages of ProcessSample, in their order. glide follows the (tuned) note; beginSample
    // writes the arguments of the three exponentials (cutoff, oscillator 1, oscillator 2); cutoffWarpArgument takes the cutoff's and returns the argument
    // of the filter gain's tan; sourceMix takes the oscillators' exponentials and gives the
    // mixer's output and the delayed amp gain the filter's output is scaled by; shapeInput turns
    // the mixer's output into the filter's input (level, DC blocker, brightness).
    static constexpr int expArguments = 3;
    struct Source
    {
        float mix;
        float gain;
    };
    float glide (double note) noexcept;
    float filterEnvelope() noexcept; // the filter envelope's step with its velocity factor
    float ampEnvelope() noexcept;    // the amp envelope's, the same way
    float velocityFactor (float amount) const noexcept { return 1.0f - (1.0f - velocity) * amount; }
    void beginSample (float glideNote, float* arguments) noexcept;
    float cutoffWarpArgument (float cutoffExp) noexcept;
    Source sourceMix (float osc1Exp, float osc2Exp) noexcept;
    float shapeInput (float mix) noexcept;

    double tunedNote() const noexcept;
};
