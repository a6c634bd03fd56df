#pragma once

// Packs of lanes for the kernels written once over a pack type P (FourPoleLanes.h, VoiceLanes.h):
// P::F float lanes, P::I int lanes, P::M lane masks, P::W double lanes as many as F, and the
// operations the kernels use. Each has the order of operations of the scalar expression it
// stands for, so every lane rounds as one voice alone does.
//
// The types live in an unnamed namespace: every file that includes this gets its own, and the
// AVX2 file (LanePackAvx2.h) its own, so the linker can never hand one processor's code to another.
#include "Engine/simd/ExpLanes.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/voice/LcgRandom.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
#if defined(__SSE2__)
// Four lanes; doubles in two halves.
struct Sse2
{
    static constexpr int width = 4;
    using F = __m128;
    using I = __m128i;
    using M = __m128i;
    struct W
    {
        __m128d lo, hi;
    };

    static F load (const float* p) noexcept { return _mm_load_ps (p); }
    static I loadInt (const int* p) noexcept { return _mm_load_si128 (reinterpret_cast<const __m128i*> (p)); }
    static void store (float* p, F a) noexcept { _mm_store_ps (p, a); }
    static F set1 (float a) noexcept { return _mm_set1_ps (a); }
    static W set1 (double a) noexcept { return { _mm_set1_pd (a), _mm_set1_pd (a) }; }
    static W loadWide (const double* p) noexcept { return { _mm_load_pd (p), _mm_load_pd (p + 2) }; }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    static F neg (F a) noexcept { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
    static W add (W a, W b) noexcept { return { _mm_add_pd (a.lo, b.lo), _mm_add_pd (a.hi, b.hi) }; }
    static W mul (W a, W b) noexcept { return { _mm_mul_pd (a.lo, b.lo), _mm_mul_pd (a.hi, b.hi) }; }
    static W sub (W a, W b) noexcept { return { _mm_sub_pd (a.lo, b.lo), _mm_sub_pd (a.hi, b.hi) }; }
    static M less (F a, F b) noexcept { return _mm_castps_si128 (_mm_cmplt_ps (a, b)); }
    static M atLeast (F a, F b) noexcept { return _mm_castps_si128 (_mm_cmpge_ps (a, b)); }
    static M greater (W a, W b) noexcept
    {
        return _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (_mm_cmpgt_pd (a.lo, b.lo)), _mm_castpd_ps (_mm_cmpgt_pd (a.hi, b.hi)), 0x88));
    }
    static M butNot (M a, M b) noexcept { return _mm_andnot_si128 (b, a); }
    static W widen (F a) noexcept { return { _mm_cvtps_pd (a), _mm_cvtps_pd (_mm_movehl_ps (a, a)) }; }
    static F narrow (W a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi)); }
    static M equals (I a, int b) noexcept { return _mm_cmpeq_epi32 (a, _mm_set1_epi32 (b)); }
    static M negative (I a) noexcept { return _mm_cmplt_epi32 (a, _mm_setzero_si128()); }
    static M either (M a, M b) noexcept { return _mm_or_si128 (a, b); }
    static F select (M mask, F a, F b) noexcept
    {
        const F m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
    }
    // select (mask, a, +0) and select (mask, +0, a) of whole masks (all bits of a lane alike).
    static F keep (M mask, F a) noexcept { return _mm_and_ps (_mm_castsi128_ps (mask), a); }
    static F keepUnless (M mask, F a) noexcept { return _mm_andnot_ps (_mm_castsi128_ps (mask), a); }
    // a < b ? a : b and a > b ? a : b: b where either is NaN, as the instructions do.
    static F lower (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static F higher (F a, F b) noexcept { return _mm_max_ps (a, b); }

    // For the library-reproducing kernels (TrigLanes.h).
    static F loadu (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void storeu (float* p, F a) noexcept { _mm_storeu_ps (p, a); }
    static I bits (F a) noexcept { return _mm_castps_si128 (a); }
    static F floats (I a) noexcept { return _mm_castsi128_ps (a); }
    static I andInt (I a, int b) noexcept { return _mm_and_si128 (a, _mm_set1_epi32 (b)); }
    static I addInt (I a, int b) noexcept { return _mm_add_epi32 (a, _mm_set1_epi32 (b)); }
    static I shiftRight (I a, int n) noexcept { return _mm_srai_epi32 (a, n); }
    static F bitXor (F a, F b) noexcept { return _mm_xor_ps (a, b); }
    static M greater (I a, int b) noexcept { return _mm_cmpgt_epi32 (a, _mm_set1_epi32 (b)); }
    static M below (I a, int b) noexcept { return _mm_cmplt_epi32 (a, _mm_set1_epi32 (b)); }
    static M both (M a, M b) noexcept { return _mm_and_si128 (a, b); }
    static int moveMask (M a) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (a)); }
    static I truncate (W a) noexcept { return _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (a.lo), _mm_cvttpd_epi32 (a.hi)); }

    // LcgRandom::nextFloat of four generators, their seeds at s (advanced in place).
    static F nextFloat (int64_t* s) noexcept
    {
        const auto step = [] (__m128i x) noexcept
        {
            const __m128i low = _mm_set1_epi64x (0xdeece66d);
            const __m128i mid = _mm_add_epi64 (_mm_mul_epu32 (x, _mm_set1_epi64x (5)), _mm_mul_epu32 (_mm_srli_epi64 (x, 32), low));
            const __m128i y = _mm_add_epi64 (_mm_add_epi64 (_mm_mul_epu32 (x, low), _mm_slli_epi64 (mid, 32)), _mm_set1_epi64x (11));
            return _mm_and_si128 (y, _mm_set1_epi64x (0xffffffffffff));
        };
        const __m128i a = step (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (s)));
        const __m128i b = step (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + 2)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (s), a);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (s + 2), b);
        const __m128i bits = _mm_castps_si128 (_mm_shuffle_ps (_mm_castsi128_ps (_mm_srli_epi64 (a, 16)),
                                                               _mm_castsi128_ps (_mm_srli_epi64 (b, 16)), 0x88));
        // Unsigned to float: both 16-bit halves convert exactly, so their sum rounds once, as the
        // direct conversion does.
        const __m128 high = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (bits, 16)), _mm_set1_ps (65536.0f));
        const __m128 low = _mm_cvtepi32_ps (_mm_and_si128 (bits, _mm_set1_epi32 (0xffff)));
        const __m128 f = _mm_mul_ps (_mm_add_ps (high, low), _mm_set1_ps (0x1p-32f));
        const __m128 isOne = _mm_cmpeq_ps (f, _mm_set1_ps (1.0f));
        return _mm_or_ps (_mm_and_ps (isOne, _mm_set1_ps (1.0f - 0x1p-23f)), _mm_andnot_ps (isOne, f));
    }
    static W widenInt (I a) noexcept { return { _mm_cvtepi32_pd (a), _mm_cvtepi32_pd (_mm_unpackhi_epi64 (a, a)) }; }
};
#endif

// One lane: the same operations on plain floats, doubles and ints.
struct ScalarPack
{
    static constexpr int width = 1;
    using F = float;
    using I = int;
    using M = bool;
    using W = double;

    static F load (const float* p) noexcept { return *p; }
    static I loadInt (const int* p) noexcept { return *p; }
    static void store (float* p, F a) noexcept { *p = a; }
    static F set1 (float a) noexcept { return a; }
    static W set1 (double a) noexcept { return a; }
    static W loadWide (const double* p) noexcept { return *p; }
    static F add (F a, F b) noexcept { return a + b; }
    static F sub (F a, F b) noexcept { return a - b; }
    static F mul (F a, F b) noexcept { return a * b; }
    static F div (F a, F b) noexcept { return a / b; }
    static F neg (F a) noexcept { return -a; }
    static W add (W a, W b) noexcept { return a + b; }
    static W mul (W a, W b) noexcept { return a * b; }
    static W sub (W a, W b) noexcept { return a - b; }
    static M less (F a, F b) noexcept { return a < b; }
    static M atLeast (F a, F b) noexcept { return a >= b; }
    static M greater (W a, W b) noexcept { return a > b; }
    static M butNot (M a, M b) noexcept { return a && ! b; }
    static int moveMask (M a) noexcept { return a ? 1 : 0; }
    static W widen (F a) noexcept { return static_cast<double> (a); }
    static F narrow (W a) noexcept { return static_cast<float> (a); }
    static M equals (I a, int b) noexcept { return a == b; }
    static M negative (I a) noexcept { return a < 0; }
    static M either (M a, M b) noexcept { return a || b; }
    static M both (M a, M b) noexcept { return a && b; }
    static F select (M mask, F a, F b) noexcept { return mask ? a : b; }
    static F keep (M mask, F a) noexcept { return mask ? a : 0.0f; }
    static F keepUnless (M mask, F a) noexcept { return mask ? 0.0f : a; }
    static F lower (F a, F b) noexcept { return a < b ? a : b; }
    static F higher (F a, F b) noexcept { return a > b ? a : b; }
    static W neg (W a) noexcept { return -a; }

    // For the library-reproducing kernels (TrigLanes.h, SineLanes.h, ExpLanes.h).
    static F loadu (const float* p) noexcept { return *p; }
    static void storeu (float* p, F a) noexcept { *p = a; }
    static I bits (F a) noexcept { return std::bit_cast<I> (a); }
    static F floats (I a) noexcept { return std::bit_cast<F> (a); }
    static I andInt (I a, int b) noexcept { return a & b; }
    static I addInt (I a, int b) noexcept { return a + b; }
    static I shiftRight (I a, int n) noexcept { return a >> n; }
    static F bitXor (F a, F b) noexcept { return floats (bits (a) ^ bits (b)); }
    static M greater (I a, int b) noexcept { return a > b; }
    static M below (I a, int b) noexcept { return a < b; }
    // Toward zero, as the conversion instruction: its callers keep a within the int range.
    static I truncate (W a) noexcept { return static_cast<I> (a); }
    static W widenInt (I a) noexcept { return static_cast<W> (a); }
    // 2^(k/32) from k + ExpKernel::shift (ExpLanes.h).
    static W twoToThe (W shifted) noexcept
    {
        const auto k = std::bit_cast<uint64_t> (shifted);
        return std::bit_cast<W> (ExpKernel::table[k % 32] + (k << (52 - 5)));
    }

    static F nextFloat (int64_t* s) noexcept
    {
        LcgRandom rng (*s);
        const float f = rng.nextFloat();
        *s = rng.getSeed();
        return f;
    }
};

#if defined(__SSE2__)
using BaselinePack = Sse2;
#else
using BaselinePack = ScalarPack;
#endif

// Runs a kernel over lanes [0, n): whole packs of eight where the processor has AVX2 (avx2 takes
// the count, a multiple of 8; from sixteen lanes on it runs packs of sixteen, then the last eight,
// where the processor has AVX-512), whole baseline packs, then the last lanes one at a time, so no
// lane is ever made up.
template <typename Lanes>
void runLanes (Lanes& lanes, int n, void (*avx2) (Lanes&, int) noexcept, void (*baseline) (Lanes&, int) noexcept,
               void (*one) (Lanes&, int) noexcept) noexcept
{
    int i = 0;
    if (SimdLevel::avx2() && n >= 8)
    {
        i = n / 8 * 8;
        avx2 (lanes, i);
    }
    for (; i + BaselinePack::width <= n; i += BaselinePack::width)
        baseline (lanes, i);
    for (; i < n; ++i)
        one (lanes, i);
}
} // namespace

