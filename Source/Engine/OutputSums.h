#pragma once

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The output's four sums, (left, right) of the first internal sample and of the second, each in
// voice order from +0, side by side: one add per voice for all four. A weight is a (1 - pan, pan)
// pair.
struct OutputSums
{
#if defined(__SSE2__)
    __m128 sums = _mm_setzero_ps();

    void add (float first, const float* weight1, float second, const float* weight2) noexcept
    {
        const __m128 o = _mm_unpacklo_ps (_mm_load_ss (&first), _mm_load_ss (&second));
        const __m128 w = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (weight1)),
                                       reinterpret_cast<const __m64*> (weight2));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), w));
    }
    // Both with one weight, given twice: (1 - pan, pan, 1 - pan, pan), 16-byte aligned.
    void addBoth (float first, float second, const float* weightTwice) noexcept
    {
        const __m128 o = _mm_unpacklo_ps (_mm_load_ss (&first), _mm_load_ss (&second));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), _mm_load_ps (weightTwice)));
    }
    // addBoth for the n voices of a list, two at a time. weights[v]: voice v's weight twice, or
    // (voices null) the weight of the list's k-th voice at weights[k].
    void addBoth (const float* first, const float* second, const int* voices, int n,
                  const float (*weights)[4]) noexcept
    {
        const auto weightOf = [&] (int k) { return weights[voices != nullptr ? voices[k] : k]; };
        int k = 0;
        for (; k + 2 <= n; k += 2)
        {
            const __m128 firsts = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (first + k)));
            const __m128 seconds = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (second + k)));
            const __m128 both = _mm_unpacklo_ps (firsts, seconds); // (first k, second k, first k+1, second k+1)
            sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (both, both), _mm_load_ps (weightOf (k))));
            sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpackhi_ps (both, both), _mm_load_ps (weightOf (k + 1))));
        }
        if (k < n)
            addBoth (first[k], second[k], weightOf (k));
    }
    void add (float first, const float* weight) noexcept // the second's products are +0
    {
        const __m128 o = _mm_load_ss (&first);
        const __m128 w = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (weight));
        sums = _mm_add_ps (sums, _mm_mul_ps (_mm_unpacklo_ps (o, o), w));
    }
    void get (float* four) const noexcept { _mm_storeu_ps (four, sums); }
#else
    float sums[4] = {};

    void add (float first, const float* weight1, float second, const float* weight2) noexcept
    {
        add (first, weight1);
        sums[2] += second * weight2[0];
        sums[3] += second * weight2[1];
    }
    void addBoth (float first, float second, const float* weightTwice) noexcept
    {
        add (first, weightTwice, second, weightTwice);
    }
    void addBoth (const float* first, const float* second, const int* voices, int n,
                  const float (*weights)[4]) noexcept
    {
        for (int k = 0; k < n; ++k)
            addBoth (first[k], second[k], weights[voices != nullptr ? voices[k] : k]);
    }
    void add (float first, const float* weight) noexcept
    {
        sums[0] += first * weight[0];
        sums[1] += first * weight[1];
    }
    void get (float* four) const noexcept { std::copy (sums, sums + 4, four); }
#endif
};
