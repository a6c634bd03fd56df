#pragma once

#include "Engine/filter/FourPoleBatch.h"
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/tuning/MtsLink.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/voice/VornVoice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

// The smoothed controls, alike in every voice; each voice holds its own copy for the one-voice path.
struct VoiceControls
{
    float cutoff;        // note units
    float pitchBend;     // -1..1
    float damping2Pole;  // 1 - resonance
    float feedback4Pole; // 3.5 * resonance
};

// One internal sample of the sounding voices, the stages of all of them in step, so that the
// exponentials, the filters' tan and atan and the 4-pole filters run in lanes. Voices are
// independent, so each voice gives exactly what its VornVoice::ProcessSample gives alone. The
// stage order lives here and only here: render is the one way in.
//
// While the same voices keep sounding, the lanes keep their oscillators, envelopes, glide, DC
// blocker, brightness and filter states, their modulation rings and their settings from sample to
// sample; meanwhile the voices' own copies of those states are stale (an envelope's stage and
// coefficient stay current in the voice). A voice's lane lets go of it, writing its states back,
// when the voice stops sounding and when settle is called for it (on the audio thread, before a
// note method writes to it); all lanes let go at settle() and after voicesEdited (any thread,
// after a setting was written). A voice set that changes by a few voices moves only those: the
// others keep their lanes, so lane order need not be the order of the sounding list.
class VoiceBank
{
public:
    static constexpr int maxVoices = 32;

    VoiceBank (VornVoice* pool, MtsLink& tuning) noexcept;
    // The lanes point at each other's fields.
    VoiceBank (const VoiceBank&) = delete;

    // Renders voices[sounding[k]] for k < n (at most maxVoices) into out[k], with this sample's
    // modulation LFO value, vibrato in semitones and the controls every voice holds. Returns what
    // silentAmongRendered (sounding, n) gives right after, while no cut is waiting.
    uint32_t render (float lfo, float vibrato, const VoiceControls& controls, const int* sounding, int n,
                     float* out) noexcept;

    // The two internal samples of an oversampled output sample, as render (lfo1, vibrato1, ...,
    // out1) then render (lfo2, vibrato2, ..., out2) with the same list give, the checks done once.
    // Where the second sample may need another list it renders the first only and returns false,
    // the caller going on as after render: when a voice fell silent at the first and stopIfSilent
    // (economy mode), or when the voices are not in lanes. silent: render's answer after the last
    // sample rendered.
    bool renderTwice (float lfo1, float vibrato1, float lfo2, float vibrato2, const VoiceControls& controls,
                      const int* sounding, int n, bool stopIfSilent, float* out1, float* out2,
                      uint32_t& silent) noexcept;

    // Bit k set where the amp envelope of voices[rendered[k]] is silent, for the voices the last
    // render was given: read from the lanes while they hold those voices, which keeps the far
    // voices out of the cache. Audio thread only.
    uint32_t silentAmongRendered (const int* rendered, int n) const noexcept;

    // Voices were cut on another thread since the lanes last let go: their envelopes were
    // silenced in the voice only.
    bool cutWaiting() const noexcept { return cut.load (std::memory_order_acquire) != 0; }

    // Writes the states the lanes hold back into the voices and lets go of them: after this a
    // voice's own fields are current and may be written; the lanes take them again at the next
    // sample. Audio thread only.
    void settle() noexcept;
    // The same for one voice of the pool; the other voices stay held.
    void settle (const VornVoice& voice) noexcept;

    // A voice setting was written: the lanes take the settings again at the next sample.
    void voicesEdited() noexcept { edited.store (true, std::memory_order_release); }

    // The voices of the mask (bit i for voices[i]) were cut: their envelopes silenced and
    // envelope rings cleared in the voice, which the lanes let stand when they let go.
    void voicesCut (uint32_t mask) noexcept { cut.fetch_or (mask, std::memory_order_release); }

private:
    // The stages of one sample in their order (VoiceBankStages.h), on lanes [0, n) run by Run;
    // gainsFirst forms the filters' gains before the oscillators instead of after them (the same
    // floats: neither reads the other). Inlined into each entry, whose frame then serves all stages.
    template <typename Run, bool gainsFirst = false>
    [[gnu::always_inline]] inline void stages (int n, float* out) noexcept;
    // stages for the two samples of renderTwice, lanes in list order; false where it stopped after
    // the first.
    template <typename Run>
    bool stagesTwice (int n, float lfo2, float vibrato2, bool stopIfSilent, float* out1, float* out2) noexcept;
    friend void SimdLevel::voiceStagesAvx2 (VoiceBank& bank, float* out) noexcept;
    friend bool SimdLevel::voiceStagesTwiceAvx2 (VoiceBank& bank, float lfo2, float vibrato2, bool stopIfSilent,
                                                 float* out1, float* out2) noexcept;
    // The stages for every other count of lanes, kept out of render's frame.
    template <bool gainsFirst>
    [[gnu::noinline]] void stagesByEntries (int n, float* out) noexcept;
    // The filters' inputs and gains from the stages' own lanes, where the filter types are mixed.
    void feedMixedFilters() noexcept;
    void outputMixedFilters (float* out) const noexcept;
    // Where the stages write the filters' inputs and gains, for the held filter types.
    void pointFilters() noexcept;
    void writeResonance (const VoiceControls& controls) noexcept;
    // render's work before the stages; false where the voices are not in lanes (nothing rendered).
    bool enterLanes (float lfo, float vibrato, const VoiceControls& controls, const int* sounding, int n) noexcept;
    uint32_t renderOutsideLanes (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept;
    // The stages of one sample (gainsFirst as stages takes it) for the n listed voices and the idle
    // lanes, lane k's output to out[i] where the list has its voice at i.
    template <bool gainsFirst = false>
    void runStages (int n, float* out) noexcept;
    // The lanes' outputs (lane k at k) into the list's order, for its n voices.
    void listOutputs (const float* lanes, int n, float* out) const noexcept;
    // Eight lanes with one filter type: all stages in one call into the AVX2 code.
    bool eightInOneCall (int n) const noexcept
    {
        return n == 8 && (fourPoles.count == 0 || twoPoleCount == 0) && SimdLevel::avx2();
    }

    bool holds (const int* sounding, int n) const noexcept;
    // silentAmongRendered's answer while the lanes hold the n voices listed.
    uint32_t silentListed (int n) const noexcept;
    // False (holding nothing) where the voices' wave switches differ.
    bool hold (const int* sounding, int n) noexcept;
    // As hold, keeping the voices still held in their lanes: only the voices that left or came
    // move. Falls back to letting go of all and holding anew where the filter types are mixed or
    // a new voice does not fit the lanes' waves or filter type.
    bool holdChanged (const int* sounding, int n) noexcept;
    void takeLane (int k, int voice) noexcept;
    // Lanes [heldCount, laneCount): idle copies of a held voice that fill the last pack, so that a
    // chord short of a whole pack costs what the whole pack does, never more. Their outputs and
    // silence are never read, and they hold no voice (held -1): nothing of them goes back.
    void padLanes() noexcept;
    void giveLane (int k, uint32_t cutVoices) noexcept;
    // The filter lane of lane k, while all held voices have one filter type (filter lane k is k).
    void takeFilterLane (int k) noexcept;
    void giveFilterLane (int k) noexcept;
    // Lane k's filter (a copy of filter) into filter lane filterLane of its type.
    void takeFilter (const FilterSection& filter, int k, int filterLane, bool fourPole) noexcept;
    void listSounding (const int* sounding, int n) noexcept;
    void renderOneByOne (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept;

    VornVoice* voices;
    MtsLink& link;

    // The voices the lanes hold, in lane order; glide and shape lane k is held[k], -1 for a lane
    // whose voice was settled alone (filled or closed at the next render).
    int held[maxVoices];
    int heldCount = 0;
    int laneCount = 0; // heldCount and the idle lanes after them
    int laneOf[maxVoices]; // voice -> lane, -1 where not held
    // The sounding list the lanes were last matched to (listedCount -1: none), with the lane of
    // each of its voices; inOrder where lane k is listed[k] for all.
    int listed[maxVoices];
    int laneAt[maxVoices];
    int listedCount = -1;
    bool inOrder = true;
    alignas (32) float laneOut[maxVoices];
    alignas (32) float laneOut2[maxVoices];
    // The held notes change only through note methods, which let go first; a tuning master may
    // retune them every sample.
    bool notesStale = true;
    std::atomic<bool> edited { false };
    std::atomic<uint32_t> cut { 0 };

    int fourPoleVoice[maxVoices]; // lane of each filter type -> k
    int twoPoleVoice[maxVoices];
    int twoPoleCount = 0;
    // A held voice's slot s of its amp, filter envelope and LFO rings is modulation lane slot
    // s - offset (the three are always fed together).
    int ringOffset[maxVoices];
    // The resonance the filter lanes hold; stale after the lanes changed.
    float feedbackHeld = 0.0f, dampingHeld = 0.0f;
    bool resonanceStale = true;
    // The held filters' outputs, lane k's at k; null where the filter types are mixed.
    const float* filterOutput = nullptr;
    EnvelopeLanes ampEnvelopes;
    EnvelopeLanes filterEnvelopes;
    VoiceLanes::ModulationLanes modulationLanes;
    VoiceLanes::CutoffLanes cutoffLanes;
    OscillatorLanes oscillatorLanes;
    VoiceLanes::ShapeLanes shapeLanes;
    VoiceLanes::TwoPoleLanes twoPoleLanes;
    FourPoleBatch fourPoles;
    // The idle lanes' own envelopes, copied from their voice's: a stage end writes its envelope.
    AdsrEnvelope idleAmp[maxVoices], idleFilter[maxVoices];
};
