#include "Engine/VoiceBank.h"

#include "Engine/BatchMath.h"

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
            const auto feed = voice.filterInput (std::exp (arguments[1]), std::exp (arguments[2]));
            out[k] = feed.gain * (voice.fourPole ? voice.filter.process4PoleWarped (feed.input, g)
                                                 : voice.filter.process2PoleWarped (feed.input, g));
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

    // 2-pole filters one by one, 4-pole filters side by side.
    fourPoles.count = 0;
    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        const auto feed = voice.filterInput (exps[perVoice * k + 1], exps[perVoice * k + 2]);
        if (voice.fourPole)
        {
            fourPoleVoice[fourPoles.add (voice.filter, feed.input, gains[k])] = k;
            amps[k] = feed.gain;
        }
        else
        {
            out[k] = feed.gain * voice.filter.process2PoleWarped (feed.input, gains[k]);
        }
    }

    fourPoles.process();

    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        out[k] = amps[k] * fourPoles.finish (lane, voices[sounding[k]].filter);
    }
}
