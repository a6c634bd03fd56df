#include "Engine/Motherboard.h"

#include "Engine/SynthEngine.h"
#include "Engine/SameBits.h"

#include "Engine/oscillators/BlepTables.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/tuning/MTSClient.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float keepVelocity = VornVoice::keepVelocity; // a moved voice keeps its velocity

// The output's four sums, (left, right) of the first internal sample and of the second, each in
// voice order from +0, side by side: one add per voice for all four. A weight is a (1 - pan, pan)
// pair.
struct OutputSums
{
#if defined(__SSE2__)
    __m128 sums = _mm_setzero_ps();

    void add (float first, const float* weight1, float second, const float* weight2) noexcept
    {
        const __m128 o = _mm_unpacklo_ps (_mm_load_ss (&first), _mm_load_ss (&second));
        const __m128 w = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (weight1)),
                                       reinterpret_cast<const __m64*> (weight2));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), w));
    }
    // Both with one weight, given twice: (1 - pan, pan, 1 - pan, pan), 16-byte aligned.
    void addBoth (float first, float second, const float* weightTwice) noexcept
    {
        const __m128 o = _mm_unpacklo_ps (_mm_load_ss (&first), _mm_load_ss (&second));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), _mm_load_ps (weightTwice)));
    }
    // addBoth for the n voices of a list, two at a time. weights[v]: voice v's weight twice, or
    // (voices null) the weight of the list's k-th voice at weights[k].
    void addBoth (const float* first, const float* second, const int* voices, int n,
                  const float (*weights)[4]) noexcept
    {
        const auto weightOf = [&] (int k) { return weights[voices != nullptr ? voices[k] : k]; };
        int k = 0;
        for (; k + 2 <= n; k += 2)
        {
            const __m128 firsts = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (first + k)));
            const __m128 seconds = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (second + k)));
            const __m128 both = _mm_unpacklo_ps (firsts, seconds); // (first k, second k, first k+1, second k+1)
            sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (both, both), _mm_load_ps (weightOf (k))));
            sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpackhi_ps (both, both), _mm_load_ps (weightOf (k + 1))));
        }
        if (k < n)
            addBoth (first[k], second[k], weightOf (k));
    }
    void add (float first, const float* weight) noexcept // the second's products are +0
    {
        const __m128 o = _mm_load_ss (&first);
        const __m128 w = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (weight));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), w));
    }
    void get (float* four) const noexcept { _mm_storeu_ps (four, sums); }
#else
    float sums[4] = {};

    void add (float first, const float* weight1, float second, const float* weight2) noexcept
    {
        add (first, weight1);
        sums[2] += second * weight2[0];
        sums[3] += second * weight2[1];
    }
    void addBoth (float first, float second, const float* weightTwice) noexcept
    {
        add (first, weightTwice, second, weightTwice);
    }
    void addBoth (const float* first, const float* second, const int* voices, int n,
                  const float (*weights)[4]) noexcept
    {
        for (int k = 0; k < n; ++k)
            addBoth (first[k], second[k], weights[voices != nullptr ? voices[k] : k]);
    }
    void add (float first, const float* weight) noexcept
    {
        sums[0] += first * weight[0];
        sums[1] += first * weight[1];
    }
    void get (float* four) const noexcept { std::copy (sums, sums + 4, four); }
#endif
};
} // namespace

Motherboard::Motherboard()
{
    voiceRing.voices = voicePool;
    const auto& v = voicePool[0];
    voiceControls = { v.cutoff, v.pitchBend, v.filter.damping2Pole, v.filter.feedback4Pole };
}

Motherboard::~Motherboard()
{
    mtsLink.client = nullptr;
    mtsClient.reset(); // deregisters from the tuning library
}

//==============================================================================
void Motherboard::startNote (int note, float velocity) noexcept
{
    // The bank lets go of each voice before it is written; the others stay in its lanes.
    checkAllVoices();
    if (! isValidNote (note))
        return;

    playCounter = playCounter + 1;
    notePriority[note] = playCounter;

    const int count = voiceCount;

    if (unison)
    {
        for (int n = 0; n < count; ++n)
        {
            auto& voice = voiceRing.next();
            voiceBank.settle (voice);

            if (! asPlayedAllocation)
            {
                if (voice.active)
                    waitingKeys[voice.noteNumber] = true;
                voice.noteOn (note, velocity);
            }
            else if (! voice.active)
            {
                voice.noteOn (note, velocity);
            }
            else
            {
                waitingKeys[voice.noteNumber] = true;
                voice.noteOn (note, keepVelocity);
            }
        }
        return;
    }

    for (int n = 0; n < count; ++n)
    {
        auto& voice = voiceRing.next();
        if (! voice.active)
        {
            voiceBank.settle (voice);
            voice.noteOn (note, velocity);
            return;
        }
    }

    // Every voice in use is busy: the cursor is back where it started.
    VornVoice* picked = nullptr;

    if (! asPlayedAllocation)
    {
        for (int n = 0; n < count; ++n)
        {
            auto& voice = voiceRing.next();
            if (picked == nullptr || voice.noteNumber > picked->noteNumber)
                picked = &voice;
        }

        if (picked->noteNumber < note)
        {
            waitingKeys[note] = true; // above every held note: waits for a free voice
            return;
        }

        const int former = picked->noteNumber;
        voiceBank.settle (*picked);
        picked->noteOn (note, keepVelocity);
        waitingKeys[former] = true;
    }
    else
    {
        for (int n = 0; n < count; ++n)
        {
            auto& voice = voiceRing.next();
            if (picked == nullptr || notePriority[voice.noteNumber] < notePriority[picked->noteNumber])
                picked = &voice;
        }

        waitingKeys[picked->noteNumber] = true;
        voiceBank.settle (*picked);
        picked->noteOn (note, keepVelocity);
    }
}

void Motherboard::setNoteOff (int note) noexcept
{
    checkAllVoices();
    if (! isValidNote (note))
        return;

    waitingKeys[note] = false;

    int waiting = -1;

    if (! asPlayedAllocation)
    {
        for (int k = 0; k < keySlots; ++k)
        {
            if (waitingKeys[k])
            {
                waiting = k;
                break;
            }
        }
    }
    else
    {
        for (int k = 0; k < keySlots; ++k)
            if (waitingKeys[k] && (waiting < 0 || notePriority[k] > notePriority[waiting]))
                waiting = k;
    }

    const int count = voiceCount;

    for (int n = 0; n < count; ++n)
    {
        auto& voice = voiceRing.next();
        if (! voice.active || voice.noteNumber != note)
            continue;

        voiceBank.settle (voice);
        if (waiting < 0)
        {
            voice.noteOff();
        }
        else
        {
            voice.noteOn (waiting, keepVelocity);
            waitingKeys[waiting] = false;
        }
    }
}

void Motherboard::sustainOn() noexcept
{
    checkAllVoices(); // the pedal flag is no state the bank holds
    for (int n = 0; n < maxVoices; ++n)
        voiceRing.next().sustainHeld = true;
}

void Motherboard::sustainOff() noexcept
{
    checkAllVoices();
    for (int n = 0; n < maxVoices; ++n)
    {
        auto& voice = voiceRing.next();
        voice.sustainHeld = false;

        if (! voice.active)
        {
            voiceBank.settle (voice);
            voice.ampEnv.startRelease();
            voice.filterEnv.startRelease();
        }
    }
}

void Motherboard::allNotesOff() noexcept
{
    sustainOff();

    for (int note = 0; note < 128; ++note)
        setNoteOff (note);
}

void Motherboard::allSoundOff() noexcept
{
    voiceBank.settle();
    checkAllVoices();
    allNotesOff();

    for (auto& voice : voicePool)
    {
        voice.ampEnv.silence();
        voice.filterEnv.silence();
    }
}

void Motherboard::setVoiceCount (int count) noexcept
{
    count = std::clamp (count, 1, maxVoices);

    uint32_t cut = 0;
    for (int i = count; i < maxVoices; ++i)
    {
        auto& voice = voicePool[i];
        voice.active = false;
        voice.ampEnv.silence();
        voice.filterEnv.silence();
        // Its envelope rings still hold the cut note: raising the count again (or a note on it)
        // must start from silence, as for a voice skipped while silent.
        voice.ampEnvDelay.clear();
        voice.filterEnvDelay.clear();
        voice.processing = false;
        cut |= 1u << i;
    }
    voiceBank.voicesCut (cut);

    voiceRing.total = count;
    voiceRing.index = voiceRing.index % count;
    voiceCount = count;
}

//==============================================================================
float Motherboard::brightnessCoefFor (float brightness, float rate) noexcept
{
    return EngineMath::tan (std::min (0.5f * rate - 10.0f, brightness) * 3.1415927f / rate);
}

void Motherboard::applyInternalRate (float rate, bool useHalfRateTables) noexcept
{
    const float inv = 1.0f / rate;
    const float c = std::sqrt (44000.0f / rate);
    const float res4 = (970.0f / 44000.0f) * c;

    for (auto& voice : voicePool)
    {
        voice.sampleRate = rate;
        voice.sampleRateInv = inv;
        voice.oscillators.sampleRateInv = inv;
        voice.oscillators.setTables (useHalfRateTables ? blepd2 : blep, useHalfRateTables ? blampd2 : blamp);
        voice.ampEnv.sampleRate = rate;
        voice.filterEnv.sampleRate = rate;
        voice.filter.sampleRate = rate;
        voice.filter.sampleRateInv = inv;
        voice.filter.res4Corr = res4;
        voice.filter.res4CorrInv = 1.0f / res4;
        voice.brightnessCoef = brightnessCoefFor (voice.brightness, rate);
    }
    voiceBank.voicesEdited();
}

void Motherboard::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    sampleRateInv = 1.0f / rate;

    for (auto* lfo : { &modLfo, &vibratoLfo })
    {
        lfo->sampleRate = rate;
        lfo->sampleRateInv = 1.0f / rate;
    }

    applyInternalRate (rate, oversample);
    SetOversample (oversample);
}

void Motherboard::SetOversample (bool on) noexcept
{
    const float r = on ? sampleRate * 2.0f : sampleRate;

    for (auto* lfo : { &modLfo, &vibratoLfo })
    {
        lfo->sampleRate = r;
        lfo->sampleRateInv = 1.0f / r;
    }

    applyInternalRate (r, on);
    oversample = on;
}

//==============================================================================
void Motherboard::registerTuningClient() noexcept
{
    // Its room is part of the engine, so registering here allocates nothing.
    mtsLink.client = &mtsClient.emplace();
    tuningLibrary = MTSClient::libraryLoaded();
}

void Motherboard::gatherRenderedWeights() noexcept
{
    for (int k = 0; k < renderedCount; ++k)
        std::copy (std::begin (panWeights[rendered[k]]), std::end (panWeights[rendered[k]]), renderedWeights[k]);
}

void Motherboard::linkVoices (int count) noexcept
{
    for (; linkedVoices < count; ++linkedVoices)
        voicePool[linkedVoices].mtsLinkPtr = &mtsLink;
}

void Motherboard::writeVoiceControls (const VoiceControls& c) noexcept
{
    // Only the moved values. A smoother creeping towards its resting float moves for thousands of
    // samples, so the writes are unrolled: one store per voice.
    if (! sameBits (c.cutoff, voiceControls.cutoff))
#pragma GCC unroll 32
        for (auto& voice : voicePool)
            voice.cutoff = c.cutoff;
    if (! sameBits (c.pitchBend, voiceControls.pitchBend))
#pragma GCC unroll 32
        for (auto& voice : voicePool)
            voice.pitchBend = c.pitchBend;
    if (! sameBits (c.damping2Pole, voiceControls.damping2Pole)
        || ! sameBits (c.feedback4Pole, voiceControls.feedback4Pole))
    {
#pragma GCC unroll 32
        for (auto& voice : voicePool)
        {
            voice.filter.damping2Pole = c.damping2Pole;
            voice.filter.feedback4Pole = c.feedback4Pole;
        }
    }
    voiceControls = c;
}

const int* Motherboard::pickAnew (int count, bool economy, int* picked, int& n) noexcept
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

const int* Motherboard::dropSilent (const int* voices, int& n, uint32_t silent, int* kept) noexcept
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

std::pair<float, float> Motherboard::renderSample()
{
    return renderSampleInline();
}

// Here, where renderSampleInline is seen: the loop keeps one frame for all its samples.
void SynthEngine::render (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        updateSmoothers();
        const auto [l, r] = motherboard.renderSampleInline();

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

std::pair<float, float> Motherboard::renderSampleInline()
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
