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
    // select (mask, a, +0) and select (mask, +0, a) of whole masks (all bits of a lane alike).
    static F keep (M mask, F a) noexcept { return _mm256_and_ps (_mm256_castsi256_ps (mask), a); }
    static F keepUnless (M mask, F a) noexcept { return _mm256_andnot_ps (_mm256_castsi256_ps (mask), a); }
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

    // The generator's step x -> x * a + c of four seeds, right in the low 48 bits (those above are
    // left over). Of the cross products (each half of x times the other half of a, shifted up 32)
    // only bits 32 to 47 count: the 16-bit pieces at bits 0 and 32 give them in one multiply-add
    // of 16-bit pairs, signed, which leaves the low 16 bits of the sum as they are.
    struct LcgStep
    {
        __m256i aLow, crossFactors, c;

        LcgStep (uint64_t a, uint64_t cIn) noexcept
            : aLow (_mm256_set1_epi64x (static_cast<int64_t> (a & 0xffffffff))),
              crossFactors (_mm256_set1_epi64x (
                  static_cast<int64_t> (((a & 0xffff) << 48) | (((a >> 32) & 0xffff) << 32)))),
              c (_mm256_set1_epi64x (static_cast<int64_t> (cIn)))
        {
        }

        __m256i operator() (__m256i x) const noexcept
        {
            // Per seed: bits 0-15 and 32-47 side by side in the high half, the low half zero.
            const __m256i pick = _mm256_setr_epi8 (-1, -1, -1, -1, 0, 1, 4, 5, -1, -1, -1, -1, 8, 9, 12, 13,
                                                   -1, -1, -1, -1, 0, 1, 4, 5, -1, -1, -1, -1, 8, 9, 12, 13);
            const __m256i cross = _mm256_madd_epi16 (_mm256_shuffle_epi8 (x, pick), crossFactors);
            return _mm256_add_epi64 (_mm256_add_epi64 (_mm256_mul_epu32 (x, aLow), cross), c);
        }
    };
    static constexpr uint64_t lcgA = 0x5deece66d, lcgC = 11, lcgMask = 0xffffffffffff;

    // LcgRandom::nextFloat of eight generators, their seeds at s (advanced in place).
    static F nextFloat (int64_t* s) noexcept
    {
        const LcgStep step (lcgA, lcgC);
        const __m256i mask = _mm256_set1_epi64x (static_cast<int64_t> (lcgMask));
        const __m256i a =
            _mm256_and_si256 (step (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s))), mask);
        const __m256i b =
            _mm256_and_si256 (step (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s + 4))), mask);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (s), a);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (s + 4), b);
        return drawnFloat (a, b);
    }
    // LcgRandom::nextFloat's value of eight seeds, four in each argument (bits 16 to 47 of each;
    // those above are ignored).
    static F drawnFloat (__m256i low4, __m256i high4) noexcept
    {
        // The 32 bits under the exponent of 2^20 make the double 2^20 + drawn / 2^32; less 2^20
        // that is drawn / 2^32 exactly, which the float conversion rounds once, as the direct
        // conversion of the int does.
        const __m256i exponent = _mm256_set1_epi64x (0x4130000000000000);
        const __m256d offset = _mm256_set1_pd (0x1p20);
        const auto scaled = [&] (__m256i seeds) noexcept
        {
            const __m256i bits = _mm256_blend_epi32 (_mm256_srli_epi64 (seeds, 16), exponent, 0xaa);
            return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_castsi256_pd (bits), offset));
        };
        const __m256 f = _mm256_set_m128 (scaled (high4), scaled (low4));
        const __m256 isOne = _mm256_cmp_ps (f, _mm256_set1_ps (1.0f), _CMP_EQ_OQ);
        return _mm256_blendv_ps (f, _mm256_set1_ps (1.0f - 0x1p-23f), isOne);
    }
    static W widenInt (I a) noexcept
    {
        return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)) };
    }
};
} // namespace

