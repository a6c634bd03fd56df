/*
 * Moves one voice's oscillator state between an OscillatorSection and lane k of OscillatorLanes,
 * and runs that lane's wave events. setWaves fixes the wave switches shared by all lanes; take and
 * give move only the playing waves' rings, so they rely on those switches matching the section
 * (sameWaves). take and takeWave rotate each ring so that lane slot s holds the section's slot (s
 * + offset) % size, and store the offset; give and giveWave undo this with the same offset.
 * events1 and events2 pass each correction that OscillatorEvents reports to insert, which adds it
 * into lane k's residual ring.
 */
#include "Engine/oscillators/OscillatorLanes.h"

#include "Engine/oscillators/OscillatorEvents.h"
#include "Engine/simd/LanePacks.h"

namespace
{
using Lanes = OscillatorLanes;

// A correction into lane k's residual ring, where the section's ResidualInsertion would put it,
// with the same arithmetic: each tap's value formed side by side from the table's rows, then
// added to its slot.
template <bool step>
[[gnu::noinline]] void insert (Lanes& l, Lanes::Wave w, int k, const BlepTables::ByPhase& rows, float offset,
                               float scale) noexcept
{
    using P = BaselinePack;
    using ResidualInsertion::taps;
    // The whole part of pos picks row i and the fraction weights row i against row i + 1, so rows
    // holds one row past the last phase.
    const float pos = ResidualInsertion::limitOffset (offset) * static_cast<float> (ResidualInsertion::phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    // A step's taps after the event are subtracted: added with the scale's sign flipped, which
    // rounds to the same magnitude. The taps are kept twice in a row, so that the 32 starting at
    // 32 - start are the ring's slots 0 to 31 in order: fixed offsets, no branch on where the
    // ring wraps.
    constexpr int flip = step ? ResidualInsertion::signFlipTap : taps;
    static_assert (flip % P::width == 0, "each pack of taps has one sign");
    alignas (32) float tap[2 * taps];
    const auto before = P::set1 (1.0f - frac);
    const auto after = P::set1 (frac);
    for (int t = 0; t < taps; t += P::width)
    {
        // A step's taps before signFlipTap get scale and the rest get -scale; a ramp, with flip
        // equal to taps, gets scale on every tap.
        const auto factor = P::set1 (t < flip ? scale : -scale);
        const auto value = P::mul (
            P::add (P::mul (P::load (rows[i] + t), before), P::mul (P::load (rows[i + 1] + t), after)),
            factor);
        P::store (tap + t, value);
        P::store (tap + taps + t, value);
    }

    // Tap t goes to slot (count + t) % 32 of this lane.
    constexpr int stride = sizeof (Lanes::ResidualSlot) / sizeof (float);
    // Each ResidualSlot holds only the wave-by-lane array, so adding stride floats moves lane k of
    // wave w to the next ring slot.
    static_assert (stride == Lanes::waveCount * Lanes::maxLanes);
    float* const slot = &l.residual[0].wave[w][k];
    // Example with count % residualSize at 5: due is tap + 27, so slot j gets tap[27 + j], and
    // slot 5 gets tap[32], the copy of tap 0.
    const float* const due = tap + taps - static_cast<int> (l.count % Lanes::residualSize);
#pragma GCC unroll 32
    for (int j = 0; j < taps; ++j)
        slot[j * stride] += due[j];
}

// visit (wave, generator) for each wave the switches play, with its generator in the section.
template <typename Section, typename Visit>
void forEachPlayingWave (Section& osc, OscillatorWaves waves1, OscillatorWaves waves2, Visit&& visit) noexcept
{
    // The visits run in a fixed order: oscillator 1's pulse, saw and triangle, then oscillator
    // 2's. Section is const in take and not in give.
    if (waves1.pulse)
        visit (Lanes::pulseWave1, osc.pulse1);
    if (waves1.saw)
        visit (Lanes::sawWave1, osc.saw1);
    if (waves1.triangle())
        visit (Lanes::triWave1, osc.tri1);
    if (waves2.pulse)
        visit (Lanes::pulseWave2, osc.pulse2);
    if (waves2.saw)
        visit (Lanes::sawWave2, osc.saw2);
    if (waves2.triangle())
        visit (Lanes::triWave2, osc.tri2);
}
} // namespace

void OscillatorLanes::insertStep (Wave w, int k, float offset, float scale) noexcept
{
    // Uses the rows takeWave cached for this wave and lane, so takeWave must have run for w and k
    // first.
    insert<true> (*this, w, k, *stepRows[w][k], offset, scale);
}

void OscillatorLanes::insertRamp (Wave w, int k, float offset, float scale) noexcept
{
    insert<false> (*this, w, k, *rampRows[w][k], offset, scale);
}

void OscillatorLanes::takeWave (Wave w, int k, const ResidualInsertion::Rings& rings, const float* step,
                                const float* ramp) noexcept
{
    // Unsigned subtraction: where the section's count is behind the lanes' count, the offset wraps
    // rather than going negative.
    const unsigned offset = rings.count - count;
    waveOffset[w][k] = offset;
    for (unsigned s = 0; s < delaySize; ++s)
        delays[s].naive[w][k] = rings.naive[(s + offset) % delaySize];
    for (unsigned s = 0; s < residualSize; ++s)
        residual[s].wave[w][k] = rings.residual[(s + offset) % residualSize];
    stepRows[w][k] = &BlepTables::byPhase (step);
    // Waves without a ramp table keep null ramp rows.
    rampRows[w][k] = ramp != nullptr ? &BlepTables::byPhase (ramp) : nullptr;
}

void OscillatorLanes::giveWave (Wave w, int k, ResidualInsertion::Rings& rings) const noexcept
{
    const unsigned offset = waveOffset[w][k];
    for (unsigned s = 0; s < delaySize; ++s)
        rings.naive[(s + offset) % delaySize] = delays[s].naive[w][k];
    for (unsigned s = 0; s < residualSize; ++s)
        rings.residual[(s + offset) % residualSize] = residual[s].wave[w][k];
    // Adding the stored offset back moves the section's count on by as much as the lanes' count
    // has moved since take.
    rings.count = count + offset;
}

bool OscillatorLanes::sameWaves (const OscillatorSection& osc) const noexcept
{
    // waves1, waves2 and hardSync are single fields for all lanes, so a section whose switches
    // differ cannot share them.
    return osc.waves1() == waves1 && osc.waves2() == waves2 && osc.hardSync == hardSync;
}

void OscillatorLanes::setWaves (const OscillatorSection& osc) noexcept
{
    waves1 = osc.waves1();
    waves2 = osc.waves2();
    hardSync = osc.hardSync;
}

void OscillatorLanes::take (int k, const OscillatorSection& osc) noexcept
{
    sampleRateInv[k] = osc.sampleRateInv;
    pulseWidth[k] = osc.pulseWidth;
    osc1Mix[k] = osc.osc1Mix;
    osc2Mix[k] = osc.osc2Mix;
    // noiseGain is derived here from noiseMix in double, not copied.
    noiseGain[k] = static_cast<double> (osc.noiseMix) * 1.3 + 0.0006;
    xmod[k] = osc.xmod;
    tune[k] = osc.tune;
    octave[k] = static_cast<float> (osc.octave);
    pitchJitter[k] = osc.pitchJitter;
    detuned1[k] = osc.detune * osc.detuneDeviation1;
    detuned2[k] = osc.detune * osc.detuneDeviation2;
    osc2Detune[k] = osc.osc2Detune;
    pitch1[k] = osc.quantised (osc.osc1Pitch);
    pitch2[k] = osc.quantised (osc.osc2Pitch);

    phase1[k] = osc.phase1;
    phase2[k] = osc.phase2;
    threshold1[k] = osc.pulseThreshold1;
    threshold2[k] = osc.pulseThreshold2;
    high1[k] = osc.pulse1.high ? 1 : 0;
    high2[k] = osc.pulse2.high ? 1 : 0;
    seed[k] = osc.oscRng.getSeed();

    const auto& d = osc.delays;
    delayOffset[k] = d.count - count;
    for (unsigned s = 0; s < delaySize; ++s)
    {
        const unsigned from = (s + delayOffset[k]) % delaySize;
        delays[s].osc1Output[k] = d.osc1Output[from];
        // The sync flag is kept per lane as 1.0f or 0.0f; give turns it back into a bool.
        delays[s].syncFlag[k] = d.syncFlag[from] ? 1.0f : 0.0f;
        delays[s].syncOffset[k] = d.syncOffset[from];
        delays[s].osc2Pitch[k] = d.osc2Pitch[from];
    }

    // Only the waves that play move; the others stay in the section.
    forEachPlayingWave (osc, waves1, waves2, [this, k] (Wave w, const auto& generator)
    {
        const float* ramp = nullptr;
        if constexpr (requires { generator.rampTable; })
            ramp = generator.rampTable;
        takeWave (w, k, generator.rings, generator.stepTable, ramp);
    });
}

void OscillatorLanes::give (int k, OscillatorSection& osc) const noexcept
{
    // Only evolving state is written back: phases, thresholds, pulse levels, the seed and the
    // delay rings. The parameters copied in take stay as the section had them.
    osc.phase1 = phase1[k];
    osc.phase2 = phase2[k];
    osc.pulseThreshold1 = threshold1[k];
    osc.pulseThreshold2 = threshold2[k];
    osc.pulse1.high = high1[k] != 0;
    osc.pulse2.high = high2[k] != 0;
    osc.oscRng.setSeed (seed[k]);

    auto& d = osc.delays;
    for (unsigned s = 0; s < delaySize; ++s)
    {
        const unsigned to = (s + delayOffset[k]) % delaySize;
        d.osc1Output[to] = delays[s].osc1Output[k];
        d.syncFlag[to] = delays[s].syncFlag[k] != 0.0f;
        d.syncOffset[to] = delays[s].syncOffset[k];
        d.osc2Pitch[to] = delays[s].osc2Pitch[k];
    }
    d.count = count + delayOffset[k];

    forEachPlayingWave (osc, waves1, waves2, [this, k] (Wave w, auto& generator) { giveWave (w, k, generator.rings); });
}

void OscillatorLanes::events1 (int k) noexcept
{
    // thr1[k] is passed as this sample's threshold and threshold1[k] as the previous one; this
    // function leaves threshold1[k] unchanged.
    bool high = high1[k] != 0;
    const auto wrap = OscillatorEvents::oscillator1 (
        waves1, inc1[k], thr1[k], threshold1[k], phase1[k], high,
        [this, k] (float o, float s) { insertStep (pulseWave1, k, o, s); },
        [this, k] (float o, float s) { insertStep (sawWave1, k, o, s); },
        [this, k] (float o, float s) { insertRamp (triWave1, k, o, s); });
    high1[k] = high ? 1 : 0;
    phase1[k] = wrap.phase;
    // Without a wrap, wrapped[k] and syncOffset[k] are left as they were.
    if (wrap.wrapped)
    {
        wrapped[k] = 1.0f;
        syncOffset[k] = wrap.syncOffset;
    }
}

void OscillatorLanes::events2 (int k) noexcept
{
    bool high = high2[k] != 0;
    // A nonzero syncNow[k] means a reset reaches oscillator 2 this sample. The triangle's height
    // step at the reset goes in through the triangle's step rows.
    phase2[k] = OscillatorEvents::oscillator2 (
        waves2, inc2[k], thr2[k], threshold2[k], phase2[k], syncNow[k] != 0.0f, syncOff[k], high,
        [this, k] (float o, float s) { insertStep (pulseWave2, k, o, s); },
        [this, k] (float o, float s) { insertStep (sawWave2, k, o, s); },
        [this, k] (float o, float s) { insertRamp (triWave2, k, o, s); },
        [this, k] (float o, float s) { insertStep (triWave2, k, o, s); });
    high2[k] = high ? 1 : 0;
}
