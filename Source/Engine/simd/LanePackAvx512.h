#pragma once

// The sixteen-lane pack (see LanePacks.h); include only from files compiled for AVX-512 F, DQ, BW
// and VL.
#include <cstdint>
#include <immintrin.h>

namespace
{
// Sixteen lanes; doubles in two halves. Masks are the processor's mask registers: the switch
// arrays the kernels pass as masks (ints whose sign bit selects) turn into them on the way, so the
// kernels need no change.
struct Avx512
{
    static constexpr int width = 16;
    using F = __m512;
    using I = __m512i;
    struct M
    {
        __mmask16 k;
        M (__mmask16 bits) noexcept : k (bits) {}
        M (__m512i signs) noexcept : k (_mm512_movepi32_mask (signs)) {}
    };
    struct W
    {
        __m512d lo, hi;
    };

    static __m512 join (__m256 lo, __m256 hi) noexcept
    {
        return _mm512_insertf32x8 (_mm512_castps256_ps512 (lo), hi, 1);
    }

    static F load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static I loadInt (const int* p) noexcept { return _mm512_loadu_si512 (p); }
    static void store (float* p, F a) noexcept { _mm512_storeu_ps (p, a); }
    static F set1 (float a) noexcept { return _mm512_set1_ps (a); }
    static W set1 (double a) noexcept { return { _mm512_set1_pd (a), _mm512_set1_pd (a) }; }
    static W loadWide (const double* p) noexcept { return { _mm512_loadu_pd (p), _mm512_loadu_pd (p + 8) }; }
    static F add (F a, F b) noexcept { return _mm512_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm512_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm512_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm512_div_ps (a, b); }
    static F neg (F a) noexcept { return _mm512_xor_ps (a, _mm512_set1_ps (-0.0f)); }
    static W add (W a, W b) noexcept { return { _mm512_add_pd (a.lo, b.lo), _mm512_add_pd (a.hi, b.hi) }; }
    static W mul (W a, W b) noexcept { return { _mm512_mul_pd (a.lo, b.lo), _mm512_mul_pd (a.hi, b.hi) }; }
    static W sub (W a, W b) noexcept { return { _mm512_sub_pd (a.lo, b.lo), _mm512_sub_pd (a.hi, b.hi) }; }
    static M less (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    static M atLeast (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OQ); }
    static M greater (W a, W b) noexcept
    {
        const unsigned lo = _mm512_cmp_pd_mask (a.lo, b.lo, _CMP_GT_OQ);
        const unsigned hi = _mm512_cmp_pd_mask (a.hi, b.hi, _CMP_GT_OQ);
        return static_cast<__mmask16> (lo | (hi << 8));
    }
    static M butNot (M a, M b) noexcept { return static_cast<__mmask16> (a.k & ~b.k); }
    static W widen (F a) noexcept
    {
        return { _mm512_cvtps_pd (_mm512_castps512_ps256 (a)), _mm512_cvtps_pd (_mm512_extractf32x8_ps (a, 1)) };
    }
    static F narrow (W a) noexcept { return join (_mm512_cvtpd_ps (a.lo), _mm512_cvtpd_ps (a.hi)); }
    static M equals (I a, int b) noexcept { return _mm512_cmpeq_epi32_mask (a, _mm512_set1_epi32 (b)); }
    static M negative (I a) noexcept { return a; }
    static M either (M a, M b) noexcept { return static_cast<__mmask16> (a.k | b.k); }
    static F select (M m, F a, F b) noexcept { return _mm512_mask_blend_ps (m.k, b, a); }
    // select (mask, a, +0) and select (mask, +0, a).
    static F keep (M m, F a) noexcept { return _mm512_maskz_mov_ps (m.k, a); }
    static F keepUnless (M m, F a) noexcept { return _mm512_maskz_mov_ps (static_cast<__mmask16> (~m.k), a); }
    // The same straight from int lanes that hold whole masks (-1 or 0), as the eight-lane pack takes
    // them: one instruction, no mask register.
    static F keep (I mask, F a) noexcept { return _mm512_and_ps (_mm512_castsi512_ps (mask), a); }
    static F keepUnless (I mask, F a) noexcept { return _mm512_andnot_ps (_mm512_castsi512_ps (mask), a); }
    // a < b ? a : b and a > b ? a : b: b where either is NaN, as the instructions do.
    static F lower (F a, F b) noexcept { return _mm512_min_ps (a, b); }
    static F higher (F a, F b) noexcept { return _mm512_max_ps (a, b); }

    // For the library-reproducing kernels (TrigLanes.h).
    static F loadu (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static void storeu (float* p, F a) noexcept { _mm512_storeu_ps (p, a); }
    static I bits (F a) noexcept { return _mm512_castps_si512 (a); }
    static F floats (I a) noexcept { return _mm512_castsi512_ps (a); }
    static F floats (M a) noexcept { return _mm512_castsi512_ps (_mm512_movm_epi32 (a.k)); } // -1 or 0
    static I andInt (I a, int b) noexcept { return _mm512_and_si512 (a, _mm512_set1_epi32 (b)); }
    static I addInt (I a, int b) noexcept { return _mm512_add_epi32 (a, _mm512_set1_epi32 (b)); }
    static I shiftRight (I a, int n) noexcept { return _mm512_srai_epi32 (a, static_cast<unsigned> (n)); }
    static F bitXor (F a, F b) noexcept { return _mm512_xor_ps (a, b); }
    static M greater (I a, int b) noexcept { return _mm512_cmpgt_epi32_mask (a, _mm512_set1_epi32 (b)); }
    static M below (I a, int b) noexcept { return _mm512_cmplt_epi32_mask (a, _mm512_set1_epi32 (b)); }
    static M both (M a, M b) noexcept { return static_cast<__mmask16> (a.k & b.k); }
    static int moveMask (M a) noexcept { return a.k; }
    static I truncate (W a) noexcept
    {
        return _mm512_inserti32x8 (_mm512_castsi256_si512 (_mm512_cvttpd_epi32 (a.lo)), _mm512_cvttpd_epi32 (a.hi), 1);
    }

    // The generator's step x -> x * a + c of eight seeds, right in the low 48 bits (those above
    // are left over): one 64-bit multiply.
    struct LcgStep
    {
        __m512i a, c;

        LcgStep (uint64_t aIn, uint64_t cIn) noexcept
            : a (_mm512_set1_epi64 (static_cast<int64_t> (aIn))), c (_mm512_set1_epi64 (static_cast<int64_t> (cIn)))
        {
        }

        __m512i operator() (__m512i x) const noexcept { return _mm512_add_epi64 (_mm512_mullo_epi64 (x, a), c); }
    };
    static constexpr uint64_t lcgA = 0x5deece66d, lcgC = 11, lcgMask = 0xffffffffffff;

    // LcgRandom::nextFloat of sixteen generators, their seeds at s (advanced in place).
    static F nextFloat (int64_t* s) noexcept
    {
        const LcgStep step (lcgA, lcgC);
        const __m512i mask48 = _mm512_set1_epi64 (static_cast<int64_t> (lcgMask));
        const __m512i a = _mm512_and_si512 (step (_mm512_loadu_si512 (s)), mask48);
        const __m512i b = _mm512_and_si512 (step (_mm512_loadu_si512 (s + 8)), mask48);
        _mm512_storeu_si512 (s, a);
        _mm512_storeu_si512 (s + 8, b);
        return drawnFloat (a, b);
    }
    // LcgRandom::nextFloat's value of sixteen seeds, eight in each argument (bits 16 to 47 of
    // each; those above are ignored): the draw as unsigned, its top values replaced before the
    // conversion as there.
    static F drawnFloat (__m512i low8, __m512i high8) noexcept
    {
        const __m256i low = _mm512_cvtepi64_epi32 (_mm512_srli_epi64 (low8, 16));
        const __m256i high = _mm512_cvtepi64_epi32 (_mm512_srli_epi64 (high8, 16));
        const __m512i drawn = _mm512_inserti32x8 (_mm512_castsi256_si512 (low), high, 1);
        const __mmask16 top = _mm512_cmpge_epu32_mask (drawn, _mm512_set1_epi32 (static_cast<int> (0xffffff80u)));
        const __m512i kept = _mm512_mask_blend_epi32 (top, drawn, _mm512_set1_epi32 (static_cast<int> (0xfffffe00u)));
        return _mm512_mul_ps (_mm512_cvtepu32_ps (kept), _mm512_set1_ps (0x1p-32f));
    }
    static W widenInt (I a) noexcept
    {
        return { _mm512_cvtepi32_pd (_mm512_castsi512_si256 (a)),
                 _mm512_cvtepi32_pd (_mm512_extracti32x8_epi32 (a, 1)) };
    }
};
} // namespace
