#pragma once

// One step of the one-pole topology-preserving low-pass with coefficient g (pi * fc / rate, or a
// tan-warped value). The increment is single precision; output and new state are formed in double
// precision and stored as floats, which keeps slow smoothers from stalling on float rounding.
inline float onePoleTpt (float x, float& state, float g) noexcept
{
    const float v = (x - state) * g / (1.0f + g);
    const double y = static_cast<double> (state) + static_cast<double> (v);
    state = static_cast<float> (y + static_cast<double> (v));
    return static_cast<float> (y);
}

// The state onePoleTpt leaves, in single precision alone, for loops that need only the state. The
// two double additions there are exact unless state and v lie more than 2^27 apart, and then both
// ways round to the larger of the two; so this is the same float, bit for bit, and spares the
// conversions on a chain that is waited for.
inline float onePoleTptNextState (float x, float state, float g) noexcept
{
    const float v = (x - state) * g / (1.0f + g);
    return state + (v + v);
}
