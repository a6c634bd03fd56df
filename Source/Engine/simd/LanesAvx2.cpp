// Compiled with -mavx2 (see CMakeLists.txt); called only where the processor has AVX2. Uses
// nothing but intrinsics and this file's own functions, so no AVX2 code can stand in for a shared
// inline function elsewhere.
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/simd/LanePackAvx2.h"

void SimdLevel::fourPoleStepAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        FourPoleLanes::step<Avx2> (lanes, i);
}

void SimdLevel::glideAvx2 (VoiceLanes::GlideLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::glide<Avx2> (lanes, i);
}

void SimdLevel::shapeInputAvx2 (VoiceLanes::ShapeLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::shapeInput<Avx2> (lanes, i);
}
namespace
{
__m256 select (__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (mask, a), _mm256_andnot_ps (mask, b));
}

__m256 maskBits (__m256 x) noexcept
{
    return _mm256_castsi256_ps (_mm256_and_si256 (_mm256_castps_si256 (x), _mm256_set1_epi32 (static_cast<int> (0xfffff000))));
}

__m256 castMask (__m256i m) noexcept
{
    return _mm256_castsi256_ps (m);
}

// Reduces four lanes: returns the reduced value in double and the quadrant.
__m256d reduceQuarter (__m256d dx, __m128i& n) noexcept
{
    const __m256d r = _mm256_mul_pd (dx, _mm256_set1_pd (0x1.45F306DC9C883p+23));
    n = _mm_srai_epi32 (_mm_add_epi32 (_mm256_cvttpd_epi32 (r), _mm_set1_epi32 (0x800000)), 24);
    return _mm256_sub_pd (dx, _mm256_mul_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (0x1.921FB54442D18p0)));
}
} // namespace

// BatchMath's tan4 on eight lanes, operation for operation.
int SimdLevel::tan8Avx2 (float* v) noexcept
{
    const __m256 x0 = _mm256_loadu_ps (v);

    const __m256i ix0 = _mm256_and_si256 (_mm256_castps_si256 (x0), _mm256_set1_epi32 (0x7fffffff));
    const __m256 reduce = castMask (_mm256_cmpgt_epi32 (ix0, _mm256_set1_epi32 (0x3f490fda)));
    int fallback = _mm256_movemask_ps (castMask (_mm256_or_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x39000000), ix0),
                                                                  _mm256_cmpgt_epi32 (ix0, _mm256_set1_epi32 (0x42800000 - 1)))));

    __m128i nLo, nHi;
    const __m256d dLo = reduceQuarter (_mm256_cvtps_pd (_mm256_castps256_ps128 (x0)), nLo);
    const __m256d dHi = reduceQuarter (_mm256_cvtps_pd (_mm256_extractf128_ps (x0, 1)), nHi);
    const __m128 y0Lo = _mm256_cvtpd_ps (dLo);
    const __m128 y0Hi = _mm256_cvtpd_ps (dHi);
    const __m256 y0r = _mm256_set_m128 (y0Hi, y0Lo);
    const __m256 y1r = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_sub_pd (dHi, _mm256_cvtps_pd (y0Hi))),
                                        _mm256_cvtpd_ps (_mm256_sub_pd (dLo, _mm256_cvtps_pd (y0Lo))));
    const __m256i n = _mm256_set_m128i (nHi, nLo);
    const __m256 odd = castMask (_mm256_cmpeq_epi32 (_mm256_and_si256 (n, _mm256_set1_epi32 (1)), _mm256_set1_epi32 (1)));

    __m256 x = select (reduce, y0r, x0);
    __m256 y = _mm256_and_ps (reduce, y1r);
    const __m256 iyNeg = _mm256_and_ps (reduce, odd);
    const __m256 iyF = select (iyNeg, _mm256_set1_ps (-1.0f), _mm256_set1_ps (1.0f));

    const __m256i hx = _mm256_castps_si256 (x);
    const __m256i ix = _mm256_and_si256 (hx, _mm256_set1_epi32 (0x7fffffff));
    fallback |= _mm256_movemask_ps (_mm256_and_ps (reduce, castMask (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x39000000), ix))));
    const __m256 big = castMask (_mm256_cmpgt_epi32 (ix, _mm256_set1_epi32 (0x3f2ca140 - 1)));
    const __m256 negative = castMask (_mm256_srai_epi32 (hx, 31));

    {
        const __m256 flip = _mm256_and_ps (big, negative);
        const __m256 signBit = _mm256_and_ps (flip, _mm256_set1_ps (-0.0f));
        const __m256 xa = _mm256_xor_ps (x, signBit);
        const __m256 ya = _mm256_xor_ps (y, signBit);
        const __m256 z = _mm256_sub_ps (_mm256_set1_ps (7.8539812565e-01f), xa);
        const __m256 w = _mm256_sub_ps (_mm256_set1_ps (3.7748947079e-08f), ya);
        const __m256 xb = _mm256_add_ps (z, w);
        x = select (big, xb, x);
        y = _mm256_andnot_ps (big, y);
        const __m256 absXb = _mm256_and_ps (xb, castMask (_mm256_set1_epi32 (0x7fffffff)));
        fallback |= _mm256_movemask_ps (_mm256_and_ps (big, _mm256_cmp_ps (absXb, _mm256_set1_ps (0x1p-13f), _CMP_LT_OQ)));
    }

    const auto c = [] (float k) { return _mm256_set1_ps (k); };
    const auto add = [] (__m256 a, __m256 b) { return _mm256_add_ps (a, b); };
    const auto mul = [] (__m256 a, __m256 b) { return _mm256_mul_ps (a, b); };
    const auto sub = [] (__m256 a, __m256 b) { return _mm256_sub_ps (a, b); };
    const __m256 z = mul (x, x);
    __m256 w = mul (z, z);
    __m256 r = add (c (1.3333334029e-01f), mul (w, add (c (2.1869488060e-02f), mul (w, add (c (3.5920790397e-03f),
               mul (w, add (c (5.8804126456e-04f), mul (w, add (c (7.8179444245e-05f), mul (w, c (-1.8558637748e-05f)))))))))));
    __m256 vv = mul (z, add (c (5.3968254477e-02f), mul (w, add (c (8.8632395491e-03f), mul (w, add (c (1.4562094584e-03f),
                mul (w, add (c (2.4646313977e-04f), mul (w, add (c (7.1407252108e-05f), mul (w, c (2.5907305826e-05f))))))))))));
    __m256 s = mul (z, x);
    r = add (y, mul (z, add (mul (s, add (r, vv)), y)));
    r = add (r, mul (c (3.3333334327e-01f), s));
    w = add (x, r);

    const __m256 sign = select (negative, c (-1.0f), c (1.0f));
    const __m256 bigResult = mul (sign, sub (iyF, mul (c (2.0f), sub (x, sub (_mm256_div_ps (mul (w, w), add (w, iyF)), r)))));

    const __m256 zm = maskBits (w);
    const __m256 vm = sub (r, sub (zm, x));
    const __m256 a = _mm256_div_ps (c (-1.0f), w);
    const __m256 t = maskBits (a);
    const __m256 sm = add (c (1.0f), mul (t, zm));
    const __m256 negResult = add (t, mul (a, add (sm, mul (t, vm))));

    _mm256_storeu_ps (v, select (big, bigResult, select (iyNeg, negResult, w)));
    return fallback;
}

// BatchMath's atan4 on eight lanes, operation for operation.
int SimdLevel::atan8Avx2 (float* v) noexcept
{
    const __m256 x0 = _mm256_loadu_ps (v);

    const auto c = [] (float k) { return _mm256_set1_ps (k); };
    const auto add = [] (__m256 a, __m256 b) { return _mm256_add_ps (a, b); };
    const auto mul = [] (__m256 a, __m256 b) { return _mm256_mul_ps (a, b); };
    const auto sub = [] (__m256 a, __m256 b) { return _mm256_sub_ps (a, b); };
    const __m256i hx = _mm256_castps_si256 (x0);
    const __m256i ix = _mm256_and_si256 (hx, _mm256_set1_epi32 (0x7fffffff));
    const int fallback = _mm256_movemask_ps (castMask (_mm256_or_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x31000000), ix),
                                                                        _mm256_cmpgt_epi32 (ix, _mm256_set1_epi32 (0x4c000000 - 1)))));

    const auto below = [&ix] (int bound) { return castMask (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (bound), ix)); };
    const __m256 plain = below (0x3ee00000);
    const __m256 id0 = below (0x3f300000);
    const __m256 id1 = below (0x3f980000);
    const __m256 id2 = below (0x401c0000);

    const __m256 ax = _mm256_and_ps (x0, castMask (_mm256_set1_epi32 (0x7fffffff)));
    const __m256 num = select (id0, sub (mul (c (2.0f), ax), c (1.0f)),
                       select (id1, sub (ax, c (1.0f)),
                       select (id2, sub (ax, c (1.5f)), c (-1.0f))));
    const __m256 den = select (id0, add (c (2.0f), ax),
                       select (id1, add (ax, c (1.0f)),
                       select (id2, add (c (1.0f), mul (c (1.5f), ax)), ax)));
    const __m256 x = select (plain, x0, _mm256_div_ps (num, den));

    const __m256 hi = select (id0, c (4.6364760399e-01f), select (id1, c (7.8539812565e-01f), select (id2, c (9.8279368877e-01f), c (1.5707962513e+00f))));
    const __m256 lo = select (id0, c (5.0121582440e-09f), select (id1, c (3.7748947079e-08f), select (id2, c (3.4473217170e-08f), c (7.5497894159e-08f))));

    const __m256 z = mul (x, x);
    const __m256 w = mul (z, z);
    const __m256 s1 = mul (z, add (c (3.3333334327e-01f), mul (w, add (c (1.4285714924e-01f), mul (w, add (c (9.0908870101e-02f),
                      mul (w, add (c (6.6610731184e-02f), mul (w, add (c (4.9768779427e-02f), mul (w, c (1.6285819933e-02f))))))))))));
    const __m256 s2 = mul (w, add (c (-2.0000000298e-01f), mul (w, add (c (-1.1111110449e-01f), mul (w, add (c (-7.6918758452e-02f),
                      mul (w, add (c (-5.8335702866e-02f), mul (w, c (-3.6531571299e-02f))))))))));
    const __m256 sum = add (s1, s2);

    const __m256 plainResult = sub (x, mul (x, sum));
    const __m256 reduced = sub (hi, sub (sub (mul (x, sum), lo), x));
    const __m256 signBit = _mm256_and_ps (x0, c (-0.0f));
    _mm256_storeu_ps (v, select (plain, plainResult, _mm256_xor_ps (reduced, signBit)));
    return fallback;
}

void SimdLevel::twoPoleAvx2 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::twoPole<Avx2> (lanes, i);
}
#endif
