#pragma once

// The state onePoleTpt leaves (below), in single precision alone. The two double additions there
// are exact unless state and v lie more than 2^27 apart, and then both ways round to the larger of
// the two; so this is the same float, bit for bit, and spares the conversions on a chain that is
// waited for.
inline float onePoleTptNextState (float x, float state, float g) noexcept
{
    const float v = (x - state) * g / (1.0f + g);
    return state + (v + v);
}

// One step of the one-pole topology-preserving low-pass with coefficient g (pi * fc / rate, or a
// tan-warped value). The increment is single precision; output and new state are those of double
// sums stored as floats, which keeps slow smoothers from stalling on float rounding. Formed in
// floats, the same floats: the output is a single sum rounded to double and then to float, which
// rounds as the float sum does (double carries more than twice float's digits plus two), the state
// is onePoleTptNextState's. So a chain of steps waits on no conversions.
inline float onePoleTpt (float x, float& state, float g) noexcept
{
    const float v = (x - state) * g / (1.0f + g);
    const float y = state + v;
    state = state + (v + v);
    return y;
}
