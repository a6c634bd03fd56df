/*
 * Renders one output sample for each of n sounding voices, with out[k] belonging to
 * voices[sounding[k]]. With fewer than four voices, each voice runs its stages in turn. Otherwise
 * the work is split into stages, and each heavy stage runs over all voices at once: glide, exp,
 * tan, input shaping and the 4-pole filter. Before each batched stage the per-voice fields are
 * gathered into lane arrays. After it, the carried states are written back to the voices before a
 * later stage or the next sample reads them.
 */
#include "Engine/VoiceBank.h"

#include "Engine/BatchMath.h"
#include "Engine/LanePacks.h"
#include "Engine/SimdLevel.h"

#include <cmath>

void VoiceBank::render (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept
{
    // beginSample writes this many exp arguments per voice. Index 0 feeds the cutoff, and indices
    // 1 and 2 feed sourceMix.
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

    // Lane k holds voice sounding[k]. The lane arrays have 32 entries, so n must stay within that.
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

    glides (n);

    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        // glide's new state goes back to the voice, which carries it into the next sample.
        voice.glideState = glideLanes.glideState[k];
        voice.lfoIn = lfo;
        voice.vibratoIn = vibrato;
        // Voice k's argument i lands at exps[perVoice * k + i], so a single exp call below covers
        // every voice.
        voice.beginSample (glideLanes.glideNote[k], exps + perVoice * k);
    }

    BatchMath::exp (exps, perVoice * n);

    for (int k = 0; k < n; ++k)
        gains[k] = voices[sounding[k]].cutoffWarpArgument (exps[perVoice * k]);

    // Applied in place, so gains[k] becomes voice k's warped filter gain g.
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

    shapeInputs (n);

    // 2-pole filters one by one, 4-pole filters side by side.
    fourPoles.count = 0;
    // The batch's lane count is cleared each sample before the 4-pole voices are added again.
    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.dcBlockerState = shapeLanes.dcBlockerState[k];
        voice.brightnessState = shapeLanes.brightnessState[k];
        const float x = shapeLanes.input[k];
        if (voice.fourPole)
            fourPoleVoice[fourPoles.add (voice.filter, x, gains[k])] = k;
        else
            out[k] = amps[k] * voice.filter.process2PoleWarped (x, gains[k]);
    }

    // Steps every 4-pole lane together. The 2-pole outputs are already in out.
    fourPoles.process();

    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        // Scaled by the source gain, as in the 2-pole branch.
        out[k] = amps[k] * fourPoles.finish (lane, voices[sounding[k]].filter);
    }
}

// The last pack reads lanes past n, so lanes from n up to the next multiple of the width are
// zeroed first; with n = 5 and width 8, lanes 5 to 7 are zeroed. With all-zero fields, coef is 0
// and onePole divides by 1, so the padding cannot produce a NaN.
void VoiceBank::glides (int n) noexcept
{
    const int width = SimdLevel::avx2() ? 8 : BaselinePack::width;

    for (int i = n; i % width != 0; ++i)
        glideLanes.note[i] = glideLanes.glideDeviation[i] = glideLanes.portamentoDetune[i] = glideLanes.portamento[i] = glideLanes.sampleRateInv[i]
            = glideLanes.glideState[i] = 0.0f;

    if (width == 8)
        SimdLevel::glideAvx2 (glideLanes, n);
    else
        for (int i = 0; i < n; i += BaselinePack::width)
            VoiceLanes::glide<BaselinePack> (glideLanes, i);
}

// Same padding and dispatch as glides. In zeroed lanes, dcCoef is 0 (sampleRateInv 0) and the
// brightness coefficient is 0, so both divisions are by 1.
void VoiceBank::shapeInputs (int n) noexcept
{
    const int width = SimdLevel::avx2() ? 8 : BaselinePack::width;

    // Unused lanes of the last pack get harmless values.
    for (int i = n; i % width != 0; ++i)
        shapeLanes.mix[i] = shapeLanes.levelDeviation[i] = shapeLanes.levelDetune[i] = shapeLanes.sampleRateInv[i] = shapeLanes.dcBlockerState[i]
            = shapeLanes.brightnessCoef[i] = shapeLanes.brightnessState[i] = 0.0f;

    if (width == 8)
        SimdLevel::shapeInputAvx2 (shapeLanes, n);
    else
        for (int i = 0; i < n; i += BaselinePack::width)
            VoiceLanes::shapeInput<BaselinePack> (shapeLanes, i);
}
