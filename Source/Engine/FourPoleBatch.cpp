#include "Engine/FourPoleBatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int FourPoleBatch::add (const FilterSection& filter, float x, float g) noexcept
{
    const int lane = count++;
    input[lane] = x;
    gain[lane] = g;
    feedback[lane] = filter.feedback4Pole;
    s1[lane] = filter.s1;
    s2[lane] = filter.s2;
    s3[lane] = filter.s3;
    s4[lane] = filter.s4;
    res4Corr[lane] = filter.res4Corr;
    frac[lane] = filter.multimodeFrac;
    section[lane] = filter.multimodeSection;
    return lane;
}

#if defined(__SSE2__)
namespace
{
// Float lanes widened to double in two halves, added, and narrowed back: (float) ((double) a + (double) b).
struct Wide
{
    __m128d lo, hi;
};

Wide widen (__m128 a) noexcept
{
    return { _mm_cvtps_pd (a), _mm_cvtps_pd (_mm_movehl_ps (a, a)) };
}

Wide sum (Wide a, Wide b) noexcept
{
    return { _mm_add_pd (a.lo, b.lo), _mm_add_pd (a.hi, b.hi) };
}

__m128 narrow (Wide a) noexcept
{
    return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi));
}

// onePoleTpt on four lanes.
__m128 onePole (__m128 x, __m128& state, __m128 g, __m128 onePlusG) noexcept
{
    const __m128 v = _mm_div_ps (_mm_mul_ps (_mm_sub_ps (x, state), g), onePlusG);
    const Wide wv = widen (v);
    const Wide y = sum (widen (state), wv);
    state = narrow (sum (y, wv));
    return narrow (y);
}

__m128 select (__m128i mask, __m128 a, __m128 b) noexcept
{
    const __m128 m = _mm_castsi128_ps (mask);
    return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
}
} // namespace

void FourPoleBatch::process() noexcept
{
    // Unused lanes of the last block get a harmless filter.
    for (int i = count; i % 4 != 0; ++i)
    {
        input[i] = gain[i] = feedback[i] = s1[i] = s2[i] = s3[i] = s4[i] = res4Corr[i] = frac[i] = 0.0f;
        section[i] = 0;
    }

    const __m128 one = _mm_set1_ps (1.0f);

    for (int i = 0; i < count; i += 4)
    {
        const __m128 x = _mm_load_ps (input + i);
        const __m128 g = _mm_load_ps (gain + i);
        const __m128 R = _mm_load_ps (feedback + i);
        const __m128 z1 = _mm_load_ps (s1 + i);
        __m128 z2 = _mm_load_ps (s2 + i);
        __m128 z3 = _mm_load_ps (s3 + i);
        __m128 z4 = _mm_load_ps (s4 + i);

        const __m128 onePlusG = _mm_add_ps (one, g);
        const __m128 G = _mm_div_ps (g, onePlusG);
        const __m128 H = _mm_div_ps (one, onePlusG);

        const __m128 S = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (G, z1), z2), G), z3), G), z4);
        const __m128 G4 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (G, G), G), G);
        const __m128 u = _mm_div_ps (_mm_sub_ps (x, _mm_mul_ps (_mm_mul_ps (R, S), H)), _mm_add_ps (one, _mm_mul_ps (R, G4)));

        const __m128 v = _mm_mul_ps (_mm_sub_ps (u, z1), G);
        const Wide wv = widen (v);
        const Wide y1d = sum (widen (z1), wv);
        const __m128 y1 = narrow (y1d);
        _mm_store_ps (saturationInput + i, _mm_mul_ps (_mm_load_ps (res4Corr + i), narrow (sum (y1d, wv))));

        const __m128 y2 = onePole (y1, z2, g, onePlusG);
        const __m128 y3 = onePole (y2, z3, g, onePlusG);
        const __m128 y4 = onePole (y3, z4, g, onePlusG);
        _mm_store_ps (s2 + i, z2);
        _mm_store_ps (s3 + i, z3);
        _mm_store_ps (s4 + i, z4);

        // Multimode taps: sections 0..2 blend neighbouring stages, below 0 the last, above 2 the first.
        const __m128 f = _mm_load_ps (frac + i);
        const __m128i m = _mm_load_si128 (reinterpret_cast<const __m128i*> (section + i));
        const __m128i is0 = _mm_cmpeq_epi32 (m, _mm_setzero_si128());
        const __m128i is1 = _mm_cmpeq_epi32 (m, _mm_set1_epi32 (1));
        const __m128i is2 = _mm_cmpeq_epi32 (m, _mm_set1_epi32 (2));
        const __m128 a = select (is0, y4, select (is1, y3, y2));
        const __m128 b = select (is0, y3, select (is1, y2, y1));
        const __m128 blended = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, f), a), _mm_mul_ps (f, b));
        const __m128i inBlend = _mm_or_si128 (is0, _mm_or_si128 (is1, is2));
        const __m128 tap = select (inBlend, blended, select (_mm_cmplt_epi32 (m, _mm_setzero_si128()), y4, y1));

        // (1 + 0.45 R) * tap in double.
        const Wide wr = widen (R);
        const Wide wt = widen (tap);
        const __m128d k = _mm_set1_pd (0.45);
        const __m128d unit = _mm_set1_pd (1.0);
        const __m128d lo = _mm_mul_pd (_mm_add_pd (unit, _mm_mul_pd (k, wr.lo)), wt.lo);
        const __m128d hi = _mm_mul_pd (_mm_add_pd (unit, _mm_mul_pd (k, wr.hi)), wt.hi);
        _mm_store_ps (output + i, _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)));
    }
}
#else
void FourPoleBatch::process() noexcept
{
    for (int i = 0; i < count; ++i)
    {
        FilterSection f;
        f.s1 = s1[i];
        f.s2 = s2[i];
        f.s3 = s3[i];
        f.s4 = s4[i];
        f.feedback4Pole = feedback[i];
        f.res4Corr = res4Corr[i];
        f.multimodeFrac = frac[i];
        f.multimodeSection = section[i];
        output[i] = f.process4PoleWarped (input[i], gain[i]);
        s2[i] = f.s2;
        s3[i] = f.s3;
        s4[i] = f.s4;
        saturationInput[i] = f.saturationInput;
    }
}
#endif

float FourPoleBatch::finish (int lane, FilterSection& filter) const noexcept
{
    filter.s2 = s2[lane];
    filter.s3 = s3[lane];
    filter.s4 = s4[lane];
    filter.saturationInput = saturationInput[lane];
    filter.saturationPending = true;
    return output[lane];
}
