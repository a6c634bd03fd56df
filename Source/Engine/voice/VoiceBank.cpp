#include "Engine/voice/VoiceBank.h"

#include "Engine/simd/BatchMath.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"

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
            voice.beginSample (voice.glide (link.tunedNote (voice.noteNumber)), arguments);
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
        const auto& voice = voices[sounding[k]];
        glideLanes.note[k] = static_cast<float> (link.tunedNote (voice.noteNumber) - 81.0);
        glideLanes.glideDeviation[k] = voice.glideDeviation;
        glideLanes.portamentoDetune[k] = voice.portamentoDetune;
        glideLanes.portamento[k] = voice.portamento;
        glideLanes.sampleRateInv[k] = voice.sampleRateInv;
        glideLanes.glideState[k] = voice.glideState;
    }

    runLanes (glideLanes, n, SimdLevel::glideAvx2, VoiceLanes::glide<BaselinePack>,
              VoiceLanes::glide<ScalarPack>);

    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.glideState = glideLanes.glideState[k];
        voice.lfoIn = lfo;
        voice.vibratoIn = vibrato;
        voice.beginSample (glideLanes.glideNote[k], exps + perVoice * k);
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
        shapeLanes.mix[k] = source.mix;
        shapeLanes.levelDeviation[k] = voice.levelDeviation;
        shapeLanes.levelDetune[k] = voice.levelDetune;
        shapeLanes.sampleRateInv[k] = voice.sampleRateInv;
        shapeLanes.dcBlockerState[k] = voice.dcBlockerState;
        shapeLanes.brightnessCoef[k] = voice.brightnessCoef;
        shapeLanes.brightnessState[k] = voice.brightnessState;
    }

    runLanes (shapeLanes, n, SimdLevel::shapeInputAvx2, VoiceLanes::shapeInput<BaselinePack>,
              VoiceLanes::shapeInput<ScalarPack>);

    // Each filter type side by side.
    fourPoles.count = 0;
    int twoPoles = 0;
    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.dcBlockerState = shapeLanes.dcBlockerState[k];
        voice.brightnessState = shapeLanes.brightnessState[k];
        const float x = shapeLanes.input[k];
        if (voice.fourPole)
        {
            fourPoleVoice[fourPoles.add (voice.filter, x, gains[k])] = k;
        }
        else
        {
            const auto& f = voice.filter;
            const int lane = twoPoles++;
            twoPoleVoice[lane] = k;
            twoPoleLanes.input[lane] = x;
            twoPoleLanes.gain[lane] = gains[k];
            twoPoleLanes.s1[lane] = f.s1;
            twoPoleLanes.s2[lane] = f.s2;
            twoPoleLanes.damping[lane] = f.damping2Pole;
            twoPoleLanes.multimode[lane] = f.multimode;
            twoPoleLanes.selfOscPush[lane] = f.filterSelfOscPush ? 1 : 0;
            twoPoleLanes.bandpassBlend[lane] = f.bandpassBlend ? 1 : 0;
        }
    }

    fourPoles.process();
    runLanes (twoPoleLanes, twoPoles, SimdLevel::twoPoleAvx2, VoiceLanes::twoPole<BaselinePack>,
              VoiceLanes::twoPole<ScalarPack>);

    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        out[k] = amps[k] * fourPoles.finish (lane, voices[sounding[k]].filter);
    }

    for (int lane = 0; lane < twoPoles; ++lane)
    {
        const int k = twoPoleVoice[lane];
        auto& f = voices[sounding[k]].filter;
        f.s1 = twoPoleLanes.s1[lane];
        f.s2 = twoPoleLanes.s2[lane];
        out[k] = amps[k] * twoPoleLanes.output[lane];
    }
}
