#pragma once

#include "Engine/filter/FourPoleBatch.h"

// The 4-pole step on a pack of lanes, up to stage 1's saturation input. A pack type P gives float
// lanes P::F, int lanes P::I, double lanes P::W (as wide as F) and the operations used below.
// Include only from a file that defines its pack in an unnamed namespace: the files are compiled
// for different processors, and a shared instantiation would mix their code.
namespace FourPoleLanes
{
// onePoleTpt (OnePoleTpt.h) without its double sums. The output is a single sum rounded to double
// and then to float, which rounds as the float sum does (double carries more than twice float's
// digits plus two); the new state is onePoleTptNextState's. Same floats, no conversions on the
// chain.
template <typename P>
inline typename P::F onePole (typename P::F x, typename P::F& state, typename P::F g, typename P::F onePlusG) noexcept
{
    const auto v = P::div (P::mul (P::sub (x, state), g), onePlusG);
    const auto y = P::add (state, v);
    state = P::add (state, P::add (v, v));
    return y;
}

// The step in parts, so that a batch runs each part over all its packs in turn: a part's chain of
// divisions is short enough for the processor to overlap the packs. feedbackLoop solves the
// global feedback up to stage 1's output and its saturation input; middleStages runs stages 2 and
// 3; lastStage runs stage 4 and the taps.
template <typename P, typename Lanes = FourPoleBatch::Lanes>
inline void feedbackLoop (Lanes& l, int i) noexcept
{
    using F = typename P::F;
    const F one = P::set1 (1.0f);
    const F x = P::load (l.input + i);
    const F g = P::load (l.gain + i);
    const F R = P::load (l.feedback + i);
    const F z1 = P::load (l.s1 + i);
    const F z2 = P::load (l.s2 + i);
    const F z3 = P::load (l.s3 + i);
    const F z4 = P::load (l.s4 + i);

    const F onePlusG = P::add (one, g);
    const F G = P::div (g, onePlusG);
    const F H = P::div (one, onePlusG);

    // Closed-form solution of the feedback loop: no unit delay, no iteration.
    const F S = P::add (P::mul (P::add (P::mul (P::add (P::mul (G, z1), z2), G), z3), G), z4);
    const F G4 = P::mul (P::mul (P::mul (G, G), G), G);
    const F u = P::div (P::sub (x, P::mul (P::mul (R, S), H)), P::add (one, P::mul (R, G4)));

    // Stage 1 saturates its state, not its output (both formed as in onePole).
    const F v = P::mul (P::sub (u, z1), G);
    P::store (l.y1 + i, P::add (z1, v));
    P::store (l.onePlusG + i, onePlusG);
    P::store (l.saturationInput + i, P::mul (P::load (l.res4Corr + i), P::add (z1, P::add (v, v))));
}

template <typename P, typename Lanes = FourPoleBatch::Lanes>
inline void middleStages (Lanes& l, int i) noexcept
{
    using F = typename P::F;
    const F g = P::load (l.gain + i);
    const F onePlusG = P::load (l.onePlusG + i);
    F z2 = P::load (l.s2 + i);
    F z3 = P::load (l.s3 + i);
    const F y2 = onePole<P> (P::load (l.y1 + i), z2, g, onePlusG);
    P::store (l.y2 + i, y2);
    P::store (l.y3 + i, onePole<P> (y2, z3, g, onePlusG));
    P::store (l.s2 + i, z2);
    P::store (l.s3 + i, z3);
}

template <typename P, typename Lanes = FourPoleBatch::Lanes>
inline void lastStage (Lanes& l, int i) noexcept
{
    using F = typename P::F;
    const F one = P::set1 (1.0f);
    const F y1 = P::load (l.y1 + i);
    const F y2 = P::load (l.y2 + i);
    const F y3 = P::load (l.y3 + i);
    F z4 = P::load (l.s4 + i);
    const F y4 = onePole<P> (y3, z4, P::load (l.gain + i), P::load (l.onePlusG + i));
    P::store (l.s4 + i, z4);

    // Multimode taps: sections 0..2 blend neighbouring stages, below 0 the last, above 2 the first.
    const F f = P::load (l.frac + i);
    const auto m = P::loadInt (l.section + i);
    const auto is0 = P::equals (m, 0);
    const auto is1 = P::equals (m, 1);
    const auto is2 = P::equals (m, 2);
    const F a = P::select (is0, y4, P::select (is1, y3, y2));
    const F b = P::select (is0, y3, P::select (is1, y2, y1));
    const F blended = P::add (P::mul (P::sub (one, f), a), P::mul (f, b));
    const F tap = P::select (P::either (is0, P::either (is1, is2)), blended, P::select (P::negative (m), y4, y1));

    // (1 + 0.45 R) * tap in double.
    const F R = P::load (l.feedback + i);
    P::store (l.output + i, P::narrow (P::mul (P::add (P::set1 (1.0), P::mul (P::set1 (0.45), P::widen (R))), P::widen (tap))));
}

template <typename P, typename Lanes = FourPoleBatch::Lanes>
inline void step (Lanes& l, int i) noexcept
{
    feedbackLoop<P> (l, i);
    middleStages<P> (l, i);
    lastStage<P> (l, i);
}
} // namespace FourPoleLanes
