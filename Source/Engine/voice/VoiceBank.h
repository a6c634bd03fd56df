#pragma once

#include "Engine/filter/FourPoleBatch.h"
#include "Engine/tuning/MtsLink.h"
#include "Engine/simd/VoiceLanes.h"
#include "Engine/voice/VornVoice.h"

// One internal sample of the sounding voices, the stages of all of them in step, so that the
// exponentials, the filters' tan and atan and the 4-pole filters run in lanes. Voices are
// independent, so each voice gives exactly what its VornVoice::ProcessSample gives alone. The
// stage order lives here and only here: render is the one way in.
class VoiceBank
{
public:
    static constexpr int maxVoices = 32;

    VoiceBank (VornVoice* pool, MtsLink& tuning) noexcept : voices (pool), link (tuning) {}

    // Renders voices[sounding[k]] for k < n (at most maxVoices) into out[k], with this sample's
    // modulation LFO value and vibrato in semitones.
    void render (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept;

private:

    VornVoice* voices;
    MtsLink& link;

    float exps[maxVoices * VornVoice::expArguments];
    float gains[maxVoices];
    float amps[maxVoices];
    int fourPoleVoice[maxVoices];
    int twoPoleVoice[maxVoices];
    VoiceLanes::GlideLanes glideLanes;
    VoiceLanes::ShapeLanes shapeLanes;
    VoiceLanes::TwoPoleLanes twoPoleLanes;
    FourPoleBatch fourPoles;
};
