#pragma once

// Motherboard's work for one output sample and the helpers it alone calls, inline, for the loops
// that render many. Only the engine's own sources include it, so its SIMD headers stay out of
// everything that includes Motherboard.h.

#include "Engine/Motherboard.h"
#include "Engine/OutputSums.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

inline const int* Motherboard::pickVoices (int count, bool economy, int* picked, int& n) noexcept
{
    if (economy && ! recheck && count == renderedOf) // mostly
    {
        n = renderedCount;
        return keepSounding (rendered, n, renderedSilent, picked);
    }
    return pickAnew (count, economy, picked, n);
}

inline const int* Motherboard::keepSounding (const int* voices, int& n, uint32_t silent, int* kept) noexcept
{
    if (silent == 0 && ! voiceBank.cutWaiting())
        return voices; // mostly
    return dropSilent (voices, n, silent, kept);
}

inline void Motherboard::gatherRenderedWeights() noexcept
{
    for (int k = 0; k < renderedCount; ++k)
        std::copy (std::begin (panWeights[rendered[k]]), std::end (panWeights[rendered[k]]), renderedWeights[k]);
}

inline const int* Motherboard::pickAnew (int count, bool economy, int* picked, int& n) noexcept
{
    if (! economy)
    {
        recheck = true;
        n = count;
        return allVoices;
    }

    recheck = false;
    renderedOf = count;
    int m = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& voice = voicePool[i];
        voice.processing = voice.ampEnv.state != EnvelopeState::Silent;
        if (voice.processing)
            picked[m++] = i;
    }
    n = m;
    return picked;
}

inline const int* Motherboard::dropSilent (const int* voices, int& n, uint32_t silent, int* kept) noexcept
{
    // The others still have `processing` set from their last check.
    if (voiceBank.cutWaiting())
        silent = voiceBank.silentAmongRendered (voices, n);
    if (silent == 0)
        return voices;
    int m = 0;
    for (int k = 0; k < n; ++k)
    {
        if ((silent & (1u << k)) != 0)
            voicePool[voices[k]].processing = false;
        else
            kept[m++] = voices[k];
    }
    n = m;
    return kept;
}

inline std::pair<float, float> Motherboard::renderSampleInline()
{
    refreshTuningLink();

    const bool twice = oversample;
    const bool vibratoOn = vibratoEnabled;

    // The two LFOs share nothing, so each may take both its steps at once.
    float m1 = 0.0f, m2 = 0.0f, w1 = 0.0f, w2 = 0.0f;
    if (twice)
    {
        modLfo.stepTwice (true, m1, m2);
        vibratoLfo.stepTwice (vibratoOn, w1, w2);
    }
    else
    {
        m1 = modLfo.step();
        w1 = vibratoLfo.step (vibratoOn);
    }
    if (vibratoOn)
    {
        w1 = vibratoAmount * w1;
        w2 = vibratoAmount * w2;
    }

    const bool economy = economyMode;
    const int count = std::clamp (static_cast<int> (voiceCount), 1, maxVoices);
    linkVoicesInUse (count);

    // Silent voices add nothing: the sums start at +0 and never become -0, so adding their +0
    // would change no bit. In economy mode a voice that fell silent at the first of two internal
    // samples skips the second. The lists are copied only where they change.
    int picked1[maxVoices], picked2[maxVoices];
    float out1[maxVoices], out2[maxVoices];
    int n1 = 0;
    const int* sounding1 = pickVoices (count, economy, picked1, n1);
    uint32_t silent = 0;
    int n2 = 0;
    const int* sounding2 = sounding1;
    if (! twice)
    {
        silent = voiceBank.render (m1, w1, voiceControls, sounding1, n1, out1);
    }
    else
    {
        n2 = n1;
        // Mostly both samples at once; the second alone where its list may differ.
        if (! voiceBank.renderTwice (m1, w1, m2, w2, voiceControls, sounding1, n1, economy, out1, out2, silent))
        {
            if (economy)
                sounding2 = keepSounding (sounding1, n2, silent, picked2);
            silent = voiceBank.render (m2, w2, voiceControls, sounding2, n2, out2);
        }
    }
    // The pans move seldom: their weights are formed again only where one moved.
    if (pansMoved.load (std::memory_order_relaxed) && pansMoved.exchange (false, std::memory_order_acquire))
    {
        for (int v = 0; v < maxVoices; ++v)
        {
            const float pan = panTable[v & 7];
            panWeights[v][0] = panWeights[v][2] = 1.0f - pan;
            panWeights[v][1] = panWeights[v][3] = pan;
        }
        gatherRenderedWeights();
    }
    const auto& weights = panWeights;
    OutputSums sums;
    int k = 0;
    if (sounding2 == sounding1) // mostly: no voice fell silent in between
    {
        // The usual lists have their weights in list order already: all voices (non-economy),
        // or the voices of the last sample (economy).
        if (sounding1 == allVoices)
            sums.addBoth (out1, out2, nullptr, n2, weights);
        else if (sounding1 == rendered)
            sums.addBoth (out1, out2, nullptr, n2, renderedWeights);
        else
            sums.addBoth (out1, out2, sounding1, n2, weights);
        k = n2;
    }
    for (; k < n2; ++k)
        sums.add (out1[k], weights[sounding1[k]], out2[k], weights[sounding2[k]]);
    for (; k < n1; ++k)
        sums.add (out1[k], weights[sounding1[k]]);
    float sum[4];
    sums.get (sum);

    // Only now: the first list may be `rendered` itself, which the sums above still read.
    if (economy)
    {
        const int* last = twice ? sounding2 : sounding1;
        renderedCount = twice ? n2 : n1;
        renderedSilent = silent;
        if (last != rendered)
        {
            std::copy (last, last + renderedCount, rendered);
            gatherRenderedWeights();
        }
    }

    float left = sum[0], right = sum[1];
    if (twice)
    {
        left = decimatorLeft.decimate (sum[0], sum[2]);
        right = decimatorRight.decimate (sum[1], sum[3]);
    }

    return { left * outputVolume, right * outputVolume };
}
