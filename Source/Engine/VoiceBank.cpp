#include "Engine/VoiceBank.h"

#include "Engine/BatchMath.h"
#include "Engine/LanePacks.h"
#include "Engine/SimdLevel.h"

#include <cmath>

void VoiceBank::render (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept
{
    constexpr int perVoice = VornVoice::expArguments;

    // Too few voices to fill a pack of lanes: one after the other.
    if (n < 4)
    {
        for (int k = 0; k < n; ++k)
        {
            auto& voice = voices[sounding[k]];
            voice.lfoIn = lfo;
            voice.vibratoIn = vibrato;
            float arguments[perVoice];
            voice.beginSample (link.tunedNote (voice.noteNumber), arguments);
            const float g = std::tan (voice.cutoffWarpArgument (std::exp (arguments[0])));
            const auto source = voice.sourceMix (std::exp (arguments[1]), std::exp (arguments[2]));
            const float x = voice.shapeInput (source.mix);
            out[k] = source.gain * (voice.fourPole ? voice.filter.process4PoleWarped (x, g)
                                                   : voice.filter.process2PoleWarped (x, g));
        }
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.lfoIn = lfo;
        voice.vibratoIn = vibrato;
        voice.beginSample (link.tunedNote (voice.noteNumber), exps + perVoice * k);
    }

    BatchMath::exp (exps, perVoice * n);

    for (int k = 0; k < n; ++k)
        gains[k] = voices[sounding[k]].cutoffWarpArgument (exps[perVoice * k]);

    BatchMath::tan (gains, n);

    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        const auto source = voice.sourceMix (exps[perVoice * k + 1], exps[perVoice * k + 2]);
        amps[k] = source.gain;
        shape.mix[k] = source.mix;
        shape.levelDeviation[k] = voice.levelDeviation;
        shape.levelDetune[k] = voice.levelDetune;
        shape.sampleRateInv[k] = voice.sampleRateInv;
        shape.dcBlockerState[k] = voice.dcBlockerState;
        shape.brightnessCoef[k] = voice.brightnessCoef;
        shape.brightnessState[k] = voice.brightnessState;
    }

    shapeInputs (n);

    // 2-pole filters one by one, 4-pole filters side by side.
    fourPoles.count = 0;
    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.dcBlockerState = shape.dcBlockerState[k];
        voice.brightnessState = shape.brightnessState[k];
        const float x = shape.input[k];
        if (voice.fourPole)
            fourPoleVoice[fourPoles.add (voice.filter, x, gains[k])] = k;
        else
            out[k] = amps[k] * voice.filter.process2PoleWarped (x, gains[k]);
    }

    fourPoles.process();

    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        out[k] = amps[k] * fourPoles.finish (lane, voices[sounding[k]].filter);
    }
}

void VoiceBank::shapeInputs (int n) noexcept
{
    const int width = SimdLevel::avx2() ? 8 : BaselinePack::width;

    // Unused lanes of the last pack get harmless values.
    for (int i = n; i % width != 0; ++i)
        shape.mix[i] = shape.levelDeviation[i] = shape.levelDetune[i] = shape.sampleRateInv[i] = shape.dcBlockerState[i]
            = shape.brightnessCoef[i] = shape.brightnessState[i] = 0.0f;

    if (width == 8)
        SimdLevel::shapeInputAvx2 (shape, n);
    else
        for (int i = 0; i < n; i += BaselinePack::width)
            VoiceLanes::shapeInput<BaselinePack> (shape, i);
}
