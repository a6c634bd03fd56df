#pragma once

#include <algorithm>

// Adding band-limited corrections into an oscillator's 32-slot residual ring. Shared by SawOsc,
// PulseOsc and TriangleOsc.
namespace ResidualInsertion
{
constexpr int taps = 32;       // ring slots, one table tap each
constexpr int phases = 64;     // table entries per sample
constexpr int signFlipTap = 16; // step residuals change sign at the event

// Offsets are the time since the event in samples, normally in [0, 1). Rounding can give exactly
// 1 and a zero advance gives 0/0; both would read past the 2049-entry table, so a non-finite or
// negative offset counts as 0 and the offset stays just below 1.
inline float limitOffset (float offset) noexcept
{
    if (! (offset >= 0.0f))
        return 0.0f;
    return std::min (offset, 0x1.fffffep-1f);
}

// Step residual: positive before the event, negative after it (the table holds its magnitude).
inline void insertStep (float* ring, int index, const float* table, float offset, float scale) noexcept
{
    const float pos = limitOffset (offset) * static_cast<float> (phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    for (int k = 0; k < signFlipTap; ++k)
    {
        const float* t = table + i + phases * k;
        ring[(index + k) & (taps - 1)] += (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
    for (int k = signFlipTap; k < taps; ++k)
    {
        const float* t = table + i + phases * k;
        ring[(index + k) & (taps - 1)] -= (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
}

// Ramp residual of a slope change: even, so no sign change.
inline void insertRamp (float* ring, int index, const float* table, float offset, float scale) noexcept
{
    const float pos = limitOffset (offset) * static_cast<float> (phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    for (int k = 0; k < taps; ++k)
    {
        const float* t = table + i + phases * k;
        ring[(index + k) & (taps - 1)] += (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
}

// Clears the slot just output and moves on; returns the correction due now.
inline float next (float* ring, int& index) noexcept
{
    ring[index] = 0.0f;
    index = (index + 1) & (taps - 1);
    return ring[index];
}
} // namespace ResidualInsertion
