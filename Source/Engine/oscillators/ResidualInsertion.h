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
// Slot j of the ring is ring[j * stride].
inline void insertStep (float* ring, int index, const float* table, float offset, float scale, int stride = 1) noexcept
{
    const float pos = limitOffset (offset) * static_cast<float> (phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    for (int k = 0; k < signFlipTap; ++k)
    {
        const float* t = table + i + phases * k;
        ring[((index + k) & (taps - 1)) * stride] += (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
    for (int k = signFlipTap; k < taps; ++k)
    {
        const float* t = table + i + phases * k;
        ring[((index + k) & (taps - 1)) * stride] -= (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
}

// Ramp residual of a slope change: even, so no sign change.
inline void insertRamp (float* ring, int index, const float* table, float offset, float scale, int stride = 1) noexcept
{
    const float pos = limitOffset (offset) * static_cast<float> (phases);
    const int i = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i);

    for (int k = 0; k < taps; ++k)
    {
        const float* t = table + i + phases * k;
        ring[((index + k) & (taps - 1)) * stride] += (t[0] * (1.0f - frac) + t[1] * frac) * scale;
    }
}

// A generator's naive wave, delayed 15 samples, and its residual ring. Both advance once per
// sample while the wave is on, never apart, so one count serves both.
struct Rings
{
    static constexpr int naiveSize = 16; // slots of the naive wave's ring, enough for 15 samples
    static constexpr int delay = 15;     // samples

    float naive[naiveSize] {};
    float residual[taps] {}; // pending corrections
    unsigned count = 0;      // samples played, modulo 2^32

    // The residual slot output last; corrections are added from there on.
    int residualIndex() const noexcept { return static_cast<int> (count & (taps - 1)); }

    // Feeds this sample's naive value; returns the naive value of 15 samples ago minus the
    // correction due now.
    float next (float naiveNow) noexcept
    {
        const unsigned now = count;
        const unsigned then = now + 1; // = now - 15 in the naive ring, the next slot in the residual one
        naive[now & (naiveSize - 1)] = naiveNow;
        residual[now & (taps - 1)] = 0.0f;
        count = then;
        return naive[then & (naiveSize - 1)] - residual[then & (taps - 1)];
    }
};
static_assert (Rings::naiveSize == Rings::delay + 1, "the slot after the newest holds the oldest");
} // namespace ResidualInsertion
