#pragma once

#include "Engine/FourPoleLanes.h"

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
} // namespace VoiceLanes
