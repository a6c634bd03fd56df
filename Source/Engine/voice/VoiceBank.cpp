/*
 * Renders the sounding voices side by side in lanes. hold copies each voice's state into
 * structure-of-arrays lanes: modulation, delay rings, oscillators, envelopes and filters. The
 * stages then step all lanes at once for each sample, and settle copies the state back into the
 * voices. render and renderTwice go through enterLanes. It keeps the held lanes while the sounding
 * list is unchanged, moves single lanes through holdChanged when the list changes, and falls back
 * to rendering voice by voice when fewer than two voices sound or their waves differ. A cut or
 * edit flagged on another thread forces a settle first.
 */
#include "Engine/voice/VoiceBank.h"

#include "Engine/SameBits.h"

#include "Engine/simd/BatchMath.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/voice/VoiceBankStages.h"

#include <algorithm>
#include <cmath>

namespace
{
using Ring = float[VoiceLanes::ModulationLanes::ringSize][VoiceLanes::maxLanes];
// Ring indices wrap by masking, so ringSize must be a power of two, like DelayRing's 64 slots.
constexpr int ringMask = VoiceLanes::ModulationLanes::ringSize - 1;

// Lane slot s gets the voice's slot s + offset. With offset 3, lane slot 0 holds buffer[3]. All
// lanes can then share one ring index, m.ringIndex.
void takeRing (Ring& lanes, int k, const DelayRing<float>& ring, int offset) noexcept
{
    for (int s = 0; s <= ringMask; ++s)
        lanes[s][k] = ring.buffer[(s + offset) & ringMask];
}

// This is the inverse rotation of takeRing. The voice's index becomes the shared index plus its
// offset: with a shared index of 10 and offset 3, the voice's ring resumes at 13.
void giveRing (const Ring& lanes, int k, DelayRing<float>& ring, int offset, int laneIndex) noexcept
{
    for (int s = 0; s <= ringMask; ++s)
        ring.buffer[(s + offset) & ringMask] = lanes[s][k];
    ring.index = (laneIndex + offset) & ringMask;
}

// The stages over any count of lanes: whole packs of eight through the wide entries where the
// processor has them, whole baseline packs, then the last lanes one at a time, so no lane is ever
// made up.
struct AnyLanes
{
    // Whole baseline packs run first, then single lanes, so no pack ever reads past lane n.
    template <typename Stage, typename Lanes>
    static void rest (const Stage& stage, Lanes& lanes, int i, int n) noexcept
    {
        for (; i + BaselinePack::width <= n; i += BaselinePack::width)
            stage.template pack<BaselinePack> (lanes, i);
        for (; i < n; ++i)
            stage.template pack<ScalarPack> (lanes, i);
    }
    // With AVX2 and n = 13, the wide entry gets the first 8 lanes, and lanes 8 to 12 go through
    // rest. Below 8 lanes the wide entry is never called.
    template <typename Stage, typename Lanes>
    static void run (const Stage& stage, Lanes& lanes, int n, void (*wide) (Lanes&, int) noexcept) noexcept
    {
        int i = 0;
        if (SimdLevel::avx2() && n >= 8)
        {
            i = n / 8 * 8;
            wide (lanes, i);
        }
        rest (stage, lanes, i, n);
    }

    static void run (VoiceStages::EnvelopeStep s, EnvelopeLanes& l, int n) noexcept { run (s, l, n, SimdLevel::envelopeAvx2); }
    static void run (const VoiceStages::Modulation& s, VoiceLanes::ModulationLanes& l, int n) noexcept
    {
        run (s, l, n, SimdLevel::modulationAvx2);
    }
    static void run (VoiceStages::OscillatorDraw s, OscillatorLanes& l, int n) noexcept { run (s, l, n, SimdLevel::oscDrawAvx2); }
    static void run (VoiceStages::OscillatorArguments s, OscillatorLanes& l, int n) noexcept
    {
        run (s, l, n, SimdLevel::oscArgumentsAvx2);
    }
    static void run (const VoiceStages::Oscillators& s, OscillatorLanes& l, int n) noexcept
    {
        run (s, l, n, SimdLevel::oscillatorsAvx2);
    }
    static void run (VoiceStages::ShapeInput s, VoiceLanes::ShapeLanes& l, int n) noexcept
    {
        run (s, l, n, SimdLevel::shapeInputAvx2);
    }
    static void run (VoiceStages::CutoffWarp s, VoiceLanes::CutoffLanes& l, int n) noexcept
    {
        run (s, l, n, SimdLevel::cutoffWarpAvx2);
    }
    static void run (VoiceStages::TwoPole s, VoiceLanes::TwoPoleLanes& l, int n) noexcept { run (s, l, n, SimdLevel::twoPoleAvx2); }
    // The output stage has no wide entry and always runs pack by pack.
    static void run (const VoiceStages::Output& s, VoiceLanes::ModulationLanes& l, int n) noexcept { rest (s, l, 0, n); }
    static void tan (float* v, int n) noexcept { BatchMath::tan (v, n); }
};

// Sixteen lanes or more, a multiple of 8, where the processor has AVX-512: each stage straight
// into its sixteen-lane function. Measured faster than all stages compiled into one function.
struct SixteenLaneEntries
{
    // Each entry takes the whole lane count n. The caller ensures that n is at least 16 and a
    // multiple of 8.
    static void run (VoiceStages::EnvelopeStep, EnvelopeLanes& l, int n) noexcept { SimdLevel::envelopeAvx512 (l, n); }
    static void run (const VoiceStages::Modulation&, VoiceLanes::ModulationLanes& l, int n) noexcept
    {
        SimdLevel::modulationAvx512 (l, n);
    }
    static void run (VoiceStages::OscillatorDraw, OscillatorLanes& l, int n) noexcept { SimdLevel::oscDrawAvx512 (l, n); }
    static void run (VoiceStages::OscillatorArguments, OscillatorLanes& l, int n) noexcept
    {
        SimdLevel::oscArgumentsAvx512 (l, n);
    }
    static void run (const VoiceStages::Oscillators&, OscillatorLanes& l, int n) noexcept
    {
        SimdLevel::oscillatorsAvx512 (l, n);
    }
    static void run (VoiceStages::ShapeInput, VoiceLanes::ShapeLanes& l, int n) noexcept { SimdLevel::shapeInputAvx512 (l, n); }
    static void run (VoiceStages::CutoffWarp, VoiceLanes::CutoffLanes& l, int n) noexcept { SimdLevel::cutoffWarpAvx512 (l, n); }
    static void run (VoiceStages::TwoPole, VoiceLanes::TwoPoleLanes& l, int n) noexcept { SimdLevel::twoPoleAvx512 (l, n); }
    static void run (const VoiceStages::Output& s, VoiceLanes::ModulationLanes& l, int n) noexcept
    {
        AnyLanes::rest (s, l, 0, n);
    }
    static void tan (float* v, int n) noexcept { SimdLevel::tanAvx2 (v, n); } // sixteen at a time, then eight
};
} // namespace

// The envelopes' outputs and the oscillator, cutoff and shape inputs point into the modulation
// lanes' arrays, so one stage's results are the next stage's inputs with no copying. A laneOf of
// -1 means the voice holds no lane.
VoiceBank::VoiceBank (VornVoice* pool, MtsLink& tuning) noexcept : voices (pool), link (tuning)
{
    std::fill (laneOf, laneOf + maxVoices, -1);
    auto& m = modulationLanes;
    filterEnvelopes.out = m.fenv;
    ampEnvelopes.out = m.amp;
    auto& o = oscillatorLanes;
    o.glideNote = m.glideNote;
    o.osc1PitchMod = m.osc1PitchMod;
    o.osc2PitchMod = m.osc2PitchMod;
    o.pw1Mod = m.pw1Mod;
    o.pw2Mod = m.pw2Mod;
    cutoffLanes.cutoffExp = m.cutoffArgument;
    cutoffLanes.jitter = m.cutoffJitter;
    shapeLanes.mix = o.mix;
}

// This fails whenever listedCount is -1, which settle and a single-voice settle set. That forces
// the next render to re-hold the lanes.
inline bool VoiceBank::holds (const int* sounding, int n) const noexcept
{
    if (n != listedCount)
        return false;
    // Asked every sample, mostly of the same list: whole, without a library call.
    int differ = 0;
    int i = 0;
#if defined(__SSE2__)
    const auto pack = [] (const int* p) noexcept { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); };
    __m128i packs = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
        packs = _mm_or_si128 (packs, _mm_or_si128 (_mm_xor_si128 (pack (sounding + i), pack (listed + i)),
                                                   _mm_xor_si128 (pack (sounding + i + 4), pack (listed + i + 4))));
    // The compare is all ones (0xffff) only when every OR-ed difference is zero, so the XOR leaves
    // 0 exactly when the packed part matches.
    differ = _mm_movemask_epi8 (_mm_cmpeq_epi32 (packs, _mm_setzero_si128())) ^ 0xffff;
#endif
    for (; i < n; ++i)
        differ |= sounding[i] ^ listed[i];
    return differ == 0;
}

void VoiceBank::listSounding (const int* sounding, int n) noexcept
{
    // laneAt maps a list position to its lane. With sounding {5, 2}, laneOf[5] = 1 and laneOf[2] =
    // 0, laneAt is {1, 0} and inOrder is false.
    listedCount = n;
    inOrder = true;
    for (int i = 0; i < n; ++i)
    {
        listed[i] = sounding[i];
        laneAt[i] = laneOf[sounding[i]];
        inOrder = inOrder && laneAt[i] == i;
    }
}

// This copies a lane's running state back into its voice. It reads held[k], so the caller must
// call it before clearing that entry.
void VoiceBank::giveLane (int k, uint32_t cutVoices) noexcept
{
    auto& m = modulationLanes;
    auto& voice = voices[held[k]];
    voice.glideState = m.glideState[k];
    voice.dcBlockerState = shapeLanes.dcBlockerState[k];
    voice.brightnessState = shapeLanes.brightnessState[k];
    // The voice's generator resumes from the lane's seed, so its random sequence carries on where
    // the lane left it.
    voice.voiceRng.setSeed (m.seed[k]);
    oscillatorLanes.give (k, voice.oscillators);

    // The rings' slots go back where the voice's own feeds would have left them (the three move
    // together); a cut voice's envelope rings are cleared again.
    giveRing (m.lfoRing, k, voice.lfoDelay, ringOffset[k], m.ringIndex);
    giveRing (m.fenvRing, k, voice.filterEnvDelay, ringOffset[k], m.ringIndex);
    giveRing (m.ampRing, k, voice.ampEnvDelay, ringOffset[k], m.ringIndex);
    if ((cutVoices & (1u << held[k])) != 0)
    {
        voice.filterEnvDelay.clear();
        voice.ampEnvDelay.clear();
        return; // its envelopes were silenced
    }
    ampEnvelopes.give (k);
    filterEnvelopes.give (k);
}

void VoiceBank::settle() noexcept
{
    // The flag is read without a write while it is zero, and swapped to zero only when set. Bit v
    // marks voice v. The acquire ordering makes writes made before the flag was set visible here.
    const uint32_t cutVoices = cut.load (std::memory_order_relaxed) != 0 ? cut.exchange (0, std::memory_order_acquire) : 0;
    if (heldCount == 0)
        return;
    for (int k = 0; k < heldCount; ++k)
        if (held[k] >= 0)
            giveLane (k, cutVoices);
    // Padded lanes have held set to -1, so their filters are never given back.
    for (int lane = 0; lane < fourPoles.count; ++lane)
        if (const int i = held[fourPoleVoice[lane]]; i >= 0)
            fourPoles.release (lane, voices[i].filter);
    for (int lane = 0; lane < twoPoleCount; ++lane)
    {
        if (const int i = held[twoPoleVoice[lane]]; i >= 0)
        {
            voices[i].filter.s1 = twoPoleLanes.s1[lane];
            voices[i].filter.s2 = twoPoleLanes.s2[lane];
        }
    }
    for (int k = 0; k < heldCount; ++k)
        if (held[k] >= 0)
            laneOf[held[k]] = -1;
    heldCount = 0;
    fourPoles.count = 0;
    twoPoleCount = 0;
    // With listedCount at -1, the next holds fails and the lanes are taken again.
    listedCount = -1;
}

void VoiceBank::settle (const VornVoice& voice) noexcept
{
    const int k = laneOf[&voice - voices];
    if (k < 0)
        return;
    // giveFilterLane treats lane k as filter lane k, which holds only with one filter type. A
    // pending cut needs the full pass to clear the envelope rings.
    if (cut.load (std::memory_order_relaxed) != 0 || (fourPoles.count != 0 && twoPoleCount != 0))
    {
        settle();
        return;
    }
    giveLane (k, 0);
    giveFilterLane (k);
    laneOf[held[k]] = -1;
    // The empty lane stays a gap. Since listedCount is -1, the next render goes through
    // holdChanged, which fills or trims it.
    held[k] = -1;
    listedCount = -1;
}

inline uint32_t VoiceBank::silentListed (int n) const noexcept
{
    // Only the bits of the first n lanes count. The guard avoids a shift by 32 or more.
    const uint32_t silent = ampEnvelopes.silent & (n >= maxVoices ? ~0u : (1u << n) - 1);
    if (inOrder || silent == 0)
        return silent;
    uint32_t listedSilent = 0;
    // This moves each lane's silent bit to the voice's list position. With laneAt {1, 0}, a silent
    // lane 1 sets list bit 0.
    for (int i = 0; i < n; ++i)
        listedSilent |= ((silent >> laneAt[i]) & 1u) << i;
    return listedSilent;
}

uint32_t VoiceBank::silentAmongRendered (const int* rendered, int n) const noexcept
{
    // A voice cut on another thread was silenced in the voice only.
    if (! cutWaiting() && holds (rendered, n))
        return silentListed (n);
    uint32_t silent = 0;
    for (int k = 0; k < n; ++k)
        silent |= voices[rendered[k]].ampEnv.state == EnvelopeState::Silent ? 1u << k : 0u;
    return silent;
}

// Flags are stored as -1 or 0 so the stages can use them as select masks.
void VoiceBank::takeLane (int k, int i) noexcept
{
    auto& m = modulationLanes;
    auto& voice = voices[i];

    m.glideDeviation[k] = voice.glideDeviation;
    m.portamentoDetune[k] = voice.portamentoDetune;
    m.portamento[k] = voice.portamento;
    m.sampleRateInv[k] = voice.sampleRateInv;
    m.glideState[k] = voice.glideState;

    m.lfoAmt1[k] = voice.lfoAmt1;
    m.lfoAmt2[k] = voice.lfoAmt2;
    m.cutoffDeviation[k] = voice.cutoffDeviation;
    m.filterDetune[k] = voice.filterDetune;
    m.filterEnvAmount[k] = voice.filterEnvAmount;
    m.filterKeyFollow[k] = voice.filterKeyFollow;
    m.pwEnv[k] = voice.pwEnv;
    m.pwOfs[k] = voice.pwOfs;
    m.pitchWheelAmount[k] = voice.pitchWheelAmount;
    m.envPitch[k] = voice.envPitch;
    m.invertFenv[k] = voice.invertFenv ? -1 : 0;
    m.lfoFilter[k] = voice.lfoFilter ? -1 : 0;
    m.lfoPw1[k] = voice.lfoPw1 ? -1 : 0;
    m.lfoPw2[k] = voice.lfoPw2 ? -1 : 0;
    m.pwEnvBoth[k] = voice.pwEnvBoth ? -1 : 0;
    m.pitchWheelOsc2Only[k] = voice.pitchWheelOsc2Only ? -1 : 0;
    m.lfoOsc1[k] = voice.lfoOsc1 ? -1 : 0;
    m.lfoOsc2[k] = voice.lfoOsc2 ? -1 : 0;
    m.pitchModBoth[k] = voice.pitchModBoth ? -1 : 0;
    m.seed[k] = voice.voiceRng.getSeed();
    VoiceLanes::holdModulation (m, k);

    // The offset is the voice's ring index minus the shared one. With a voice index of 20 and a
    // shared index of 5, the offset is 15. The three rings use it together, because the voice
    // feeds them in step.
    const int offset = (voice.lfoDelay.index - m.ringIndex) & ringMask;
    ringOffset[k] = offset;
    takeRing (m.lfoRing, k, voice.lfoDelay, offset);
    takeRing (m.fenvRing, k, voice.filterEnvDelay, offset);
    takeRing (m.ampRing, k, voice.ampEnvDelay, offset);

    oscillatorLanes.take (k, voice.oscillators);
    ampEnvelopes.take (k, voice.ampEnv, voice.velocityFactor (voice.ampVelocityAmount));
    filterEnvelopes.take (k, voice.filterEnv, voice.velocityFactor (voice.filterVelocityAmount));
    // The cutoff is limited to 120 Hz below half the filter's sample rate.
    cutoffLanes.limit[k] = voice.filter.sampleRate * 0.5f - 120.0f;
    cutoffLanes.sampleRateInv[k] = voice.filter.sampleRateInv;
    cutoffLanes.selfOscPush[k] = voice.selfOscPush ? -1 : 0;

    shapeLanes.levelDeviation[k] = voice.levelDeviation;
    shapeLanes.levelDetune[k] = voice.levelDetune;
    shapeLanes.sampleRateInv[k] = voice.sampleRateInv;
    shapeLanes.dcBlockerState[k] = voice.dcBlockerState;
    shapeLanes.brightnessCoef[k] = voice.brightnessCoef;
    shapeLanes.brightnessState[k] = voice.brightnessState;
}

void VoiceBank::takeFilterLane (int k) noexcept
{
    // The filter lane is the voice lane, which is valid only while one filter type is held. A
    // twoPoleCount of zero means the lanes are four-pole.
    takeFilter (voices[held[k]].filter, k, k, twoPoleCount == 0);
}

void VoiceBank::takeFilter (const FilterSection& f, int k, int filterLane, bool fourPole) noexcept
{
    if (fourPole)
    {
        fourPoleVoice[filterLane] = k;
        fourPoles.hold (filterLane, f);
        return;
    }
    twoPoleVoice[filterLane] = k;
    twoPoleLanes.s1[filterLane] = f.s1;
    twoPoleLanes.s2[filterLane] = f.s2;
    twoPoleLanes.multimode[filterLane] = f.multimode;
    twoPoleLanes.selfOscPush[filterLane] = f.filterSelfOscPush ? 1 : 0;
    twoPoleLanes.bandpassBlend[filterLane] = f.bandpassBlend ? 1 : 0;
}

void VoiceBank::giveFilterLane (int k) noexcept
{
    auto& f = voices[held[k]].filter;
    if (twoPoleCount == 0)
    {
        fourPoles.release (k, f);
        return;
    }
    f.s1 = twoPoleLanes.s1[k];
    f.s2 = twoPoleLanes.s2[k];
}

bool VoiceBank::hold (const int* sounding, int n) noexcept
{
    // The lanes play one set of waves.
    oscillatorLanes.setWaves (voices[sounding[0]].oscillators);
    for (int k = 1; k < n; ++k)
        if (! oscillatorLanes.sameWaves (voices[sounding[k]].oscillators))
            return false;

    fourPoles.count = 0;
    twoPoleCount = 0;
    for (int k = 0; k < n; ++k)
    {
        held[k] = sounding[k];
        laneOf[sounding[k]] = k;
        takeLane (k, sounding[k]);

        // Each filter type side by side.
        const bool fourPole = voices[sounding[k]].fourPole;
        // Each type counts its own filter lanes. The types 4, 2, 4 get filter lanes 0, 0, 1, while
        // fourPoleVoice and twoPoleVoice map back to the voice lanes.
        takeFilter (voices[sounding[k]].filter, k, fourPole ? fourPoles.count++ : twoPoleCount++, fourPole);
    }
    heldCount = n;
    padLanes();
    VoiceLanes::holdShape (shapeLanes, laneCount);
    notesStale = true;
    pointFilters();
    listSounding (sounding, n);
    return true;
}

// Held {3, 7, 9} with sounding {3, 9, 4}: 7 gives up lane 1, 4 takes it, and no lane moves.
// Sounding {3} frees lanes 1 and 2, and the trim below lowers heldCount to 1.
bool VoiceBank::holdChanged (const int* sounding, int n) noexcept
{
    // With one filter type, filter lane k is lane k, and a lane's voice can change alone.
    if (heldCount == 0 || (fourPoles.count != 0 && twoPoleCount != 0))
    {
        settle();
        return hold (sounding, n);
    }
    const bool fourPole = twoPoleCount == 0;
    uint32_t wanted = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto& voice = voices[sounding[i]];
        wanted |= 1u << sounding[i];
        // A newcomer of the other filter type or with different waves cannot share the lanes, so
        // everything is taken again.
        if (laneOf[sounding[i]] < 0
            && (voice.fourPole != fourPole || ! oscillatorLanes.sameWaves (voice.oscillators)))
        {
            settle();
            return hold (sounding, n);
        }
    }

    for (int k = 0; k < heldCount; ++k)
    {
        if (held[k] >= 0 && (wanted & (1u << held[k])) == 0)
        {
            giveLane (k, 0);
            giveFilterLane (k);
            laneOf[held[k]] = -1;
            held[k] = -1;
        }
    }

    // The voices that came take the free lanes first, so that fewer lanes move below.
    int free = 0;
    for (int i = 0; i < n; ++i)
    {
        const int v = sounding[i];
        if (laneOf[v] >= 0)
            continue;
        while (free < heldCount && held[free] >= 0)
            ++free;
        // With no gap left, the newcomer extends the held range by one lane.
        if (free == heldCount)
            ++heldCount;
        held[free] = v;
        laneOf[v] = free;
        takeLane (free, v);
        takeFilterLane (free);
    }

    // The last lanes fill the gaps the voices that left made.
    for (int k = 0; k < heldCount; ++k)
    {
        // Empty lanes at the end are dropped first, so only a voice that still sounds is moved
        // into a gap.
        while (heldCount > k && held[heldCount - 1] < 0)
            --heldCount;
        if (k == heldCount || held[k] >= 0)
            continue;
        const int last = heldCount - 1;
        const int v = held[last];
        // The moved voice passes through its own state: give from the last lane, then take into
        // lane k.
        giveLane (last, 0);
        giveFilterLane (last);
        held[k] = v;
        laneOf[v] = k;
        takeLane (k, v);
        takeFilterLane (k);
        --heldCount;
    }

    (fourPole ? fourPoles.count : twoPoleCount) = heldCount;
    padLanes();
    VoiceLanes::holdShape (shapeLanes, laneCount);
    notesStale = true;
    pointFilters();
    listSounding (sounding, n);
    return true;
}

// With four-pole filters only and 5 voices under AVX2, there are 8 lanes; with 9 voices there are
// 9, because 9 % 8 == 1; with 3 voices there are 4. The counts include the padded lanes, so the
// filter stages step them too.
void VoiceBank::padLanes() noexcept
{
    laneCount = heldCount;
    const bool fourPolesOnly = twoPoleCount == 0, twoPolesOnly = fourPoles.count == 0;
    if (heldCount == 0 || ! (fourPolesOnly || twoPolesOnly))
        return; // mixed filter types: their lanes are apart anyway
    // Whole packs: up to four voices in a baseline pack, more in packs of eight where the
    // processor has them, but one voice past whole packs of eight alone (measured: a single lane
    // costs less than a pack, four lanes about what eight do).
    const bool eights = heldCount > 4 && SimdLevel::avx2();
    const int width = eights ? 8 : 4;
    if (eights && heldCount % width == 1)
        return;
    laneCount = (heldCount + width - 1) / width * width;
    const int from = held[0];
    const auto& voice = voices[from];
    for (int k = heldCount; k < laneCount; ++k)
    {
        held[k] = -1;
        // Padded lanes copy the first voice. Their envelopes step in idleAmp and idleFilter, so
        // the real voice's envelopes are never touched. held is -1 there, so settle never gives
        // them back.
        takeLane (k, from);
        idleAmp[k] = voice.ampEnv;
        idleFilter[k] = voice.filterEnv;
        ampEnvelopes.take (k, idleAmp[k], voice.velocityFactor (voice.ampVelocityAmount));
        filterEnvelopes.take (k, idleFilter[k], voice.velocityFactor (voice.filterVelocityAmount));
        // enterLanes writes notes only for the first n lanes, so padded lanes get theirs here.
        modulationLanes.note[k] = static_cast<float> (link.tunedNote (voice.noteNumber) - 81.0);
        takeFilter (voice.filter, k, k, fourPolesOnly);
    }
    (fourPolesOnly ? fourPoles.count : twoPoleCount) = laneCount;
}

void VoiceBank::renderOneByOne (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        auto& voice = voices[sounding[k]];
        voice.lfoIn = lfo;
        voice.vibratoIn = vibrato;
        out[k] = voice.ProcessSample (link.tunedNote (voice.noteNumber));
    }
}

// resonanceStale makes enterLanes rewrite feedback and damping into the filter lanes that were
// just formed.
void VoiceBank::pointFilters() noexcept
{
    // With one filter type for all (the usual case) lane k is voice k: the stages write the
    // filters' inputs in place.
    const bool fourPolesOnly = twoPoleCount == 0, twoPolesOnly = fourPoles.count == 0;
    // With mixed types the stages write to their own arrays, and feedMixedFilters gathers those
    // into each type's filter lanes.
    cutoffLanes.warp = fourPolesOnly ? fourPoles.gains() : twoPolesOnly ? twoPoleLanes.gain : cutoffLanes.ownWarp;
    shapeLanes.input = fourPolesOnly ? fourPoles.inputs() : twoPolesOnly ? twoPoleLanes.input : shapeLanes.ownInput;
    filterOutput = fourPolesOnly ? fourPoles.outputs() : twoPolesOnly ? twoPoleLanes.output : nullptr;
    resonanceStale = true;
}

// It moves only while a resonance is being turned.
void VoiceBank::writeResonance (const VoiceControls& controls) noexcept
{
    feedbackHeld = controls.feedback4Pole;
    dampingHeld = controls.damping2Pole;
    resonanceStale = false;
    // Every held filter lane of a type gets the same value. The held copies let enterLanes skip
    // this while the controls do not change.
    std::fill (fourPoles.feedbacks(), fourPoles.feedbacks() + fourPoles.count, feedbackHeld);
    std::fill (twoPoleLanes.damping, twoPoleLanes.damping + twoPoleCount, dampingHeld);
}

// Mixed filter types only: this gathers each voice lane's filter input and gain into that type's
// filter lane.
void VoiceBank::feedMixedFilters() noexcept
{
    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        fourPoles.inputs()[lane] = shapeLanes.input[k];
        fourPoles.gains()[lane] = cutoffLanes.warp[k];
    }
    for (int lane = 0; lane < twoPoleCount; ++lane)
    {
        const int k = twoPoleVoice[lane];
        twoPoleLanes.input[lane] = shapeLanes.input[k];
        twoPoleLanes.gain[lane] = cutoffLanes.warp[k];
    }
}

// Mixed filter types only: this scatters each filter lane's output back to its voice lane, times
// that lane's gain.
void VoiceBank::outputMixedFilters (float* out) const noexcept
{
    const auto& m = modulationLanes;
    for (int lane = 0; lane < fourPoles.count; ++lane)
    {
        const int k = fourPoleVoice[lane];
        out[k] = m.gain[k] * fourPoles.output (lane);
    }
    for (int lane = 0; lane < twoPoleCount; ++lane)
    {
        const int k = twoPoleVoice[lane];
        out[k] = m.gain[k] * twoPoleLanes.output[lane];
    }
}

template <bool gainsFirst>
void VoiceBank::stagesByEntries (int n, float* out) noexcept
{
    const bool oneFilterType = fourPoles.count == 0 || twoPoleCount == 0;
    // The sixteen-lane entries write the filters' inputs in place, which needs one filter type as
    // set up by pointFilters.
    if (n >= 16 && n % 8 == 0 && oneFilterType && SimdLevel::avx512())
        stages<SixteenLaneEntries> (n, out); // gains last: measured the faster there, even for two samples
    else
        stages<AnyLanes, gainsFirst> (n, out);
}

inline bool VoiceBank::enterLanes (float lfo, float vibrato, const VoiceControls& controls, const int* sounding,
                                   int n) noexcept
{
    // The flag is read before it is swapped, so an unedited call makes no atomic write.
    if (cut.load (std::memory_order_relaxed) != 0
        || (edited.load (std::memory_order_relaxed) && edited.exchange (false, std::memory_order_acquire)))
        settle();

    // One voice alone is faster on its own stages than in a pack of idle lanes.
    bool inLanes = n >= 2 && holds (sounding, n);
    if (n >= 2 && ! inLanes)
        inLanes = holdChanged (sounding, n);
    if (! inLanes)
        return false;

    // The LFO and vibrato reach the lanes directly, not through the voices' lfoIn and vibratoIn.
    auto& m = modulationLanes;
    m.lfo = lfo;
    m.vibrato = vibrato;
    m.cutoff = controls.cutoff;
    m.pitchBend = controls.pitchBend;
    const bool retuned = link.noMaster == 0 && link.client != nullptr;
    // While a master is connected, the notes are read on every call, since its answers can change.
    // Otherwise they are read once after each hold, when notesStale is set.
    if (retuned || notesStale)
    {
        for (int k = 0; k < n; ++k)
            m.note[k] = static_cast<float> (link.tunedNote (voices[held[k]].noteNumber) - 81.0);
        notesStale = retuned;
    }
    if (resonanceStale || ! sameBits (controls.feedback4Pole, feedbackHeld)
        || ! sameBits (controls.damping2Pole, dampingHeld))
        writeResonance (controls);
    return true;
}

// One voice alone (or voices playing different waves): one after the other, on the voices' own
// states.
uint32_t VoiceBank::renderOutsideLanes (float lfo, float vibrato, const int* sounding, int n, float* out) noexcept
{
    // Settling first lets each voice render from the state the lanes last left, and releases the
    // lanes it held.
    settle();
    renderOneByOne (lfo, vibrato, sounding, n, out);
    uint32_t silent = 0;
    for (int k = 0; k < n; ++k)
        silent |= voices[sounding[k]].ampEnv.state == EnvelopeState::Silent ? 1u << k : 0u;
    return silent;
}

inline void VoiceBank::listOutputs (const float* lanes, int n, float* out) const noexcept
{
    // Padded lanes and lanes past the list are skipped.
    for (int i = 0; i < n; ++i)
        out[i] = lanes[inOrder ? i : laneAt[i]];
}

template <bool gainsFirst>
inline void VoiceBank::runStages (int n, float* out) noexcept
{
    // Lane k goes out where its voice is in the sounding list; idle lanes nowhere.
    const bool direct = inOrder && laneCount == n;
    float* const laneOutput = direct ? out : laneOut;
    // When eightInOneCall accepts the lane count, one AVX2 call runs every stage. Otherwise each
    // stage runs through its own entries.
    if (eightInOneCall (laneCount))
        SimdLevel::voiceStagesAvx2 (*this, laneOutput);
    else
        stagesByEntries<gainsFirst> (laneCount, laneOutput);
    if (! direct)
        listOutputs (laneOut, n, out);
}

uint32_t VoiceBank::render (float lfo, float vibrato, const VoiceControls& controls, const int* sounding, int n,
                            float* out) noexcept
{
    if (! enterLanes (lfo, vibrato, controls, sounding, n))
        return renderOutsideLanes (lfo, vibrato, sounding, n, out);
    runStages (n, out);
    return silentListed (n);
}

// This renders two output samples in one pass. The return value tells whether the second was made.
// With stopIfSilent, it stops after the first sample when any listed voice has fallen silent.
// silent then holds that first sample's mask.
bool VoiceBank::renderTwice (float lfo1, float vibrato1, float lfo2, float vibrato2, const VoiceControls& controls,
                             const int* sounding, int n, bool stopIfSilent, float* out1, float* out2,
                             uint32_t& silent) noexcept
{
    if (! enterLanes (lfo1, vibrato1, controls, sounding, n))
    {
        silent = renderOutsideLanes (lfo1, vibrato1, sounding, n, out1);
        return false;
    }
    // The notes stay: the tuning link answers once per output sample (MtsLink::newSample).
    if (eightInOneCall (laneCount))
    {
        const bool direct = inOrder && laneCount == n;
        // The first sample's notes, cutoff and bend stay for the second; only the LFO and vibrato
        // change.
        const bool both = SimdLevel::voiceStagesTwiceAvx2 (*this, lfo2, vibrato2, stopIfSilent,
                                                           direct ? out1 : laneOut, direct ? out2 : laneOut2);
        silent = silentListed (n);
        if (! direct)
        {
            listOutputs (laneOut, n, out1);
            if (both)
                listOutputs (laneOut2, n, out2);
        }
        return both;
    }
    runStages<true> (n, out1);
    silent = silentListed (n);
    // A non-zero mask means at least one voice fell silent, and the caller handles the second
    // sample.
    if (stopIfSilent && silent != 0)
        return false;
    // Only the LFO and vibrato change between the two samples.
    modulationLanes.lfo = lfo2;
    modulationLanes.vibrato = vibrato2;
    runStages<true> (n, out2);
    silent = silentListed (n);
    return true;
}
