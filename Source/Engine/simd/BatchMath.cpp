#include "Engine/simd/BatchMath.h"

#include "Engine/simd/EngineMath.h"
#include "Engine/simd/ExpLanes.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/TrigLanes.h"

#include <algorithm>

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace
{
// Lanes the vector code leaves out, from EngineMath one value at a time.
template <typename Fn, int lanes = 4>
void fixLanes (float* v, const float* in, uint32_t mask, Fn fn) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        if ((mask & (1u << lane)) != 0)
            v[lane] = fn (in[lane]);
}

//==============================================================================
// exp (ExpLanes.h) with fused multiply-adds, in intrinsics for the widths the voice bank runs.
// |x| >= 88 or not finite: EngineMath::exp takes those lanes.
int expSpecialLanes (__m128 x) noexcept
{
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (x), 20), _mm_set1_epi32 (0x7ff));
    return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (top, _mm_set1_epi32 (ExpKernel::specialTop - 1))));
}

// Four lanes.
__attribute__ ((target ("avx2,fma"))) inline __m128 exp4Fused (__m128 x) noexcept
{
    const __m256d xd = _mm256_cvtps_pd (x);
    const __m256d invLn2N = _mm256_set1_pd (ExpKernel::invLn2N);
    __m256d kd = _mm256_fmadd_pd (invLn2N, xd, _mm256_set1_pd (ExpKernel::shift));
    const __m256i ki = _mm256_castpd_si256 (kd);
    kd = _mm256_sub_pd (kd, _mm256_set1_pd (ExpKernel::shift));
    const __m256d r = _mm256_fmsub_pd (invLn2N, xd, kd);

    const __m256i index = _mm256_and_si256 (ki, _mm256_set1_epi64x (31));
    const __m256i t = _mm256_add_epi64 (_mm256_i64gather_epi64 (reinterpret_cast<const long long*> (ExpKernel::table), index, 8),
                                        _mm256_slli_epi64 (ki, 52 - 5));
    const __m256d s = _mm256_castsi256_pd (t);

    const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (ExpKernel::c0), _mm256_set1_pd (ExpKernel::c1));
    const __m256d r2 = _mm256_mul_pd (r, r);
    __m256d y = _mm256_fmadd_pd (r, _mm256_set1_pd (ExpKernel::c2), _mm256_set1_pd (1.0));
    y = _mm256_fmadd_pd (p, r2, y);
    return _mm256_cvtpd_ps (_mm256_mul_pd (y, s));
}

// Eight lanes in one register of doubles: the table's 32 entries looked up from four registers.
// (GCC 12's AVX-512 headers start some conversions from an undefined register, which its own
// uninitialised-use checks then report wherever this is inlined, down to the end of the exp code.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__ ((target ("avx512f,avx512dq,avx2,fma"))) inline __m256 exp8Avx512 (__m256 x) noexcept
{
    const __m512d xd = _mm512_cvtps_pd (x);
    const __m512d invLn2N = _mm512_set1_pd (ExpKernel::invLn2N);
    __m512d kd = _mm512_fmadd_pd (invLn2N, xd, _mm512_set1_pd (ExpKernel::shift));
    const __m512i ki = _mm512_castpd_si512 (kd);
    kd = _mm512_sub_pd (kd, _mm512_set1_pd (ExpKernel::shift));
    const __m512d r = _mm512_fmsub_pd (invLn2N, xd, kd);

    const auto* table = reinterpret_cast<const char*> (ExpKernel::table);
    const __m512i low = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (table), ki,
                                                   _mm512_loadu_si512 (table + 64));
    const __m512i high = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (table + 128), ki,
                                                    _mm512_loadu_si512 (table + 192));
    const __mmask8 upper = _mm512_movepi64_mask (_mm512_slli_epi64 (ki, 63 - 4)); // bit 4 of the index
    const __m512i t = _mm512_add_epi64 (_mm512_mask_blend_epi64 (upper, low, high), _mm512_slli_epi64 (ki, 52 - 5));
    const __m512d s = _mm512_castsi512_pd (t);

    const __m512d p = _mm512_fmadd_pd (r, _mm512_set1_pd (ExpKernel::c0), _mm512_set1_pd (ExpKernel::c1));
    const __m512d r2 = _mm512_mul_pd (r, r);
    __m512d y = _mm512_fmadd_pd (r, _mm512_set1_pd (ExpKernel::c2), _mm512_set1_pd (1.0));
    y = _mm512_fmadd_pd (p, r2, y);
    return _mm512_cvtpd_ps (_mm512_mul_pd (y, s));
}

// Lanes of eight a block leaves to EngineMath: |x| >= 88 or not finite.
__attribute__ ((target ("avx2"))) inline uint32_t expSpecialLanes8 (__m256 x) noexcept
{
    const __m256i top = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_castps_si256 (x), 20), _mm256_set1_epi32 (0x7ff));
    return static_cast<uint32_t> (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (top, _mm256_set1_epi32 (ExpKernel::specialTop - 1)))));
}

// What is left after the whole packs of eight: four, then one at a time.
__attribute__ ((target ("avx2,fma"))) void expRest (float* v, int count) noexcept
{
    const auto scalar = EngineMath::exp;
    int i = 0;
    if (i + 4 <= count)
    {
        alignas (16) float in[4];
        const __m128 x = _mm_loadu_ps (v);
        _mm_store_ps (in, x);
        _mm_storeu_ps (v, exp4Fused (x));
        if (const int special = expSpecialLanes (x); special != 0)
            fixLanes (v, in, special, scalar);
        i += 4;
    }
    for (; i < count; ++i)
        v[i] = scalar (v[i]);
}

// The eight lanes of exp4Fused's two halves side by side.
__attribute__ ((target ("avx2,fma"))) inline __m256 exp8Fused (__m256 x) noexcept
{
    return _mm256_set_m128 (exp4Fused (_mm256_extractf128_ps (x, 1)), exp4Fused (_mm256_castps256_ps128 (x)));
}

// The whole array in one call, eight lanes at a time in blocks of up to 32: the lanes the
// vector code leaves out are fixed after each block, so the vector loop does not branch.
template <__m256 (*eight) (__m256) noexcept>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void expBlocks (float* v, int count) noexcept
{
    const auto scalar = EngineMath::exp;
    const int whole = count / 8 * 8;
    for (int i = 0; i < whole; i += 32)
    {
        const int end = std::min (whole, i + 32);
        alignas (32) float in[32];
        uint32_t special = 0;
        for (int j = i; j < end; j += 8)
        {
            const __m256 x = _mm256_loadu_ps (v + j);
            _mm256_store_ps (in + (j - i), x);
            special |= expSpecialLanes8 (x) << (j - i);
            _mm256_storeu_ps (v + j, eight (x));
        }
        if (special != 0)
            fixLanes<decltype (scalar), 32> (v + i, in, special, scalar);
    }
    if (whole < count)
        expRest (v + whole, count - whole);
}

__attribute__ ((target ("avx2,fma"))) void expFused (float* v, int count) noexcept
{
    expBlocks<exp8Fused> (v, count);
}

// The same with the eight lanes in one AVX-512 register.
__attribute__ ((target ("avx512f,avx512dq,avx2,fma"))) void expFused512 (float* v, int count) noexcept
{
    expBlocks<exp8Avx512> (v, count);
}

// A pack of eight with lanes EngineMath must redo (rare), whole: kept apart, so that the
// usual path keeps no copy of its input.
template <__m256 (*eight) (__m256) noexcept>
__attribute__ ((target ("avx2,fma"), noinline, cold)) void expPackWithScalar (float* v) noexcept
{
    const __m256 x = _mm256_loadu_ps (v);
    float in[8];
    _mm256_storeu_ps (in, x);
    _mm256_storeu_ps (v, eight (x));
    fixLanes<float (*) (float), 8> (v, in, expSpecialLanes8 (x), EngineMath::exp);
}

// Three arrays' packs of eight side by side: their lanes checked at once, then in registers
// alone unless (rarely) one needs EngineMath.
template <__m256 (*eight) (__m256) noexcept>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void expBlocks (float* first, float* second, float* third,
                                                                            int count) noexcept
{
    const int whole = count / 8 * 8;
    for (int i = 0; i < whole; i += 8)
    {
        const __m256 x[3] = { _mm256_loadu_ps (first + i), _mm256_loadu_ps (second + i),
                              _mm256_loadu_ps (third + i) };
        // Any lane with |x| >= 88 or not finite: the magnitudes' bits from 0x42b00000 up.
        const __m256i magnitude = _mm256_set1_epi32 (0x7fffffff);
        const __m256i largest =
            _mm256_max_epu32 (_mm256_max_epu32 (_mm256_and_si256 (_mm256_castps_si256 (x[0]), magnitude),
                                                _mm256_and_si256 (_mm256_castps_si256 (x[1]), magnitude)),
                              _mm256_and_si256 (_mm256_castps_si256 (x[2]), magnitude));
        const __m256i special = _mm256_cmpgt_epi32 (largest, _mm256_set1_epi32 (0x42afffff));
        if (_mm256_movemask_ps (_mm256_castsi256_ps (special)) != 0) [[unlikely]]
        {
            for (float* v : { first, second, third })
                expPackWithScalar<eight> (v + i);
            continue;
        }
        _mm256_storeu_ps (first + i, eight (x[0]));
        _mm256_storeu_ps (second + i, eight (x[1]));
        _mm256_storeu_ps (third + i, eight (x[2]));
    }
    if (whole < count)
        for (float* v : { first, second, third })
            expRest (v + whole, count - whole);
}

__attribute__ ((target ("avx2,fma"))) void expFused (float* first, float* second, float* third,
                                                      int count) noexcept
{
    expBlocks<exp8Fused> (first, second, third, count);
}

__attribute__ ((target ("avx512f,avx512dq,avx2,fma"))) void expFused512 (float* first, float* second, float* third,
                                                                         int count) noexcept
{
    expBlocks<exp8Avx512> (first, second, third, count);
}
#pragma GCC diagnostic pop // the warnings go with exp8Avx512, wherever it is inlined

//==============================================================================
// tanf and atanf: written once (TrigLanes.h), on four lanes here and eight in LanesAvx2.cpp.
int tan4 (float* v, float* in) noexcept
{
    return TrigLanes<Sse2>::tan (v, in);
}

int atan4 (float* v, float* in) noexcept
{
    return TrigLanes<Sse2>::atan (v, in);
}

// A block of lanes, with the lanes it leaves out from EngineMath.
template <int lanes, typename Fn>
void checkedBlock (float* v, int (*block) (float*, float*) noexcept, Fn fn) noexcept
{
    alignas (32) float in[lanes];
    if (const int fallback = block (v, in); fallback != 0)
        fixLanes<Fn, lanes> (v, in, fallback, fn);
}

// Eight lanes at a time where the processor has AVX2, then four at a time, then one.
template <typename Fn>
void forWideBlocks (float* values, int count, void (*wide) (float*, int) noexcept, int (*block4) (float*, float*) noexcept, Fn fn) noexcept
{
    int i = 0;
    if (SimdLevel::avx2())
    {
        i = count / 8 * 8;
        wide (values, i);
    }
    for (; i + 4 <= count; i += 4)
        checkedBlock<4> (values + i, block4, fn);
    for (; i < count; ++i)
        values[i] = fn (values[i]);
}

// Without AVX2 exp and sin one value at a time: their fused multiply-adds are emulated there.
void oneByOne (float* values, int count, float (*kernel) (float) noexcept) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = kernel (values[i]);
}
} // namespace

void BatchMath::exp (float* values, int count) noexcept
{
    if (SimdLevel::avx512())
        expFused512 (values, count);
    else if (SimdLevel::avx2())
        expFused (values, count);
    else
        oneByOne (values, count, EngineMath::exp);
}

namespace
{
void expFusedWidest (float* first, float* second, float* third, int count) noexcept
{
    if (SimdLevel::avx512())
        expFused512 (first, second, third, count);
    else
        expFused (first, second, third, count);
}

[[gnu::noinline]] void expOneByOne (float* first, float* second, float* third, int count) noexcept
{
    for (float* v : { first, second, third })
        oneByOne (v, count, EngineMath::exp);
}
} // namespace

void BatchMath::exp (float* first, float* second, float* third, int count) noexcept
{
    // Calls in tail position only, no frame: this runs every sample.
    if (SimdLevel::avx2())
        expFusedWidest (first, second, third, count);
    else
        expOneByOne (first, second, third, count);
}

namespace
{
// Counts that are no whole number of packs of eight, or no AVX2: kept out of the callers' way.
[[gnu::noinline]] void tanMixed (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::tanAvx2, tan4, EngineMath::tan);
}

[[gnu::noinline]] void atanMixed (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::atanAvx2, atan4, EngineMath::atan);
}
} // namespace

void BatchMath::tan (float* values, int count) noexcept
{
    // Whole packs (the filters' usual count) straight to the wide lanes, once a sample or more.
    if (count % 8 == 0 && SimdLevel::avx2())
        SimdLevel::tanAvx2 (values, count);
    else
        tanMixed (values, count);
}

void BatchMath::atan (float* values, int count) noexcept
{
    if (count % 8 == 0 && SimdLevel::avx2())
        SimdLevel::atanAvx2 (values, count);
    else
        atanMixed (values, count);
}

void BatchMath::sin (float* values, int count) noexcept
{
    int i = 0;
    if (SimdLevel::avx2())
    {
        i = count / 8 * 8;
        SimdLevel::sinAvx2Fma (values, i);
    }
    oneByOne (values + i, count - i, EngineMath::sin);
}

#else // no SSE2: the kernels one value at a time

namespace
{
void oneByOne (float* values, int count, float (*kernel) (float) noexcept) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = kernel (values[i]);
}
} // namespace

void BatchMath::exp (float* values, int count) noexcept
{
    oneByOne (values, count, EngineMath::exp);
}

void BatchMath::exp (float* first, float* second, float* third, int count) noexcept
{
    for (float* v : { first, second, third })
        oneByOne (v, count, EngineMath::exp);
}

void BatchMath::tan (float* values, int count) noexcept
{
    oneByOne (values, count, EngineMath::tan);
}

void BatchMath::atan (float* values, int count) noexcept
{
    oneByOne (values, count, EngineMath::atan);
}

void BatchMath::sin (float* values, int count) noexcept
{
    oneByOne (values, count, EngineMath::sin);
}
#endif
