#pragma once

// The eight-lane pack (see LanePacks.h); include only from files compiled with -mavx2.
#include <cstdint>
#include <immintrin.h>

namespace
{
// Eight lanes; doubles in two halves.
struct Avx2
{
    static constexpr int width = 8;
    using F = __m256;
    using I = __m256i;
    using M = __m256i;
    struct W
    {
        __m256d lo, hi;
    };

    static F load (const float* p) noexcept { return _mm256_load_ps (p); }
    static I loadInt (const int* p) noexcept { return _mm256_load_si256 (reinterpret_cast<const __m256i*> (p)); }
    static void store (float* p, F a) noexcept { _mm256_store_ps (p, a); }
    static F set1 (float a) noexcept { return _mm256_set1_ps (a); }
    static W set1 (double a) noexcept { return { _mm256_set1_pd (a), _mm256_set1_pd (a) }; }
    static W loadWide (const double* p) noexcept { return { _mm256_load_pd (p), _mm256_load_pd (p + 4) }; }
    static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
    static F neg (F a) noexcept { return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f)); }
    static W add (W a, W b) noexcept { return { _mm256_add_pd (a.lo, b.lo), _mm256_add_pd (a.hi, b.hi) }; }
    static W mul (W a, W b) noexcept { return { _mm256_mul_pd (a.lo, b.lo), _mm256_mul_pd (a.hi, b.hi) }; }
    static W sub (W a, W b) noexcept { return { _mm256_sub_pd (a.lo, b.lo), _mm256_sub_pd (a.hi, b.hi) }; }
    static M less (F a, F b) noexcept { return _mm256_castps_si256 (_mm256_cmp_ps (a, b, _CMP_LT_OQ)); }
    static M atLeast (F a, F b) noexcept { return _mm256_castps_si256 (_mm256_cmp_ps (a, b, _CMP_GE_OQ)); }
    static M greater (W a, W b) noexcept
    {
        const __m256 halves = _mm256_shuffle_ps (_mm256_castpd_ps (_mm256_cmp_pd (a.lo, b.lo, _CMP_GT_OQ)),
                                                 _mm256_castpd_ps (_mm256_cmp_pd (a.hi, b.hi, _CMP_GT_OQ)), 0x88);
        return _mm256_permute4x64_epi64 (_mm256_castps_si256 (halves), 0xd8);
    }
    static M butNot (M a, M b) noexcept { return _mm256_andnot_si256 (b, a); }
    static W widen (F a) noexcept
    {
        return { _mm256_cvtps_pd (_mm256_castps256_ps128 (a)), _mm256_cvtps_pd (_mm256_extractf128_ps (a, 1)) };
    }
    static F narrow (W a) noexcept { return _mm256_set_m128 (_mm256_cvtpd_ps (a.hi), _mm256_cvtpd_ps (a.lo)); }
    static M equals (I a, int b) noexcept { return _mm256_cmpeq_epi32 (a, _mm256_set1_epi32 (b)); }
    static M negative (I a) noexcept { return _mm256_cmpgt_epi32 (_mm256_setzero_si256(), a); }
    static M either (M a, M b) noexcept { return _mm256_or_si256 (a, b); }
    static F select (M mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (mask)); }
    // a < b ? a : b and a > b ? a : b: b where either is NaN, as the instructions do.
    static F lower (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static F higher (F a, F b) noexcept { return _mm256_max_ps (a, b); }

    // For the library-reproducing kernels (TrigLanes.h).
    static F loadu (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void storeu (float* p, F a) noexcept { _mm256_storeu_ps (p, a); }
    static I bits (F a) noexcept { return _mm256_castps_si256 (a); }
    static F floats (I a) noexcept { return _mm256_castsi256_ps (a); }
    static I andInt (I a, int b) noexcept { return _mm256_and_si256 (a, _mm256_set1_epi32 (b)); }
    static I addInt (I a, int b) noexcept { return _mm256_add_epi32 (a, _mm256_set1_epi32 (b)); }
    static I shiftRight (I a, int n) noexcept { return _mm256_srai_epi32 (a, n); }
    static F bitXor (F a, F b) noexcept { return _mm256_xor_ps (a, b); }
    static M greater (I a, int b) noexcept { return _mm256_cmpgt_epi32 (a, _mm256_set1_epi32 (b)); }
    static M below (I a, int b) noexcept { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (b), a); }
    static M both (M a, M b) noexcept { return _mm256_and_si256 (a, b); }
    static int moveMask (M a) noexcept { return _mm256_movemask_ps (_mm256_castsi256_ps (a)); }
    static I truncate (W a) noexcept { return _mm256_set_m128i (_mm256_cvttpd_epi32 (a.hi), _mm256_cvttpd_epi32 (a.lo)); }
    // LcgRandom::nextFloat of eight generators, their seeds at s (advanced in place).
    static F nextFloat (int64_t* s) noexcept
    {
        const auto step = [] (__m256i x) noexcept
        {
            const __m256i low = _mm256_set1_epi64x (0xdeece66d);
            const __m256i mid = _mm256_add_epi64 (_mm256_mul_epu32 (x, _mm256_set1_epi64x (5)),
                                                  _mm256_mul_epu32 (_mm256_srli_epi64 (x, 32), low));
            const __m256i y = _mm256_add_epi64 (_mm256_add_epi64 (_mm256_mul_epu32 (x, low), _mm256_slli_epi64 (mid, 32)),
                                                _mm256_set1_epi64x (11));
            return _mm256_and_si256 (y, _mm256_set1_epi64x (0xffffffffffff));
        };
        const __m256i a = step (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s)));
        const __m256i b = step (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s + 4)));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (s), a);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (s + 4), b);
        return drawnFloat (a, b);
    }
    // LcgRandom::nextFloat's value of eight seeds, four in each argument (bits 16 to 47 of each;
    // those above are ignored).
    static F drawnFloat (__m256i low4, __m256i high4) noexcept
    {
        const __m256 mixed = _mm256_shuffle_ps (_mm256_castsi256_ps (_mm256_srli_epi64 (low4, 16)),
                                                _mm256_castsi256_ps (_mm256_srli_epi64 (high4, 16)), 0x88);
        const __m256i bits = _mm256_permute4x64_epi64 (_mm256_castps_si256 (mixed), 0xd8);
        // Unsigned to float: both 16-bit halves convert exactly, so their sum rounds once, as the
        // direct conversion does.
        const __m256 high = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srli_epi32 (bits, 16)), _mm256_set1_ps (65536.0f));
        const __m256 low = _mm256_cvtepi32_ps (_mm256_and_si256 (bits, _mm256_set1_epi32 (0xffff)));
        const __m256 f = _mm256_mul_ps (_mm256_add_ps (high, low), _mm256_set1_ps (0x1p-32f));
        const __m256 isOne = _mm256_cmp_ps (f, _mm256_set1_ps (1.0f), _CMP_EQ_OQ);
        return _mm256_blendv_ps (f, _mm256_set1_ps (1.0f - 0x1p-23f), isOne);
    }
    static W widenInt (I a) noexcept
    {
        return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)) };
    }
};
} // namespace

