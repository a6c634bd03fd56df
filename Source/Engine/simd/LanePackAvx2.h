#pragma once

// The eight-lane pack (see LanePacks.h); include only from files compiled with -mavx2.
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
    static W widen (F a) noexcept
    {
        return { _mm256_cvtps_pd (_mm256_castps256_ps128 (a)), _mm256_cvtps_pd (_mm256_extractf128_ps (a, 1)) };
    }
    static F narrow (W a) noexcept { return _mm256_set_m128 (_mm256_cvtpd_ps (a.hi), _mm256_cvtpd_ps (a.lo)); }
    static M equals (I a, int b) noexcept { return _mm256_cmpeq_epi32 (a, _mm256_set1_epi32 (b)); }
    static M negative (I a) noexcept { return _mm256_cmpgt_epi32 (_mm256_setzero_si256(), a); }
    static M either (M a, M b) noexcept { return _mm256_or_si256 (a, b); }
    static F select (M mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (mask)); }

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
    static W widenInt (I a) noexcept
    {
        return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)) };
    }
};
} // namespace

