/*
 * Copies each voice's 4-pole filter state into lanes, steps all lanes together, and copies the
 * state back. Callers use add once per voice, which returns a lane; then process once; then finish
 * for each returned lane. Process pads the last pack with zeroed lanes and picks an 8-wide AVX2
 * step or the 4-wide SSE2 (or 1-wide scalar) baseline. All paths leave the new s1 as the atan of
 * the saturation input, scaled by the stored reciprocal of res4Corr.
 */
#include "Engine/FourPoleBatch.h"

#include "Engine/BatchMath.h"
#include "Engine/FourPoleLanes.h"
#include "Engine/SimdLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int FourPoleBatch::add (const FilterSection& filter, float x, float g) noexcept
{
    // Lanes are handed out in call order from 0; add does not check count against maxLanes, so the
    // caller keeps it at most that many between batches.
    const int lane = count++;
    lanes.input[lane] = x;
    lanes.gain[lane] = g;
    lanes.feedback[lane] = filter.feedback4Pole;
    lanes.s1[lane] = filter.s1;
    lanes.s2[lane] = filter.s2;
    lanes.s3[lane] = filter.s3;
    lanes.s4[lane] = filter.s4;
    lanes.res4Corr[lane] = filter.res4Corr;
    lanes.frac[lane] = filter.multimodeFrac;
    lanes.section[lane] = filter.multimodeSection;
    // Kept outside the lanes because only the final scaling in process reads it, not the lane
    // step.
    res4CorrInv[lane] = filter.res4CorrInv;
    return lane;
}

namespace
{
#if defined(__SSE2__)
// Four lanes; doubles in two halves.
struct Sse2
{
    // Four floats per register; W carries four doubles as two two-double halves.
    static constexpr int width = 4;
    using F = __m128;
    using I = __m128i;
    using M = __m128i;
    struct W
    {
        __m128d lo, hi;
    };

    // _mm_load_ps needs 16-byte alignment, which the alignas(16) arrays and pack offsets in
    // multiples of 4 provide.
    static F load (const float* p) noexcept { return _mm_load_ps (p); }
    static I loadInt (const int* p) noexcept { return _mm_load_si128 (reinterpret_cast<const __m128i*> (p)); }
    static void store (float* p, F a) noexcept { _mm_store_ps (p, a); }
    static F set1 (float a) noexcept { return _mm_set1_ps (a); }
    static W set1 (double a) noexcept { return { _mm_set1_pd (a), _mm_set1_pd (a) }; }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    static W add (W a, W b) noexcept { return { _mm_add_pd (a.lo, b.lo), _mm_add_pd (a.hi, b.hi) }; }
    static W mul (W a, W b) noexcept { return { _mm_mul_pd (a.lo, b.lo), _mm_mul_pd (a.hi, b.hi) }; }
    // The low two floats widen directly; movehl brings the high two down to widen them; narrow
    // joins the halves back with movelh.
    static W widen (F a) noexcept { return { _mm_cvtps_pd (a), _mm_cvtps_pd (_mm_movehl_ps (a, a)) }; }
    static F narrow (W a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi)); }
    // Compare results are all-ones or all-zero per lane, which select uses as a bitwise mask.
    static M equals (I a, int b) noexcept { return _mm_cmpeq_epi32 (a, _mm_set1_epi32 (b)); }
    static M negative (I a) noexcept { return _mm_cmplt_epi32 (a, _mm_setzero_si128()); }
    static M either (M a, M b) noexcept { return _mm_or_si128 (a, b); }
    // Per lane, an all-ones mask yields a and a zero mask yields b.
    static F select (M mask, F a, F b) noexcept
    {
        const F m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
    }
};
using Baseline = Sse2;
#else
// One lane: the same operations on plain floats, doubles and ints.
struct Scalar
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
    static F add (F a, F b) noexcept { return a + b; }
    static F sub (F a, F b) noexcept { return a - b; }
    static F mul (F a, F b) noexcept { return a * b; }
    static F div (F a, F b) noexcept { return a / b; }
    static W add (W a, W b) noexcept { return a + b; }
    static W mul (W a, W b) noexcept { return a * b; }
    static W widen (F a) noexcept { return static_cast<double> (a); }
    static F narrow (W a) noexcept { return static_cast<float> (a); }
    static M equals (I a, int b) noexcept { return a == b; }
    static M negative (I a) noexcept { return a < 0; }
    static M either (M a, M b) noexcept { return a || b; }
    static F select (M mask, F a, F b) noexcept { return mask ? a : b; }
};
using Baseline = Scalar;
#endif
} // namespace

void FourPoleBatch::process() noexcept
{
    // The AVX2 path is used only when count exceeds one baseline pack. For example, with SSE2,
    // count 3 stays at width 4, while count 5 goes to width 8 on an AVX2 processor.
    const int width = count > Baseline::width && SimdLevel::avx2() ? 8 : Baseline::width;

    // Unused lanes of the last pack get a harmless filter.
    for (int i = count; i % width != 0; ++i)
    {
        lanes.input[i] = lanes.gain[i] = lanes.feedback[i] = lanes.s1[i] = lanes.s2[i] = lanes.s3[i] = lanes.s4[i] = 0.0f;
        lanes.res4Corr[i] = lanes.frac[i] = 0.0f;
        lanes.section[i] = 0;
    }

    // The baseline loop strides by its width, so its last pack includes the padded lanes.
    if (width == 8)
        SimdLevel::fourPoleStepAvx2 (lanes, count);
    else
        for (int i = 0; i < count; i += Baseline::width)
            FourPoleLanes::step<Baseline> (lanes, i);

    // Only the first count lanes are saturated. With res4CorrInv set to 1 / res4Corr, s1 becomes
    // atan(saturationInput) / res4Corr.
    BatchMath::atan (lanes.saturationInput, count);
    for (int i = 0; i < count; ++i)
        lanes.s1[i] = res4CorrInv[i] * lanes.saturationInput[i];
}

// Lane must come from add since the last process. Feedback, res4Corr and the multimode settings
// were only read, so they are not written back.
float FourPoleBatch::finish (int lane, FilterSection& filter) const noexcept
{
    filter.s1 = lanes.s1[lane];
    filter.s2 = lanes.s2[lane];
    filter.s3 = lanes.s3[lane];
    filter.s4 = lanes.s4[lane];
    return lanes.output[lane];
}
