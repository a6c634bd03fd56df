#pragma once

#include "Engine/filter/FourPoleLanes.h"

// Voice stages on a pack of lanes (see LanePacks.h), one lane per voice, each exactly the scalar
// arithmetic of VornVoice's stage of the same name.
namespace VoiceLanes
{
constexpr int maxLanes = 32;

// shapeInput's fields: the mixer's output in, the filter's input out, the two low-pass states
// carried from sample to sample by the caller.
struct ShapeLanes
{
    alignas (32) float mix[maxLanes];
    alignas (32) float levelDeviation[maxLanes];
    alignas (32) float levelDetune[maxLanes];
    alignas (32) float sampleRateInv[maxLanes];
    alignas (32) float dcBlockerState[maxLanes];
    alignas (32) float brightnessCoef[maxLanes];
    alignas (32) float brightnessState[maxLanes];
    alignas (32) float input[maxLanes];
};

// glide's fields: the note in, the glided note out, the glide state carried by the caller.
struct GlideLanes
{
    alignas (32) float note[maxLanes];
    alignas (32) float glideDeviation[maxLanes];
    alignas (32) float portamentoDetune[maxLanes];
    alignas (32) float portamento[maxLanes];
    alignas (32) float sampleRateInv[maxLanes];
    alignas (32) float glideState[maxLanes];
    alignas (32) float glideNote[maxLanes];
};

template <typename P>
inline void glide (GlideLanes& l, int i) noexcept
{
    using F = typename P::F;
    const F one = P::set1 (1.0f);
    const F spread = P::add (one, P::mul (P::load (l.glideDeviation + i), P::load (l.portamentoDetune + i)));
    const F coef = P::mul (P::mul (P::mul (spread, P::load (l.portamento + i)), P::load (l.sampleRateInv + i)), P::set1 (3.1415927f));
    F state = P::load (l.glideState + i);
    P::store (l.glideNote + i, FourPoleLanes::onePole<P> (P::load (l.note + i), state, coef, P::add (one, coef)));
    P::store (l.glideState + i, state);
}

template <typename P>
inline void shapeInput (ShapeLanes& l, int i) noexcept
{
    using F = typename P::F;
    const F one = P::set1 (1.0f);
    F x = P::mul (P::mul (P::load (l.mix + i), P::set1 (3.0f)),
                  P::sub (one, P::mul (P::load (l.levelDeviation + i), P::load (l.levelDetune + i))));

    const F dcCoef = P::mul (P::mul (P::load (l.sampleRateInv + i), P::set1 (12.0f)), P::set1 (3.1415927f));
    F dcState = P::load (l.dcBlockerState + i);
    const F dc = FourPoleLanes::onePole<P> (x, dcState, dcCoef, P::add (one, dcCoef));
    x = P::sub (x, dc);

    const F g = P::load (l.brightnessCoef + i);
    F brightState = P::load (l.brightnessState + i);
    P::store (l.input + i, FourPoleLanes::onePole<P> (x, brightState, g, P::add (one, g)));
    P::store (l.dcBlockerState + i, dcState);
    P::store (l.brightnessState + i, brightState);
}
// The 2-pole filter's fields (FilterSection::process2PoleWarped): input and warped gain in, the
// output out, the two states carried by the caller. The switches are 0 or 1.
struct TwoPoleLanes
{
    alignas (32) float input[maxLanes];
    alignas (32) float gain[maxLanes];
    alignas (32) float s1[maxLanes];
    alignas (32) float s2[maxLanes];
    alignas (32) float damping[maxLanes];
    alignas (32) float multimode[maxLanes];
    alignas (32) int selfOscPush[maxLanes];
    alignas (32) int bandpassBlend[maxLanes];
    alignas (32) float output[maxLanes];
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
    const auto half = P::set1 (0.5);
    const auto wm = P::widen (m);
    const F lower = P::narrow (P::mul (P::set1 (2.0), P::add (P::mul (P::sub (half, wm), P::widen (lp)), P::widen (P::mul (m, bp)))));
    const F upper = P::narrow (P::mul (P::set1 (2.0), P::add (P::mul (P::sub (wm, half), P::widen (hp)), P::widen (P::mul (P::sub (one, m), bp)))));
    const F blend = P::select (P::less (m, c (0.5f)), lower, upper);
    P::store (l.output + i, P::select (P::equals (P::loadInt (l.bandpassBlend + i), 1), blend, plain));
}
} // namespace VoiceLanes
