#pragma once

#include "Engine/HalfbandDecimator.h"
#include "Engine/modulation/Lfo.h"
#include "Engine/tuning/MTSClient.h"
#include "Engine/tuning/MtsLink.h"
#include "Engine/voice/VoiceBank.h"
#include "Engine/voice/VoiceRing.h"
#include "Engine/voice/VornVoice.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

// The voice pool with its allocation state, the LFOs, the pan slots, the decimators and the tuning
// link. Holds its 32 voices and its tuning client inline and allocates nothing after construction;
// the client registers on the first rendered sample.
class Motherboard
{
public:
    static constexpr int maxVoices = 32;
    static constexpr int keySlots = 129;

    Motherboard();
    ~Motherboard();

    Motherboard (const Motherboard&) = delete;
    Motherboard& operator= (const Motherboard&) = delete;

    // Note handling (audio thread).
    void startNote (int note, float velocity) noexcept;
    void setNoteOff (int note) noexcept;
    void sustainOn() noexcept;
    void sustainOff() noexcept;
    void allNotesOff() noexcept;
    void allSoundOff() noexcept;

    // count is kept within 1..32; the voices above it are cut at once (silenced, their envelope
    // rings cleared). Any thread.
    void setVoiceCount (int count) noexcept;

    void setSampleRate (float rate) noexcept;
    void SetOversample (bool on) noexcept;

    // One output sample: (left, right), already scaled by the output volume.
    std::pair<float, float> renderSample();
    // The same, for loops over many samples to take in whole (MotherboardSample.h).
    [[gnu::always_inline]] inline std::pair<float, float> renderSampleInline();

    // The smoothed controls into every voice (the voices are written only where a value moved).
    void setVoiceControls (float cutoff, float pitchBend, float resonance) noexcept
    {
        const VoiceControls c { cutoff, pitchBend, 1.0f - resonance, 3.5f * resonance };
        static_assert (sizeof (VoiceControls) == 4 * sizeof (float)); // compared bit for bit
        if (std::memcmp (&c, &voiceControls, sizeof c) != 0) // mostly at rest
            writeVoiceControls (c);
    }

    // In economy mode each sample checks only the voices that sounded at the one before; a silent
    // voice wakes only through the note methods, which call this. So must whatever wakes a voice
    // or clears its `processing` by other means.
    void checkAllVoices() noexcept { recheck = true; }

    // Registers the tuning client at the first rendered sample, asks whether a master is there and
    // forgets the notes' tunings of the previous sample. Without the tuning library there is never
    // a master to ask about: the library is not swapped while a client exists.
    void refreshTuningLink() noexcept
    {
        if (mtsLink.client == nullptr)
            registerTuningClient();
        if (tuningLibrary)
            mtsLink.noMaster = mtsLink.client->hasMaster() ? 0 : 1;
        mtsLink.newSample();
    }
    // Gives the voices below count their pointer to the tuning link; once given, it stays.
    void linkVoicesInUse (int count) noexcept
    {
        if (linkedVoices < count)
            linkVoices (count);
    }

    static float brightnessCoefFor (float brightness, float rate) noexcept;

    VoiceRing voiceRing;
    int32_t voiceCount = maxVoices;
    bool waitingKeys[keySlots] = {};
    int32_t notePriority[keySlots] = {};
    HalfbandDecimator decimatorLeft;
    HalfbandDecimator decimatorRight;
    int32_t playCounter = 0;
    float sampleRate = 44100.0f; // Hz, host rate
    float sampleRateInv = 1.0f / 44100.0f;
    MtsLink mtsLink;
    std::optional<MTSClient> mtsClient; // mtsLink.client once it exists
    bool asPlayedAllocation = false;
    Lfo modLfo { 0 };
    Lfo vibratoLfo { Lfo::sineWave };
    float vibratoAmount = 0.0f;
    bool vibratoEnabled = true;
    float outputVolume = 0.0f;
    // Pan slot k (voices k, k + 8, ...): 0 left .. 1 right. Any thread.
    void setPan (int slot, float pan) noexcept
    {
        panTable[slot & 7] = pan;
        pansMoved.store (true, std::memory_order_release);
    }
    float getPan (int slot) const noexcept { return panTable[slot & 7]; }
    VornVoice voicePool[maxVoices];
    // Renders the sounding voices, stage by stage in lanes, holding some of their state: the note
    // methods (audio thread) settle it before they write to voices; setters on any thread write
    // settings and tell it through voicesEdited.
    VoiceBank voiceBank { voicePool, mtsLink };
    bool unison = false;
    bool oversample = false;
    bool economyMode = true;
    VoiceControls voiceControls; // as last written into the voices

private:
    // The helpers of one output sample, defined with it (MotherboardSample.h).
    // The voices that sound at this internal sample, ascending, n of them; in economy mode the
    // silent ones are skipped and their `processing` cleared. Written into picked where the list
    // changed.
    inline const int* pickVoices (int count, bool economy, int* picked, int& n) noexcept;
    inline const int* pickAnew (int count, bool economy, int* picked, int& n) noexcept;
    // Of the n voices just rendered, those still sounding (n of them), given the render's silent
    // ones; `processing` cleared on the others. The same list where none fell silent, else
    // written into kept.
    inline const int* keepSounding (const int* voices, int& n, uint32_t silent, int* kept) noexcept;
    inline const int* dropSilent (const int* voices, int& n, uint32_t silent, int* kept) noexcept;

    // The voices rendered at the last internal sample (economy mode); the others were silent.
    int rendered[maxVoices] = {};
    // The list outside economy mode, all voices in use.
    static constexpr int allVoices[maxVoices] = { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                   22, 23, 24, 25, 26, 27, 28, 29, 30, 31 };
    int renderedCount = 0;
    uint32_t renderedSilent = 0; // bit k: rendered[k] fell silent at its render
    int renderedOf = 0; // the voice count they were picked from
    bool recheck = true;
    int linkedVoices = 0; // voices below this hold their mtsLinkPtr
    bool tuningLibrary = false; // found when the client registered
    float panTable[8] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    // The output sums' weights of each voice (its pan slot's), (1 - pan, pan) twice; formed again
    // on the audio thread after setPan.
    alignas (16) float panWeights[maxVoices][4] = {};
    std::atomic<bool> pansMoved { true };
    // panWeights of rendered[k] at k, for the first renderedCount: the sums' weights in list order.
    alignas (16) float renderedWeights[maxVoices][4] = {};

    void applyInternalRate (float rate, bool useHalfRateTables) noexcept;
    void writeVoiceControls (const VoiceControls& c) noexcept;
    void registerTuningClient() noexcept;
    inline void gatherRenderedWeights() noexcept;
    void linkVoices (int count) noexcept;
    static bool isValidNote (int note) noexcept { return note >= 0 && note < keySlots - 1; }
};
