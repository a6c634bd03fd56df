/*
 * Allocates notes to the voices that the ring visits, keeping keys without a voice in waitingKeys
 * until a voice frees. Every note method first calls checkAllVoices so economy mode looks at all
 * voices again, and settles the voice bank before writing a voice. The rate setters pass the host
 * rate, doubled when oversampling, to the LFOs and every voice. Smoothed controls reach the voices
 * only where a value changed bit for bit.
 */
#include "Engine/Motherboard.h"

#include "Engine/MotherboardSample.h"
#include "Engine/SameBits.h"

#include "Engine/oscillators/BlepTables.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/tuning/MTSClient.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace
{
constexpr float keepVelocity = VornVoice::keepVelocity; // a moved voice keeps its velocity

} // namespace

Motherboard::Motherboard()
{
    // voiceControls starts from voice 0's values, so the first setVoiceControls compares against
    // what the voices already hold.
    voiceRing.voices = voicePool;
    const auto& v = voicePool[0];
    voiceControls = { v.cutoff, v.pitchBend, v.filter.damping2Pole, v.filter.feedback4Pole };
}

Motherboard::~Motherboard()
{
    // Cleared before the client is destroyed, so the link never points at a destroyed client.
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

    // Each note-on gets a larger stamp; as-played allocation treats the smallest stamp as the
    // oldest note.
    playCounter = playCounter + 1;
    notePriority[note] = playCounter;

    const int count = voiceCount;

    // In unison every voice in use takes the note. Only as-played mode lets a busy voice keep its
    // velocity.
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

    // The first free voice from the ring cursor takes the note with its own velocity.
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

    // Low notes have priority here. If voices hold 60, 64 and 67, a note 72 waits, while a note 62
    // moves the 67 voice to 62 and 67 waits. The strict > keeps the first of equal notes in ring
    // order.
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
        // As-played mode steals the voice holding the oldest note, and that note waits.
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

    // Without as-played allocation the lowest waiting key resumes first; with it, the most
    // recently pressed one does.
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

    // Every voice on the released note, several in unison, takes the same waiting key; with no
    // waiting key they release.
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

        // Voices no longer active have both envelopes started into release once the pedal is up.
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
    // The pedal goes up first so the note-offs are not held. A voice released on one note may take
    // a higher waiting key, but that key is released later in the loop, so none is left waiting.
    sustainOff();

    for (int note = 0; note < 128; ++note)
        setNoteOff (note);
}

void Motherboard::allSoundOff() noexcept
{
    voiceBank.settle();
    checkAllVoices();
    allNotesOff();

    // All 32 voices are silenced, the cut ones included.
    for (auto& voice : voicePool)
    {
        voice.ampEnv.silence();
        voice.filterEnv.silence();
    }
}

void Motherboard::setVoiceCount (int count) noexcept
{
    // For example, 0 becomes 1 and 40 becomes 32.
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
        // Bit i marks removed voice i for the bank.
        cut |= 1u << i;
    }
    voiceBank.voicesCut (cut);

    voiceRing.total = count;
    // Keeps the cursor inside the new range, so index 20 with count 8 becomes 4.
    voiceRing.index = voiceRing.index % count;
    voiceCount = count;
}

//==============================================================================
float Motherboard::brightnessCoefFor (float brightness, float rate) noexcept
{
    // Brightness is held 10 Hz below Nyquist. At rate 88200, brightness 50000 becomes 44090, and
    // the result is tan(π·44090/88200).
    return EngineMath::tan (std::min (0.5f * rate - 10.0f, brightness) * 3.1415927f / rate);
}

void Motherboard::applyInternalRate (float rate, bool useHalfRateTables) noexcept
{
    const float inv = 1.0f / rate;
    // At rate 44000, res4 is 970/44000; at 88000 it is that value times about 0.707. Its
    // reciprocal goes to the batched filter.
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
    // Tells the bank that the voice settings were rewritten.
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

    // SetOversample reads sampleRate, so it must be set first; SetOversample then overwrites the
    // LFO rates with the internal rate.
    applyInternalRate (rate, oversample);
    SetOversample (oversample);
}

void Motherboard::SetOversample (bool on) noexcept
{
    // At 48000 with oversampling on, the internal rate is 96000.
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
    // Checked once; refreshTuningLink asks about a master only when this is true.
    tuningLibrary = MTSClient::libraryLoaded();
}

void Motherboard::linkVoices (int count) noexcept
{
    // linkedVoices only grows, so voices already linked are skipped.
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
    // Both values come from the resonance, so they are written together.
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
    // Recorded after the writes, for the next comparison.
    voiceControls = c;
}

std::pair<float, float> Motherboard::renderSample()
{
    // An out-of-line entry to the inline per-sample path.
    return renderSampleInline();
}
