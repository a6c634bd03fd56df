#pragma once

#include "Engine/oscillators/OscillatorSection.h"

#include <cstdint>

// The oscillator sections of the held voices side by side, one lane per voice: what
// OscillatorSection::osc1ExpArgument, osc2ExpArgument and processSample do for one voice. The
// waves and their delays run in lanes; the rare samples with a wave event (a wrap, a pulse edge,
// a triangle corner, a sync reset) go through events1 / events2 one lane at a time. The wave
// switches are the same for every held voice.
struct OscillatorLanes
{
    static constexpr int maxLanes = 32;
    static constexpr int delay = OscillatorSection::oscDelay;

    // Every ring of every lane, lane-major, on one count: the section's four delays and the
    // waves' naive delays side by side in 16 slots, the waves' corrections in 32 (slot count % size
    // is written this sample; the next one holds the oldest value and the correction due). A
    // lane's slot s is its section's slot s + offset, so taking and giving back keeps each
    // section's own layouts and counts.
    enum Wave
    {
        pulseWave1,
        sawWave1,
        triWave1,
        pulseWave2,
        sawWave2,
        triWave2,
        waveCount
    };
    static constexpr unsigned delaySize = OscillatorSection::Delays::size;
    static constexpr unsigned residualSize = ResidualInsertion::taps;
    static_assert (delaySize == ResidualInsertion::Rings::naiveSize);

    struct DelaySlot
    {
        alignas (64) float osc1Output[maxLanes];
        alignas (64) float syncFlag[maxLanes]; // 0 or 1
        alignas (64) float syncOffset[maxLanes];
        alignas (64) float osc2Pitch[maxLanes];
        alignas (64) float naive[waveCount][maxLanes];
    };
    struct ResidualSlot
    {
        alignas (64) float wave[waveCount][maxLanes];
    };
    DelaySlot delays[delaySize];
    ResidualSlot residual[residualSize];
    unsigned count = 0;
    unsigned delayOffset[maxLanes];
    unsigned waveOffset[waveCount][maxLanes];
    // The tables each lane's corrections read, by phase rows (BlepTables::byPhase).
    const BlepTables::ByPhase* stepRows[waveCount][maxLanes];
    const BlepTables::ByPhase* rampRows[waveCount][maxLanes];

    // The slots of this sample.
    struct Slots
    {
        DelaySlot& now;
        const DelaySlot& oldest;
        ResidualSlot& residualNow;
        const ResidualSlot& residualDue;
    };
    Slots slots() noexcept
    {
        return { delays[count % delaySize], delays[(count + 1) % delaySize], residual[count % residualSize],
                 residual[(count + 1) % residualSize] };
    }

    // The switches of every lane, from one section; whether a section has them.
    void setWaves (const OscillatorSection& osc) noexcept;
    bool sameWaves (const OscillatorSection& osc) const noexcept;

    // Holds lane k from a section with the lanes' switches, or gives it back.
    void take (int k, const OscillatorSection& osc) noexcept;
    void give (int k, OscillatorSection& osc) const noexcept;
    void takeWave (Wave w, int k, const ResidualInsertion::Rings& rings, const float* step, const float* ramp) noexcept;
    void giveWave (Wave w, int k, ResidualInsertion::Rings& rings) const noexcept;

    // After the oscillators of a sample: every ring moves on.
    void countSample() noexcept { ++count; }

    // The scalar events of a lane, after OscillatorKernels::oscillators flagged it.
    void events1 (int k) noexcept;
    void events2 (int k) noexcept;

    // A correction into lane k's ring of wave w, as the section's generator would add it.
    void insertStep (Wave w, int k, float offset, float scale) noexcept;
    void insertRamp (Wave w, int k, float offset, float scale) noexcept;

    // Switches.
    OscillatorWaves waves1, waves2;
    bool hardSync = false;

    // Settings.
    alignas (64) float sampleRateInv[maxLanes];
    alignas (64) float pulseWidth[maxLanes];
    alignas (64) float osc1Mix[maxLanes];
    alignas (64) float osc2Mix[maxLanes];
    alignas (64) double noiseGain[maxLanes]; // noiseMix * 1.3 + 0.0006
    alignas (64) float xmod[maxLanes];
    alignas (64) float tune[maxLanes];
    alignas (64) float octave[maxLanes];
    alignas (64) float pitchJitter[maxLanes];
    alignas (64) float detuned1[maxLanes]; // detune * detuneDeviation1
    alignas (64) float detuned2[maxLanes];
    alignas (64) float osc2Detune[maxLanes];
    alignas (64) float pitch1[maxLanes]; // osc1Pitch, quantised where set
    alignas (64) float pitch2[maxLanes];

    // State.
    alignas (64) float phase1[maxLanes];
    alignas (64) float phase2[maxLanes];
    alignas (64) float threshold1[maxLanes]; // pulse thresholds of the previous sample
    alignas (64) float threshold2[maxLanes];
    alignas (64) int high1[maxLanes]; // 0 or 1
    alignas (64) int high2[maxLanes];
    int64_t seed[maxLanes]; // oscRng

    // Per sample, in: the random draws (jitter, noise), the glided note, the modulation; the
    // exponentials of the two pitches, their arguments first.
    alignas (64) float jitter[maxLanes];
    alignas (64) float noise[maxLanes];
    const float* glideNote = nullptr; // these five point at other lanes' outputs
    const float* osc1PitchMod = nullptr;
    const float* osc2PitchMod = nullptr;
    const float* pw1Mod = nullptr;
    const float* pw2Mod = nullptr;
    alignas (64) float exp1[maxLanes];
    alignas (64) float exp2[maxLanes];

    // This sample's values of a pack with an event, for events1 / events2.
    alignas (64) float inc1[maxLanes];
    alignas (64) float inc2[maxLanes];
    alignas (64) float thr1[maxLanes];
    alignas (64) float thr2[maxLanes];
    alignas (64) float wrapped[maxLanes];    // 1 where oscillator 1 wrapped this sample
    alignas (64) float syncOffset[maxLanes]; // how long ago, in samples
    alignas (64) float syncNow[maxLanes];    // 1 where a sync reset reaches oscillator 2
    alignas (64) float syncOff[maxLanes];

    // Out: the section's output.
    alignas (64) float mix[maxLanes];
};

namespace OscillatorKernels
{
// The section's two draws of a sample from its generator: the pitch jitter, then the noise.
template <typename P>
inline void draw (OscillatorLanes& l, int i) noexcept
{
    P::store (l.jitter + i, P::sub (P::nextFloat (l.seed + i), P::set1 (0.5f)));
    P::store (l.noise + i, P::sub (P::nextFloat (l.seed + i), P::set1 (0.5f)));
}

// What arguments reads alike for every pack, read once before the packs' stores (which the
// compiler cannot tell apart from these fields): the other lanes' outputs and oscillator 2's
// delayed pitch.
struct ArgumentInputs
{
    const float* glideNote;
    const float* osc1PitchMod;
    const float* osc2Pitch;
};
inline ArgumentInputs argumentInputs (const OscillatorLanes& l) noexcept
{
    return { l.glideNote, l.osc1PitchMod, l.delays[(l.count + 1) % OscillatorLanes::delaySize].osc2Pitch };
}

// osc1ExpArgument and osc2ExpArgument into exp1 and exp2.
template <typename P>
inline void arguments (OscillatorLanes& l, int i, const ArgumentInputs& in) noexcept
{
    using F = typename P::F;
    const F toLog = P::set1 (OscillatorSection::semitoneToLog);
    F pitch = P::add (P::mul (P::load (l.pitchJitter + i), P::load (l.jitter + i)), P::load (in.glideNote + i));
    pitch = P::add (P::add (P::add (pitch, P::load (l.pitch1 + i)), P::load (in.osc1PitchMod + i)), P::load (l.tune + i));
    pitch = P::add (pitch, P::load (l.octave + i));
    pitch = P::add (pitch, P::load (l.detuned1 + i));
    P::store (l.exp1 + i, P::mul (pitch, toLog));
    P::store (l.exp2 + i, P::mul (P::load (in.osc2Pitch + i), toLog));
}

template <typename P>
inline void arguments (OscillatorLanes& l, int i) noexcept
{
    arguments<P> (l, i, argumentInputs (l));
}

template <typename P>
inline typename P::F increment (typename P::F expOfPitch, typename P::F sampleRateInv) noexcept
{
    const auto f = P::mul (P::mul (P::set1 (440.0f), expOfPitch), sampleRateInv);
    return P::lower (f, P::set1 (OscillatorSection::maxIncrement)); // std::min (top, f)
}

template <typename P>
inline typename P::F pulseThreshold (typename P::F pulseWidth, typename P::F mod) noexcept
{
    // x < 0.1 ? 0.1 : std::min (1, x); NaN gives 1 either way.
    const auto x = P::add (P::mul (P::add (pulseWidth, mod), P::set1 (0.5f)), P::set1 (0.5f));
    return P::higher (P::lower (x, P::set1 (1.0f)), P::set1 (0.1f));
}

// Whether a lane's pulse edge falls in this sample (OscillatorSection's crossing test).
template <typename P>
inline typename P::M crossing (typename P::F p, typename P::F thr, typename P::F eff, const int* high) noexcept
{
    const auto before = P::sub (p, eff);
    const auto isHigh = P::equals (P::loadInt (high), 1); // high is 0 or 1
    const auto falls = P::both (P::less (p, thr), P::atLeast (before, thr));
    const auto rises = P::both (P::atLeast (p, thr), P::atLeast (thr, before));
    return P::either (P::both (isHigh, falls), P::butNot (rises, isHigh));
}

// A triangle corner at phase 0.5 in this sample.
template <typename P>
inline typename P::M corner (typename P::F p, typename P::F inc) noexcept
{
    return P::both (P::atLeast (p, P::set1 (0.5f)), P::less (P::sub (p, inc), P::set1 (0.5f)));
}

// Lanes where an oscillator's phase (advanced, not yet wrapped) wraps, meets its pulse threshold
// or passes a triangle corner this sample: a superset of the lanes with an event.
template <typename P>
inline typename P::M waveEvents (OscillatorWaves waves, typename P::F phase, typename P::F inc, typename P::F thr,
                                 typename P::F previousThr, const int* high) noexcept
{
    auto event = P::atLeast (phase, P::set1 (1.0f));
    if (waves.pulse)
        event = P::either (event, crossing<P> (phase, thr, P::sub (inc, P::sub (thr, previousThr)), high));
    else if (waves.triangle())
        event = P::either (event, corner<P> (phase, inc));
    return event;
}

// ResidualInsertion::Rings::next of every lane in a pack.
template <typename P>
inline typename P::F waveOut (const OscillatorLanes::Slots& s, OscillatorLanes::Wave w, int i,
                              typename P::F naive) noexcept
{
    P::store (s.now.naive[w] + i, naive);
    P::store (s.residualNow.wave[w] + i, P::set1 (0.0f));
    return P::sub (P::load (s.oldest.naive[w] + i), P::load (s.residualDue.wave[w] + i));
}

template <typename P>
inline typename P::F naivePulse (typename P::F phase, typename P::F thr) noexcept
{
    return P::select (P::atLeast (phase, thr), thr, P::sub (thr, P::set1 (1.0f)));
}

template <typename P>
inline typename P::F triangle (typename P::F phase) noexcept
{
    const auto pd = P::widen (phase);
    const auto two = P::set1 (2.0);
    const auto rising = P::narrow (P::sub (P::mul (two, pd), P::set1 (0.5)));
    const auto falling = P::narrow (P::sub (P::set1 (1.5), P::mul (two, pd)));
    return P::select (P::less (phase, P::set1 (0.5f)), rising, falling);
}

// The wave switches, read once for all packs: the events' calls could change them, as far as the
// compiler knows, so each pack would read them again.
struct Switches
{
    OscillatorWaves waves1, waves2;
    bool hardSync;
};
inline Switches switches (const OscillatorLanes& l) noexcept
{
    return { l.waves1, l.waves2, l.hardSync };
}

// Both oscillators and the mix of one pack, for one sample. The values stay in registers unless a
// lane has an event: then they go to the lanes' arrays for events1 / events2 and come back.
template <typename P>
[[gnu::always_inline]] inline void oscillators (OscillatorLanes& l, const OscillatorLanes::Slots& s,
                                               const Switches w, int i) noexcept
{
    using F = typename P::F;
    const F zero = P::set1 (0.0f);
    const F sampleRateInv = P::load (l.sampleRateInv + i);
    const F pulseWidth = P::load (l.pulseWidth + i);

    // Oscillator 1 and its events.
    const F inc1 = increment<P> (P::load (l.exp1 + i), sampleRateInv);
    const F thr1 = pulseThreshold<P> (pulseWidth, P::load (l.pw1Mod + i));
    F phase1 = P::add (P::load (l.phase1 + i), inc1);
    F wrapped = zero;
    F syncOffset = zero;
    const F previousThr1 = P::load (l.threshold1 + i);
    int events =
        P::moveMask (waveEvents<P> (w.waves1, phase1, inc1, thr1, previousThr1, l.high1 + i));
    if (events != 0)
    {
        P::store (l.inc1 + i, inc1);
        P::store (l.thr1 + i, thr1);
        P::store (l.phase1 + i, phase1);
        P::store (l.wrapped + i, zero);
        P::store (l.syncOffset + i, zero);
        for (; events != 0; events &= events - 1)
            l.events1 (i + __builtin_ctz (static_cast<unsigned> (events)));
        phase1 = P::load (l.phase1 + i);
        wrapped = P::load (l.wrapped + i);
        syncOffset = P::load (l.syncOffset + i);
    }
    P::store (l.phase1 + i, phase1);
    P::store (l.threshold1 + i, thr1);

    F out1 = zero;
    if (w.waves1.pulse)
        out1 = P::add (out1, waveOut<P> (s, OscillatorLanes::pulseWave1, i, naivePulse<P> (phase1, thr1)));
    if (w.waves1.saw)
        out1 = P::add (out1, waveOut<P> (s, OscillatorLanes::sawWave1, i, P::sub (phase1, P::set1 (0.5f))));
    else if (w.waves1.triangle())
        out1 = waveOut<P> (s, OscillatorLanes::triWave1, i, triangle<P> (phase1));

    // The sync delays, and oscillator 2's pitch into its delay.
    P::store (s.now.syncFlag + i, w.hardSync ? wrapped : zero);
    P::store (s.now.syncOffset + i, syncOffset);
    const F syncNow = P::load (s.oldest.syncFlag + i);
    const F syncOff = P::load (s.oldest.syncOffset + i);

    const F noise = P::load (l.noise + i);
    F pitch = P::add (P::mul (P::load (l.pitchJitter + i), noise), P::load (l.glideNote + i));
    pitch = P::add (P::add (P::add (pitch, P::load (l.osc2Detune + i)), P::load (l.pitch2 + i)), P::load (l.osc2PitchMod + i));
    pitch = P::add (pitch, P::mul (P::load (l.xmod + i), out1));
    pitch = P::add (pitch, P::load (l.tune + i));
    pitch = P::add (pitch, P::load (l.octave + i));
    pitch = P::add (pitch, P::load (l.detuned2 + i));
    P::store (s.now.osc2Pitch + i, pitch);

    // Oscillator 2 and its events.
    const F inc2 = increment<P> (P::load (l.exp2 + i), sampleRateInv);
    const F thr2 = pulseThreshold<P> (pulseWidth, P::load (l.pw2Mod + i));
    F phase2 = P::add (P::load (l.phase2 + i), inc2);
    const F previousThr2 = P::load (l.threshold2 + i);
    const auto waveEvents2 = waveEvents<P> (w.waves2, phase2, inc2, thr2, previousThr2, l.high2 + i);
    events = P::moveMask (P::either (P::atLeast (syncNow, P::set1 (1.0f)), waveEvents2));
    if (events != 0)
    {
        P::store (l.inc2 + i, inc2);
        P::store (l.thr2 + i, thr2);
        P::store (l.phase2 + i, phase2);
        P::store (l.syncNow + i, syncNow);
        P::store (l.syncOff + i, syncOff);
        for (; events != 0; events &= events - 1)
            l.events2 (i + __builtin_ctz (static_cast<unsigned> (events)));
        phase2 = P::load (l.phase2 + i);
    }
    P::store (l.phase2 + i, phase2);
    P::store (l.threshold2 + i, thr2);

    F out2 = zero;
    if (w.waves2.pulse)
        out2 = waveOut<P> (s, OscillatorLanes::pulseWave2, i, naivePulse<P> (phase2, thr2));
    if (w.waves2.saw)
        out2 = P::add (out2, waveOut<P> (s, OscillatorLanes::sawWave2, i, P::sub (phase2, P::set1 (0.5f))));
    else if (w.waves2.triangle())
        out2 = waveOut<P> (s, OscillatorLanes::triWave2, i, triangle<P> (phase2));

    // The mix, oscillator 1 as it was 15 samples ago.
    P::store (s.now.osc1Output + i, out1);
    const F out1Delayed = P::load (s.oldest.osc1Output + i);
    const auto noiseOut = P::mul (P::widen (noise), P::loadWide (l.noiseGain + i));
    const F waves = P::add (P::mul (out1Delayed, P::load (l.osc1Mix + i)), P::mul (out2, P::load (l.osc2Mix + i)));
    P::store (l.mix + i, P::narrow (P::add (noiseOut, P::widen (waves))));
}

// The pass above in the form runLanes takes.
template <typename P>
inline void oscillatorsPack (OscillatorLanes& l, int i) noexcept
{
    oscillators<P> (l, l.slots(), switches (l), i);
}
} // namespace OscillatorKernels
