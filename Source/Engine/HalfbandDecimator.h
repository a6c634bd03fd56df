#pragma once

#include <algorithm>
#include <cstring>

// Half-band coefficients of the 2x decimator, centre tap first; taps at even distances from the
// centre are zero and not stored.
extern const float halfbandCoefficients[10];

// 35-tap half-band low-pass in transposed form that turns two internal samples into one output
// sample. Group delay: 9 output samples.
class HalfbandDecimator
{
public:
    HalfbandDecimator() noexcept;

    float decimate (float first, float second) noexcept
    {
        float* s = state;
        const float last = coefficients[9] * first;
        const float y = s[16] + last;

        // Every state moves up one place, taking its tap's share of the first sample: all read
        // before any is written.
#if defined(__GNUC__)
        // In four-float vectors of the compiler's own (no intrinsics header: it would declare the
        // C allocator, which the allocation counters replace).
        using Four = float __attribute__ ((vector_size (16)));
        const auto load = [] (const float* p)
        {
            Four v;
            std::memcpy (&v, p, sizeof v);
            return v;
        };
        const auto store = [] (float* p, Four v) { std::memcpy (p, &v, sizeof v); };
        const Four f = { first, first, first, first };
        const Four s0 = load (s), s4 = load (s + 4), s8 = load (s + 8), s12 = load (s + 12);
        store (s + 1, s0 + load (taps) * f);
        store (s + 5, s4 + load (taps + 4) * f);
        store (s + 9, s8 + load (taps + 8) * f);
        store (s + 13, s12 + load (taps + 12) * f);
#else
        float before[16];
        std::copy (s, s + 16, before);
        for (int k = 0; k < 16; ++k)
            s[k + 1] = before[k] + taps[k] * first;
#endif
        s[8] = s[8] + coefficients[0] * second; // the centre tap, the only one the second reaches
        s[0] = last;
        return y;
    }

    float coefficients[10];
    float state[17] = {};

private:
    // The first sample's tap of state k + 1: c[8] .. c[1] on the way in, c[1] .. c[8] on the way out.
    float taps[16];
};
