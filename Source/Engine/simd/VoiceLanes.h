#pragma once

#include "Engine/filter/FourPoleLanes.h"

#include <cstdint>

// Voice stages on a pack of lanes (see LanePacks.h), one lane per voice, each exactly the scalar
// arithmetic of VornVoice's stage of the same name.
namespace VoiceLanes
{
constexpr int maxLanes = 32;
// The lanes' arrays start on 64-byte lines (here and in the other lanes' structures): a pack of
// sixteen then never straddles two lines, which slows its loads and stores.

// shapeInput's fields: the mixer's output in, the filter's input out (where input points, the
// filters' own inputs where the lanes are theirs), the two low-pass states carried from sample to
// sample by the caller. The caller sets the settings at hold, then holdShape forms what the kernel
// needs of them.
struct ShapeLanes
{
    const float* mix = nullptr; // the oscillators' output
    alignas (64) float levelDeviation[maxLanes];
    alignas (64) float levelDetune[maxLanes];
    alignas (64) float sampleRateInv[maxLanes];
    alignas (64) float dcBlockerState[maxLanes];
    alignas (64) float brightnessCoef[maxLanes];
    alignas (64) float brightnessState[maxLanes];
    alignas (64) float ownInput[maxLanes];
    float* input = ownInput;
    alignas (64) float level[maxLanes]; // 1 - levelDeviation * levelDetune
    alignas (64) float dcCoef[maxLanes];
    alignas (64) float dcOnePlusCoef[maxLanes];
    alignas (64) float brightnessOnePlusCoef[maxLanes];
};

// The fixed parts of shapeInput, the same floats it formed every sample.
inline void holdShape (ShapeLanes& l, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        l.level[k] = 1.0f - l.levelDeviation[k] * l.levelDetune[k];
        l.dcCoef[k] = l.sampleRateInv[k] * 12.0f * 3.1415927f;
        l.dcOnePlusCoef[k] = 1.0f + l.dcCoef[k];
        l.brightnessOnePlusCoef[k] = 1.0f + l.brightnessCoef[k];
    }
}

// glide, beginSample's fields after the filter envelope, the modulation routing, sourceMix's amp
// gain and cutoffWarpArgument's draw, in one pass so that the glided note stays in registers: the
// note in, the glided note out, the glide state carried; the three 31-sample rings lane-major
// with one shared index. Per sample the caller writes fenv and amp (envelopes times their velocity
// factors), cutoff, pitchBend, lfo and vibrato. The switches are masks (-1 on, 0 off); the
// settings and the products of settings alone are formed at hold (holdModulation), the same
// floats every sample formed.
struct ModulationLanes
{
    static constexpr int ringSize = 64;
    static constexpr int ringDelay = 31;

    alignas (64) float note[maxLanes];
    alignas (64) float glideDeviation[maxLanes];
    alignas (64) float portamentoDetune[maxLanes];
    alignas (64) float portamento[maxLanes];
    alignas (64) float sampleRateInv[maxLanes];
    alignas (64) float glideState[maxLanes];
    alignas (64) float glideNote[maxLanes];
    alignas (64) float glideCoef[maxLanes];
    alignas (64) float glideOnePlusCoef[maxLanes];
    alignas (64) float fenv[maxLanes];
    alignas (64) float lfoAmt1[maxLanes];
    alignas (64) float lfoAmt2[maxLanes];
    alignas (64) float cutoffDeviation[maxLanes];
    alignas (64) float filterDetune[maxLanes];
    alignas (64) float cutoffDetune[maxLanes]; // cutoffDeviation * filterDetune
    alignas (64) float filterEnvAmount[maxLanes];
    alignas (64) float filterKeyFollow[maxLanes];
    alignas (64) float pwEnv[maxLanes];
    alignas (64) float pwOfs[maxLanes];
    alignas (64) float pitchWheelAmount[maxLanes];
    alignas (64) float envPitch[maxLanes];
    alignas (64) int invertFenv[maxLanes];
    alignas (64) int lfoFilter[maxLanes];
    alignas (64) int lfoPw1[maxLanes];
    alignas (64) int lfoPw2[maxLanes];
    alignas (64) int pwEnvBoth[maxLanes];
    alignas (64) int pitchWheelOsc2Only[maxLanes];
    alignas (64) int lfoOsc1[maxLanes];
    alignas (64) int lfoOsc2[maxLanes];
    alignas (64) int pitchModBoth[maxLanes];
    int64_t seed[maxLanes]; // each voice's voiceRng
    alignas (64) float cutoffJitter[maxLanes]; // 3.5 * (its draw - 0.5)
    alignas (64) float cutoffArgument[maxLanes];
    alignas (64) float pw1Mod[maxLanes];
    alignas (64) float pw2Mod[maxLanes];
    alignas (64) float osc1PitchMod[maxLanes];
    alignas (64) float osc2PitchMod[maxLanes];
    alignas (64) float amp[maxLanes];                // amp envelope times its velocity factor
    alignas (64) float gain[maxLanes];               // amp, 31 samples later
    alignas (64) float lfoRing[ringSize][maxLanes];  // lfo, fed d samples ago at [(index + d) & 63]
    alignas (64) float fenvRing[ringSize][maxLanes]; // fenv, the same way
    alignas (64) float ampRing[ringSize][maxLanes];  // amp, the same way
    int ringIndex = 0;                               // slot written this sample
    float lfo = 0.0f;
    float vibrato = 0.0f;
    float cutoff = 0.0f;    // alike in every voice
    float pitchBend = 0.0f; // the same
};

// The fixed parts of lane k, from its settings.
inline void holdModulation (ModulationLanes& l, int k) noexcept
{
    const float spread = 1.0f + l.glideDeviation[k] * l.portamentoDetune[k];
    l.glideCoef[k] = spread * l.portamento[k] * l.sampleRateInv[k] * 3.1415927f;
    l.glideOnePlusCoef[k] = 1.0f + l.glideCoef[k];
    l.cutoffDetune[k] = l.cutoffDeviation[k] * l.filterDetune[k];
}

// cutoffWarpArgument's fields after its draw: the cutoff's exponential and the draw in, the
// filter gain's tan argument out; limit is the filter's rate * 0.5 - 120, selfOscPush -1 or 0.
struct CutoffLanes
{
    alignas (64) float limit[maxLanes];
    alignas (64) float sampleRateInv[maxLanes];
    alignas (64) int selfOscPush[maxLanes];
    alignas (64) float ownWarp[maxLanes];
    float* warp = ownWarp; // the filters' own gains where the lanes are theirs
    const float* cutoffExp = nullptr;
    const float* jitter = nullptr; // ModulationLanes::cutoffJitter
};

template <typename P>
inline void cutoffWarp (CutoffLanes& l, int i) noexcept
{
    using F = typename P::F;
    const auto atMost = [] (F x, F top) { return P::select (P::less (x, top), x, top); }; // std::min (top, x)
    F hz = P::add (P::mul (P::set1 (440.0f), P::load (l.cutoffExp + i)), P::load (l.jitter + i));
    hz = atMost (hz, P::load (l.limit + i));
    hz = P::select (P::loadInt (l.selfOscPush + i), atMost (hz, P::set1 (19000.0f)), hz);
    P::store (l.warp + i, P::mul (P::mul (hz, P::load (l.sampleRateInv + i)), P::set1 (3.1415927f)));
}

template <typename P>
inline void shapeInput (ShapeLanes& l, int i) noexcept
{
    using F = typename P::F;
    F x = P::mul (P::mul (P::load (l.mix + i), P::set1 (3.0f)), P::load (l.level + i));

    F dcState = P::load (l.dcBlockerState + i);
    const F dc = FourPoleLanes::onePole<P> (x, dcState, P::load (l.dcCoef + i), P::load (l.dcOnePlusCoef + i));
    x = P::sub (x, dc);

    F brightState = P::load (l.brightnessState + i);
    P::store (l.input + i, FourPoleLanes::onePole<P> (x, brightState, P::load (l.brightnessCoef + i),
                                                      P::load (l.brightnessOnePlusCoef + i)));
    P::store (l.dcBlockerState + i, dcState);
    P::store (l.brightnessState + i, brightState);
}

// The 2-pole filter's fields (FilterSection::process2PoleWarped): input and warped gain in, the
// output out, the two states carried by the caller. The switches are 0 or 1.
struct TwoPoleLanes
{
    alignas (64) float input[maxLanes];
    alignas (64) float gain[maxLanes];
    alignas (64) float s1[maxLanes];
    alignas (64) float s2[maxLanes];
    alignas (64) float damping[maxLanes];
    alignas (64) float multimode[maxLanes];
    alignas (64) int selfOscPush[maxLanes];
    alignas (64) int bandpassBlend[maxLanes];
    alignas (64) float output[maxLanes];
};

template <typename P>
inline void twoPole (TwoPoleLanes& l, int i) noexcept
{
    using F = typename P::F;
    const auto c = [] (float k) { return P::set1 (k); };
    const F one = c (1.0f);
    const F x = P::load (l.input + i);
    const F g = P::load (l.gain + i);
    const F z1 = P::load (l.s1 + i);
    const F z2 = P::load (l.s2 + i);

    // The damping grows with the band state.
    const F a = P::mul (c (0.0876f), z1);
    const F poly = P::add (P::mul (P::add (P::mul (P::add (P::mul (P::add (P::mul (c (0.0103592f), a), c (0.00920833f)), a), c (0.185f)), a), c (0.05f)), a), one);
    const F push = P::select (P::equals (P::loadInt (l.selfOscPush + i), 1), c (-1.035f), c (-1.0f));
    const F d = P::add (P::add (poly, push), P::load (l.damping + i));

    const F two = c (2.0f);
    const F numerator = P::sub (P::sub (P::sub (x, P::mul (two, P::mul (z1, d))), P::mul (g, z1)), z2);
    const F hp = P::div (numerator, P::add (P::mul (P::add (P::mul (two, d), g), g), one));
    const F bp = P::add (P::mul (hp, g), z1);
    const F lp = P::add (P::mul (bp, g), z2);
    P::store (l.s1 + i, P::add (P::mul (hp, g), bp));
    P::store (l.s2 + i, P::add (P::mul (bp, g), lp));

    const F m = P::load (l.multimode + i);
    const F plain = P::add (P::mul (P::sub (one, m), lp), P::mul (m, hp));
    const auto blends = P::equals (P::loadInt (l.bandpassBlend + i), 1);
    if (P::moveMask (blends) == 0) // the band-pass blend, in double, only where a lane has it
    {
        P::store (l.output + i, plain);
        return;
    }
    const auto half = P::set1 (0.5);
    const auto wm = P::widen (m);
    const F lower = P::narrow (P::mul (P::set1 (2.0), P::add (P::mul (P::sub (half, wm), P::widen (lp)), P::widen (P::mul (m, bp)))));
    const F upper = P::narrow (P::mul (P::set1 (2.0), P::add (P::mul (P::sub (wm, half), P::widen (hp)), P::widen (P::mul (P::sub (one, m), bp)))));
    const F blend = P::select (P::less (m, c (0.5f)), lower, upper);
    P::store (l.output + i, P::select (blends, blend, plain));
}

// What modulation takes alike for every lane, read once before the lanes' stores (which the
// compiler cannot tell apart from these fields).
struct ModulationShared
{
    float lfo, vibrato, cutoff, pitchBend;
    int slot, delayed; // the rings' rows written and read
};

inline ModulationShared modulationShared (const ModulationLanes& l) noexcept
{
    return { l.lfo, l.vibrato, l.cutoff, l.pitchBend, l.ringIndex,
             (l.ringIndex + ModulationLanes::ringDelay) & (ModulationLanes::ringSize - 1) };
}

template <typename P>
inline void modulation (ModulationLanes& l, int i, const ModulationShared& shared) noexcept
{
    using F = typename P::F;
    const auto on = [&l, i] (const int* flags) { return P::loadInt (flags + i); };
    const F lfo = P::set1 (shared.lfo);
    const F vibrato = P::set1 (shared.vibrato);

    F glideState = P::load (l.glideState + i);
    const F glideNote = FourPoleLanes::onePole<P> (P::load (l.note + i), glideState, P::load (l.glideCoef + i),
                                                   P::load (l.glideOnePlusCoef + i));
    P::store (l.glideState + i, glideState);
    P::store (l.glideNote + i, glideNote);

    float* lfoSlot = l.lfoRing[shared.slot] + i;
    float* fenvSlot = l.fenvRing[shared.slot] + i;
    const int delayed = shared.delayed;

    P::store (lfoSlot, lfo);
    const F lfoDelayed = P::load (l.lfoRing[delayed] + i);

    F fenv = P::load (l.fenv + i);
    fenv = P::select (on (l.invertFenv), P::neg (fenv), fenv);
    P::store (fenvSlot, fenv);
    const F fenvDelayed = P::load (l.fenvRing[delayed] + i);
    P::store (l.ampRing[shared.slot] + i, P::load (l.amp + i));
    P::store (l.gain + i, P::load (l.ampRing[delayed] + i));

    const F lfoAmt2 = P::load (l.lfoAmt2 + i);
    const F pwEnvFenv = P::mul (P::load (l.pwEnv + i), fenv);
    P::store (l.pw1Mod + i, P::add (P::keep (on (l.lfoPw1), P::mul (lfo, lfoAmt2)),
                                    P::keep (on (l.pwEnvBoth), pwEnvFenv)));
    P::store (l.pw2Mod + i, P::add (P::add (P::keep (on (l.lfoPw2), P::mul (lfo, lfoAmt2)), pwEnvFenv),
                                    P::load (l.pwOfs + i)));

    const F lfoAmt1 = P::load (l.lfoAmt1 + i);
    const F bend = P::mul (P::set1 (shared.pitchBend), P::load (l.pitchWheelAmount + i));
    const F envPitchFenv = P::mul (P::load (l.envPitch + i), fenv);
    const F lfoPitch = P::mul (lfo, lfoAmt1);
    F pitch1 = P::add (P::keepUnless (on (l.pitchWheelOsc2Only), bend), P::keep (on (l.lfoOsc1), lfoPitch));
    pitch1 = P::add (P::add (pitch1, P::keep (on (l.pitchModBoth), envPitchFenv)), vibrato);
    P::store (l.osc1PitchMod + i, pitch1);
    const F pitch2 = P::add (P::add (P::add (bend, P::keep (on (l.lfoOsc2), lfoPitch)), envPitchFenv), vibrato);
    P::store (l.osc2PitchMod + i, pitch2);

    P::store (l.cutoffJitter + i, P::mul (P::set1 (3.5f), P::sub (P::nextFloat (l.seed + i), P::set1 (0.5f))));

    F cutoffNote = P::add (P::keep (on (l.lfoFilter), P::mul (lfoDelayed, lfoAmt1)), P::set1 (shared.cutoff));
    cutoffNote = P::add (cutoffNote, P::load (l.cutoffDetune + i));
    cutoffNote = P::add (cutoffNote, P::mul (P::load (l.filterEnvAmount + i), fenvDelayed));
    cutoffNote = P::sub (cutoffNote, P::set1 (45.0f));
    cutoffNote = P::add (cutoffNote, P::mul (P::load (l.filterKeyFollow + i), P::add (glideNote, P::set1 (40.0f))));
    P::store (l.cutoffArgument + i, P::mul (cutoffNote, P::set1 (0.0577622652f)));
}

template <typename P>
inline void modulation (ModulationLanes& l, int i) noexcept
{
    modulation<P> (l, i, modulationShared (l));
}
} // namespace VoiceLanes
