#include "Engine/simd/BatchMath.h"

#include "Engine/simd/SimdLevel.h"

#include <algorithm>

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace
{
// Lanes the vector code does not reproduce are recomputed by the library call.
template <typename Fn, int lanes = 4>
void fixLanes (float* v, const float* in, int mask, Fn fn) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        if ((mask & (1 << lane)) != 0)
            v[lane] = fn (in[lane]);
}

//==============================================================================
// expf: x * 32 / ln 2 = k + r, exp(x) = 2^(k/32) * 2^(r/32), in double. The library picks a build
// with fused multiply-adds where the processor has them (and AVX2); so do we, with the fusions
// that build makes.
constexpr uint64_t exp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double expInvLn2N = 0x1.71547652b82fep+0 * 32;
constexpr double expShift = 0x1.8p+52;
constexpr double expC0 = 0x1.c6af84b912394p-5 / 32 / 32 / 32;
constexpr double expC1 = 0x1.ebfce50fac4f3p-3 / 32 / 32;
constexpr double expC2 = 0x1.62e42ff0c52d6p-1 / 32;

// |x| >= 88 or not finite: the library's call handles those lanes.
int expSpecialLanes (__m128 x) noexcept
{
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (x), 20), _mm_set1_epi32 (0x7ff));
    return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (top, _mm_set1_epi32 (0x42b - 1))));
}

__m128d expHalf (__m128d xd) noexcept
{
    const __m128d z = _mm_mul_pd (_mm_set1_pd (expInvLn2N), xd);
    __m128d kd = _mm_add_pd (z, _mm_set1_pd (expShift));
    const __m128i ki = _mm_castpd_si128 (kd);
    kd = _mm_sub_pd (kd, _mm_set1_pd (expShift));
    const __m128d r = _mm_sub_pd (z, kd);

    const auto k0 = static_cast<uint64_t> (_mm_cvtsi128_si64 (ki));
    const auto k1 = static_cast<uint64_t> (_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (ki, ki)));
    const __m128i t = _mm_add_epi64 (_mm_set_epi64x (static_cast<int64_t> (exp2Table[k1 % 32]),
                                                     static_cast<int64_t> (exp2Table[k0 % 32])),
                                     _mm_slli_epi64 (ki, 52 - 5));
    const __m128d s = _mm_castsi128_pd (t);

    const __m128d p = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (expC0), r), _mm_set1_pd (expC1));
    const __m128d r2 = _mm_mul_pd (r, r);
    __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (expC2), r), _mm_set1_pd (1.0));
    y = _mm_add_pd (_mm_mul_pd (p, r2), y);
    return _mm_mul_pd (y, s);
}

void exp4 (float* v) noexcept
{
    alignas (16) float in[4];
    const __m128 x = _mm_loadu_ps (v);
    _mm_store_ps (in, x);
    const int special = expSpecialLanes (x);

    const __m128d lo = expHalf (_mm_cvtps_pd (x));
    const __m128d hi = expHalf (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
    _mm_storeu_ps (v, _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)));

    if (special != 0)
        fixLanes (v, in, special, [] (float a) { return std::exp (a); });
}

__attribute__ ((target ("avx2,fma"))) void exp4Fused (float* v) noexcept
{
    alignas (16) float in[4];
    const __m128 x = _mm_loadu_ps (v);
    _mm_store_ps (in, x);
    const int special = expSpecialLanes (x);

    const __m256d xd = _mm256_cvtps_pd (x);
    const __m256d invLn2N = _mm256_set1_pd (expInvLn2N);
    __m256d kd = _mm256_fmadd_pd (invLn2N, xd, _mm256_set1_pd (expShift));
    const __m256i ki = _mm256_castpd_si256 (kd);
    kd = _mm256_sub_pd (kd, _mm256_set1_pd (expShift));
    const __m256d r = _mm256_fmsub_pd (invLn2N, xd, kd);

    const __m256i index = _mm256_and_si256 (ki, _mm256_set1_epi64x (31));
    const __m256i t = _mm256_add_epi64 (_mm256_i64gather_epi64 (reinterpret_cast<const long long*> (exp2Table), index, 8),
                                        _mm256_slli_epi64 (ki, 52 - 5));
    const __m256d s = _mm256_castsi256_pd (t);

    const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (expC0), _mm256_set1_pd (expC1));
    const __m256d r2 = _mm256_mul_pd (r, r);
    __m256d y = _mm256_fmadd_pd (r, _mm256_set1_pd (expC2), _mm256_set1_pd (1.0));
    y = _mm256_fmadd_pd (p, r2, y);
    _mm_storeu_ps (v, _mm256_cvtpd_ps (_mm256_mul_pd (y, s)));

    if (special != 0)
        fixLanes (v, in, special, [] (float a) { return std::exp (a); });
}

bool libraryExpIsFused() noexcept
{
    static const bool fused = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    return fused;
}

//==============================================================================
// tanf: |x| <= pi/4 directly, otherwise reduced by the nearest multiple of pi/2 in double.
__m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

__m128 maskBits (__m128 x) noexcept
{
    return _mm_castsi128_ps (_mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (static_cast<int> (0xfffff000))));
}

// Reduces two lanes: returns the reduced value in double and the quadrant.
__m128d reduceHalf (__m128d dx, __m128i& n) noexcept
{
    const __m128d r = _mm_mul_pd (dx, _mm_set1_pd (0x1.45F306DC9C883p+23));
    n = _mm_srai_epi32 (_mm_add_epi32 (_mm_cvttpd_epi32 (r), _mm_set1_epi32 (0x800000)), 24);
    return _mm_sub_pd (dx, _mm_mul_pd (_mm_cvtepi32_pd (n), _mm_set1_pd (0x1.921FB54442D18p0)));
}

void tan4 (float* v) noexcept
{
    alignas (16) float in[4];
    const __m128 x0 = _mm_loadu_ps (v);
    _mm_store_ps (in, x0);

    const __m128i ix0 = _mm_and_si128 (_mm_castps_si128 (x0), _mm_set1_epi32 (0x7fffffff));
    const __m128 reduce = _mm_castsi128_ps (_mm_cmpgt_epi32 (ix0, _mm_set1_epi32 (0x3f490fda)));
    // Tiny, large (the fast reduction's range and more) or not finite: the library's call.
    int fallback = _mm_movemask_ps (_mm_castsi128_ps (_mm_or_si128 (_mm_cmplt_epi32 (ix0, _mm_set1_epi32 (0x39000000)),
                                                                    _mm_cmpgt_epi32 (ix0, _mm_set1_epi32 (0x42800000 - 1)))));

    // Argument reduction for the lanes beyond pi/4: y0 + y1, quadrant n.
    __m128i nLo, nHi;
    const __m128d dLo = reduceHalf (_mm_cvtps_pd (x0), nLo);
    const __m128d dHi = reduceHalf (_mm_cvtps_pd (_mm_movehl_ps (x0, x0)), nHi);
    const __m128 y0r = _mm_movelh_ps (_mm_cvtpd_ps (dLo), _mm_cvtpd_ps (dHi));
    const __m128d y0Lo = _mm_cvtps_pd (y0r);
    const __m128d y0Hi = _mm_cvtps_pd (_mm_movehl_ps (y0r, y0r));
    const __m128 y1r = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (dLo, y0Lo)), _mm_cvtpd_ps (_mm_sub_pd (dHi, y0Hi)));
    const __m128i n = _mm_unpacklo_epi64 (nLo, nHi);
    const __m128 odd = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));

    __m128 x = select (reduce, y0r, x0);
    __m128 y = _mm_and_ps (reduce, y1r);
    const __m128 iyNeg = _mm_and_ps (reduce, odd); // iy = -1
    const __m128 iyF = select (iyNeg, _mm_set1_ps (-1.0f), _mm_set1_ps (1.0f));

    // Kernel.
    const __m128i hx = _mm_castps_si128 (x);
    const __m128i ix = _mm_and_si128 (hx, _mm_set1_epi32 (0x7fffffff));
    fallback |= _mm_movemask_ps (_mm_and_ps (reduce, _mm_castsi128_ps (_mm_cmplt_epi32 (ix, _mm_set1_epi32 (0x39000000)))));
    const __m128 big = _mm_castsi128_ps (_mm_cmpgt_epi32 (ix, _mm_set1_epi32 (0x3f2ca140 - 1)));
    const __m128 negative = _mm_castsi128_ps (_mm_srai_epi32 (hx, 31));

    {
        const __m128 flip = _mm_and_ps (big, negative);
        const __m128 signBit = _mm_and_ps (flip, _mm_set1_ps (-0.0f));
        const __m128 xa = _mm_xor_ps (x, signBit);
        const __m128 ya = _mm_xor_ps (y, signBit);
        const __m128 z = _mm_sub_ps (_mm_set1_ps (7.8539812565e-01f), xa);
        const __m128 w = _mm_sub_ps (_mm_set1_ps (3.7748947079e-08f), ya);
        const __m128 xb = _mm_add_ps (z, w);
        x = select (big, xb, x);
        y = _mm_andnot_ps (big, y);
        const __m128 absXb = _mm_and_ps (xb, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        fallback |= _mm_movemask_ps (_mm_and_ps (big, _mm_cmplt_ps (absXb, _mm_set1_ps (0x1p-13f))));
    }

    const auto c = [] (float k) { return _mm_set1_ps (k); };
    const __m128 z = _mm_mul_ps (x, x);
    __m128 w = _mm_mul_ps (z, z);
    __m128 r = _mm_add_ps (c (1.3333334029e-01f), _mm_mul_ps (w, _mm_add_ps (c (2.1869488060e-02f), _mm_mul_ps (w, _mm_add_ps (c (3.5920790397e-03f),
               _mm_mul_ps (w, _mm_add_ps (c (5.8804126456e-04f), _mm_mul_ps (w, _mm_add_ps (c (7.8179444245e-05f), _mm_mul_ps (w, c (-1.8558637748e-05f)))))))))));
    __m128 vv = _mm_mul_ps (z, _mm_add_ps (c (5.3968254477e-02f), _mm_mul_ps (w, _mm_add_ps (c (8.8632395491e-03f), _mm_mul_ps (w, _mm_add_ps (c (1.4562094584e-03f),
                _mm_mul_ps (w, _mm_add_ps (c (2.4646313977e-04f), _mm_mul_ps (w, _mm_add_ps (c (7.1407252108e-05f), _mm_mul_ps (w, c (2.5907305826e-05f))))))))))));
    __m128 s = _mm_mul_ps (z, x);
    r = _mm_add_ps (y, _mm_mul_ps (z, _mm_add_ps (_mm_mul_ps (s, _mm_add_ps (r, vv)), y)));
    r = _mm_add_ps (r, _mm_mul_ps (c (3.3333334327e-01f), s));
    w = _mm_add_ps (x, r);

    // |x| >= 0.6744: sign * (iy - 2 * (x - (w * w / (w + iy) - r))), sign from the kernel's input.
    const __m128 sign = select (negative, c (-1.0f), c (1.0f));
    const __m128 bigResult = _mm_mul_ps (sign, _mm_sub_ps (iyF, _mm_mul_ps (c (2.0f), _mm_sub_ps (x, _mm_sub_ps (_mm_div_ps (_mm_mul_ps (w, w), _mm_add_ps (w, iyF)), r)))));

    // iy = -1 below 0.6744: -1 / (x + r) with the split division.
    const __m128 zm = maskBits (w);
    const __m128 vm = _mm_sub_ps (r, _mm_sub_ps (zm, x));
    const __m128 a = _mm_div_ps (c (-1.0f), w);
    const __m128 t = maskBits (a);
    const __m128 sm = _mm_add_ps (c (1.0f), _mm_mul_ps (t, zm));
    const __m128 negResult = _mm_add_ps (t, _mm_mul_ps (a, _mm_add_ps (sm, _mm_mul_ps (t, vm))));

    const __m128 result = select (big, bigResult, select (iyNeg, negResult, w));
    _mm_storeu_ps (v, result);

    if (fallback != 0)
        fixLanes (v, in, fallback, [] (float q) { return std::tan (q); });
}

//==============================================================================
// atanf: reduced around 0.5, 1, 1.5 or infinity, then an odd polynomial.
void atan4 (float* v) noexcept
{
    alignas (16) float in[4];
    const __m128 x0 = _mm_loadu_ps (v);
    _mm_store_ps (in, x0);

    const auto c = [] (float k) { return _mm_set1_ps (k); };
    const __m128i hx = _mm_castps_si128 (x0);
    const __m128i ix = _mm_and_si128 (hx, _mm_set1_epi32 (0x7fffffff));
    const int fallback = _mm_movemask_ps (_mm_castsi128_ps (_mm_or_si128 (_mm_cmplt_epi32 (ix, _mm_set1_epi32 (0x31000000)),
                                                                          _mm_cmpgt_epi32 (ix, _mm_set1_epi32 (0x4c000000 - 1)))));

    const auto below = [&ix] (int bound) { return _mm_castsi128_ps (_mm_cmplt_epi32 (ix, _mm_set1_epi32 (bound))); };
    const __m128 plain = below (0x3ee00000); // id -1
    const __m128 id0 = below (0x3f300000);
    const __m128 id1 = below (0x3f980000);
    const __m128 id2 = below (0x401c0000);

    const __m128 ax = _mm_and_ps (x0, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    const __m128 num = select (id0, _mm_sub_ps (_mm_mul_ps (c (2.0f), ax), c (1.0f)),
                       select (id1, _mm_sub_ps (ax, c (1.0f)),
                       select (id2, _mm_sub_ps (ax, c (1.5f)), c (-1.0f))));
    const __m128 den = select (id0, _mm_add_ps (c (2.0f), ax),
                       select (id1, _mm_add_ps (ax, c (1.0f)),
                       select (id2, _mm_add_ps (c (1.0f), _mm_mul_ps (c (1.5f), ax)), ax)));
    const __m128 x = select (plain, x0, _mm_div_ps (num, den));

    const __m128 hi = select (id0, c (4.6364760399e-01f), select (id1, c (7.8539812565e-01f), select (id2, c (9.8279368877e-01f), c (1.5707962513e+00f))));
    const __m128 lo = select (id0, c (5.0121582440e-09f), select (id1, c (3.7748947079e-08f), select (id2, c (3.4473217170e-08f), c (7.5497894159e-08f))));

    const __m128 z = _mm_mul_ps (x, x);
    const __m128 w = _mm_mul_ps (z, z);
    const __m128 s1 = _mm_mul_ps (z, _mm_add_ps (c (3.3333334327e-01f), _mm_mul_ps (w, _mm_add_ps (c (1.4285714924e-01f), _mm_mul_ps (w, _mm_add_ps (c (9.0908870101e-02f),
                      _mm_mul_ps (w, _mm_add_ps (c (6.6610731184e-02f), _mm_mul_ps (w, _mm_add_ps (c (4.9768779427e-02f), _mm_mul_ps (w, c (1.6285819933e-02f))))))))))));
    const __m128 s2 = _mm_mul_ps (w, _mm_add_ps (c (-2.0000000298e-01f), _mm_mul_ps (w, _mm_add_ps (c (-1.1111110449e-01f), _mm_mul_ps (w, _mm_add_ps (c (-7.6918758452e-02f),
                      _mm_mul_ps (w, _mm_add_ps (c (-5.8335702866e-02f), _mm_mul_ps (w, c (-3.6531571299e-02f))))))))));
    const __m128 sum = _mm_add_ps (s1, s2);

    const __m128 plainResult = _mm_sub_ps (x, _mm_mul_ps (x, sum));
    const __m128 reduced = _mm_sub_ps (hi, _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (x, sum), lo), x));
    const __m128 signBit = _mm_and_ps (x0, c (-0.0f));
    _mm_storeu_ps (v, select (plain, plainResult, _mm_xor_ps (reduced, signBit)));

    if (fallback != 0)
        fixLanes (v, in, fallback, [] (float q) { return std::atan (q); });
}

template <typename Block, typename Fn>
void forBlocks (float* values, int count, Block block, Fn fn) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        block (values + i);
    for (; i < count; ++i)
        values[i] = fn (values[i]);
}

// Eight lanes at a time where the processor has AVX2, the rest four at a time.
template <typename Fn>
void forWideBlocks (float* values, int count, int (*block8) (float*) noexcept, void (*block4) (float*) noexcept, Fn fn) noexcept
{
    int i = 0;
    if (SimdLevel::avx2())
    {
        for (; i + 8 <= count; i += 8)
        {
            alignas (32) float in[8];
            std::copy (values + i, values + i + 8, in);
            if (const int fallback = block8 (values + i); fallback != 0)
                fixLanes<Fn, 8> (values + i, in, fallback, fn);
        }
    }
    forBlocks (values + i, count - i, block4, fn);
}
} // namespace

void BatchMath::exp (float* values, int count) noexcept
{
    if (libraryExpIsFused())
        forBlocks (values, count, exp4Fused, [] (float a) { return std::exp (a); });
    else
        forBlocks (values, count, exp4, [] (float a) { return std::exp (a); });
}

void BatchMath::tan (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::tan8Avx2, tan4, [] (float a) { return std::tan (a); });
}

void BatchMath::atan (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::atan8Avx2, atan4, [] (float a) { return std::atan (a); });
}

#else // no SSE2: the library calls themselves

void BatchMath::exp (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::exp (values[i]);
}

void BatchMath::tan (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::tan (values[i]);
}

void BatchMath::atan (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::atan (values[i]);
}
#endif
