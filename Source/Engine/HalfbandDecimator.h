#pragma once

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
        const __m128 f = _mm_set1_ps (first);
        const __m128 s0 = _mm_loadu_ps (s), s4 = _mm_loadu_ps (s + 4);
        const __m128 s8 = _mm_loadu_ps (s + 8), s12 = _mm_loadu_ps (s + 12);
        _mm_storeu_ps (s + 1, _mm_add_ps (s0, _mm_mul_ps (_mm_load_ps (taps), f)));
        _mm_storeu_ps (s + 5, _mm_add_ps (s4, _mm_mul_ps (_mm_load_ps (taps + 4), f)));
        _mm_storeu_ps (s + 9, _mm_add_ps (s8, _mm_mul_ps (_mm_load_ps (taps + 8), f)));
        _mm_storeu_ps (s + 13, _mm_add_ps (s12, _mm_mul_ps (_mm_load_ps (taps + 12), f)));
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
    alignas (16) float taps[16];
};
