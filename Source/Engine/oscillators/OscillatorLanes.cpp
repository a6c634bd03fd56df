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
[[gnu::noinline]] void insert (Lanes::Wave& wave, int k, const BlepTables::ByPhase& rows, float offset, float scale) noexcept
{
    using P = BaselinePack;
    using ResidualInsertion::taps;
    const float pos = ResidualInsertion::limitOffset (offset) * static_cast<float> (ResidualInsertion::phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    alignas (32) float tap[taps];
    const auto before = P::set1 (1.0f - frac);
    const auto after = P::set1 (frac);
    const auto factor = P::set1 (scale);
    for (int t = 0; t < taps; t += P::width)
        P::store (tap + t, P::mul (P::add (P::mul (P::load (rows[i] + t), before), P::mul (P::load (rows[i + 1] + t), after)), factor));

    float* ring = &wave.residual.slot[0][k];
    const unsigned index = wave.residual.count;
    constexpr int flip = step ? ResidualInsertion::signFlipTap : taps;
    for (int t = 0; t < flip; ++t)
        ring[((index + static_cast<unsigned> (t)) & wave.residual.mask) * Lanes::maxLanes] += tap[t];
    for (int t = flip; t < taps; ++t)
        ring[((index + static_cast<unsigned> (t)) & wave.residual.mask) * Lanes::maxLanes] -= tap[t];
}

void insertStep (Lanes::Wave& wave, int k, float offset, float scale) noexcept
{
    insert<true> (wave, k, *wave.stepRows[k], offset, scale);
}

void insertRamp (Lanes::Wave& wave, int k, float offset, float scale) noexcept
{
    insert<false> (wave, k, *wave.rampRows[k], offset, scale);
}

Lanes::DelaySlots slotsOf (Lanes::DelayLanes& ring) noexcept
{
    return { ring.now(), ring.oldest() };
}

Lanes::WaveSlots slotsOf (Lanes::Wave& wave) noexcept
{
    const unsigned now = wave.residual.count;
    return { wave.naive[now & Lanes::Wave::naiveMask], wave.residual.now(), wave.naive[(now + 1) & Lanes::Wave::naiveMask],
             wave.residual.oldest() };
}
} // namespace

OscillatorLanes::Slots OscillatorLanes::slots() noexcept
{
    Slots s {};
    s.osc1Output = slotsOf (delays.osc1Output);
    s.syncFlag = slotsOf (delays.syncFlag);
    s.syncOffset = slotsOf (delays.syncOffset);
    s.osc2Pitch = slotsOf (delays.osc2Pitch);
    if (pulse1)
        s.pulse1 = slotsOf (pulseWave1);
    if (saw1)
        s.saw1 = slotsOf (sawWave1);
    else if (! pulse1)
        s.tri1 = slotsOf (triWave1);
    if (pulse2)
        s.pulse2 = slotsOf (pulseWave2);
    if (saw2)
        s.saw2 = slotsOf (sawWave2);
    else if (! pulse2)
        s.tri2 = slotsOf (triWave2);
    return s;
}

void OscillatorLanes::Wave::take (int k, const ResidualInsertion::Rings& rings, const float* step, const float* ramp) noexcept
{
    residual.take (k, rings.residual, rings.count);
    for (unsigned s = 0; s <= naiveMask; ++s)
        naive[s][k] = rings.naive[(s + residual.offset[k]) & naiveMask];
    stepRows[k] = &BlepTables::byPhase (step);
    rampRows[k] = ramp != nullptr ? &BlepTables::byPhase (ramp) : nullptr;
}

void OscillatorLanes::Wave::give (int k, ResidualInsertion::Rings& rings) const noexcept
{
    residual.give (k, rings.residual, rings.count);
    for (unsigned s = 0; s <= naiveMask; ++s)
        rings.naive[(s + residual.offset[k]) & naiveMask] = naive[s][k];
}

bool OscillatorLanes::sameWaves (const OscillatorSection& osc) const noexcept
{
    return (osc.osc1Saw != 0.0f) == saw1 && (osc.osc1Pulse != 0.0f) == pulse1 && (osc.osc2Saw != 0.0f) == saw2
           && (osc.osc2Pulse != 0.0f) == pulse2 && osc.hardSync == hardSync;
}

void OscillatorLanes::setWaves (const OscillatorSection& osc) noexcept
{
    saw1 = osc.osc1Saw != 0.0f;
    pulse1 = osc.osc1Pulse != 0.0f;
    saw2 = osc.osc2Saw != 0.0f;
    pulse2 = osc.osc2Pulse != 0.0f;
    hardSync = osc.hardSync;
}

void OscillatorLanes::take (int k, const OscillatorSection& osc) noexcept
{

    sampleRateInv[k] = osc.sampleRateInv;
    pulseWidth[k] = osc.pulseWidth;
    osc1Mix[k] = osc.osc1Mix;
    osc2Mix[k] = osc.osc2Mix;
    noiseMix[k] = osc.noiseMix;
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
    delays.osc1Output.take (k, d.osc1Output, d.count);
    delays.syncFlag.take (k, d.syncFlag, d.count);
    delays.syncOffset.take (k, d.syncOffset, d.count);
    delays.osc2Pitch.take (k, d.osc2Pitch, d.count);

    // Only the waves that play move; the others stay in the section.
    if (pulse1)
        pulseWave1.take (k, osc.pulse1.rings, osc.pulse1.stepTable, nullptr);
    if (saw1)
        sawWave1.take (k, osc.saw1.rings, osc.saw1.stepTable, nullptr);
    else if (! pulse1)
        triWave1.take (k, osc.tri1.rings, osc.tri1.stepTable, osc.tri1.rampTable);
    if (pulse2)
        pulseWave2.take (k, osc.pulse2.rings, osc.pulse2.stepTable, nullptr);
    if (saw2)
        sawWave2.take (k, osc.saw2.rings, osc.saw2.stepTable, nullptr);
    else if (! pulse2)
        triWave2.take (k, osc.tri2.rings, osc.tri2.stepTable, osc.tri2.rampTable);
}

void OscillatorLanes::give (int k, OscillatorSection& osc) const noexcept
{
    osc.phase1 = phase1[k];
    osc.phase2 = phase2[k];
    osc.pulseThreshold1 = threshold1[k];
    osc.pulseThreshold2 = threshold2[k];
    osc.pulse1.high = high1[k] != 0;
    osc.pulse2.high = high2[k] != 0;
    osc.oscRng.setSeed (seed[k]);

    auto& d = osc.delays;
    unsigned count = 0;
    delays.osc1Output.give (k, d.osc1Output, count);
    delays.syncFlag.give (k, d.syncFlag, count);
    delays.syncOffset.give (k, d.syncOffset, count);
    delays.osc2Pitch.give (k, d.osc2Pitch, d.count);

    if (pulse1)
        pulseWave1.give (k, osc.pulse1.rings);
    if (saw1)
        sawWave1.give (k, osc.saw1.rings);
    else if (! pulse1)
        triWave1.give (k, osc.tri1.rings);
    if (pulse2)
        pulseWave2.give (k, osc.pulse2.rings);
    if (saw2)
        sawWave2.give (k, osc.saw2.rings);
    else if (! pulse2)
        triWave2.give (k, osc.tri2.rings);
}

void OscillatorLanes::countSample() noexcept
{
    for (auto* ring : { &delays.osc1Output, &delays.syncFlag, &delays.syncOffset, &delays.osc2Pitch })
        ++ring->count;
    if (pulse1)
        ++pulseWave1.residual.count;
    if (saw1)
        ++sawWave1.residual.count;
    else if (! pulse1)
        ++triWave1.residual.count;
    if (pulse2)
        ++pulseWave2.residual.count;
    if (saw2)
        ++sawWave2.residual.count;
    else if (! pulse2)
        ++triWave2.residual.count;
}

void OscillatorLanes::events1 (int k) noexcept
{
    bool high = high1[k] != 0;
    const auto wrap = OscillatorEvents::oscillator1 (
        pulse1, saw1, inc1[k], thr1[k], threshold1[k], phase1[k], high,
        [this, k] (float o, float s) { insertStep (pulseWave1, k, o, s); },
        [this, k] (float o, float s) { insertStep (sawWave1, k, o, s); },
        [this, k] (float o, float s) { insertRamp (triWave1, k, o, s); });
    high1[k] = high ? 1 : 0;
    phase1[k] = wrap.phase;
    if (wrap.wrapped)
    {
        wrapped[k] = 1.0f;
        syncOffset[k] = wrap.syncOffset;
    }
}

void OscillatorLanes::events2 (int k) noexcept
{
    bool high = high2[k] != 0;
    phase2[k] = OscillatorEvents::oscillator2 (
        pulse2, saw2, inc2[k], thr2[k], threshold2[k], phase2[k], syncNow[k] != 0.0f, syncOff[k], high,
        [this, k] (float o, float s) { insertStep (pulseWave2, k, o, s); },
        [this, k] (float o, float s) { insertStep (sawWave2, k, o, s); },
        [this, k] (float o, float s) { insertRamp (triWave2, k, o, s); },
        [this, k] (float o, float s) { insertStep (triWave2, k, o, s); });
    high2[k] = high ? 1 : 0;
}
