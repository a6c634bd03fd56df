#include "Engine/simd/BatchMath.h"

#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/TrigLanes.h"

#include <algorithm>
#include <atomic>

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace
{
// Lanes the vector code does not reproduce are recomputed by the library call.
template <typename Fn, int lanes = 4>
void fixLanes (float* v, const float* in, uint32_t mask, Fn fn) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
        if ((mask & (1u << lane)) != 0)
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

// Four lanes.
__attribute__ ((target ("avx2,fma"))) inline __m128 exp4Fused (__m128 x) noexcept
{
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
    const __m512d invLn2N = _mm512_set1_pd (expInvLn2N);
    __m512d kd = _mm512_fmadd_pd (invLn2N, xd, _mm512_set1_pd (expShift));
    const __m512i ki = _mm512_castpd_si512 (kd);
    kd = _mm512_sub_pd (kd, _mm512_set1_pd (expShift));
    const __m512d r = _mm512_fmsub_pd (invLn2N, xd, kd);

    const auto* table = reinterpret_cast<const void*> (exp2Table);
    const __m512i low = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (table), ki,
                                                   _mm512_loadu_si512 (static_cast<const char*> (table) + 64));
    const __m512i high = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (static_cast<const char*> (table) + 128), ki,
                                                    _mm512_loadu_si512 (static_cast<const char*> (table) + 192));
    const __mmask8 upper = _mm512_movepi64_mask (_mm512_slli_epi64 (ki, 63 - 4)); // bit 4 of the index
    const __m512i t = _mm512_add_epi64 (_mm512_mask_blend_epi64 (upper, low, high), _mm512_slli_epi64 (ki, 52 - 5));
    const __m512d s = _mm512_castsi512_pd (t);

    const __m512d p = _mm512_fmadd_pd (r, _mm512_set1_pd (expC0), _mm512_set1_pd (expC1));
    const __m512d r2 = _mm512_mul_pd (r, r);
    __m512d y = _mm512_fmadd_pd (r, _mm512_set1_pd (expC2), _mm512_set1_pd (1.0));
    y = _mm512_fmadd_pd (p, r2, y);
    return _mm512_cvtpd_ps (_mm512_mul_pd (y, s));
}

// Lanes of eight a block leaves to the library's call: |x| >= 88 or not finite.
__attribute__ ((target ("avx2"))) inline uint32_t expSpecialLanes8 (__m256 x) noexcept
{
    const __m256i top = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_castps_si256 (x), 20), _mm256_set1_epi32 (0x7ff));
    return static_cast<uint32_t> (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (top, _mm256_set1_epi32 (0x42b - 1)))));
}

// What is left after the whole packs of eight: four, then one at a time.
__attribute__ ((target ("avx2,fma"))) void expRest (float* v, int count) noexcept
{
    const auto library = [] (float a) { return std::exp (a); };
    int i = 0;
    if (i + 4 <= count)
    {
        alignas (16) float in[4];
        const __m128 x = _mm_loadu_ps (v);
        _mm_store_ps (in, x);
        _mm_storeu_ps (v, exp4Fused (x));
        if (const int special = expSpecialLanes (x); special != 0)
            fixLanes (v, in, special, library);
        i += 4;
    }
    for (; i < count; ++i)
        v[i] = library (v[i]);
}

// The eight lanes of exp4Fused's two halves side by side.
__attribute__ ((target ("avx2,fma"))) inline __m256 exp8Fused (__m256 x) noexcept
{
    return _mm256_set_m128 (exp4Fused (_mm256_extractf128_ps (x, 1)), exp4Fused (_mm256_castps256_ps128 (x)));
}

// The whole array in one call, eight lanes at a time in blocks of up to 32: the lanes the
// library's call must redo are fixed after each block, so the vector loop does not branch.
template <__m256 (*eight) (__m256) noexcept>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void expBlocks (float* v, int count) noexcept
{
    const auto library = [] (float a) { return std::exp (a); };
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
            fixLanes<decltype (library), 32> (v + i, in, special, library);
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

// A pack of eight with lanes the library's call must redo (rare), whole: kept apart, so that the
// usual path keeps no copy of its input.
template <__m256 (*eight) (__m256) noexcept>
__attribute__ ((target ("avx2,fma"), noinline, cold)) void expPackWithLibrary (float* v) noexcept
{
    const __m256 x = _mm256_loadu_ps (v);
    float in[8];
    _mm256_storeu_ps (in, x);
    _mm256_storeu_ps (v, eight (x));
    fixLanes<float (*) (float), 8> (v, in, expSpecialLanes8 (x), [] (float a) { return std::exp (a); });
}

// Three arrays' packs of eight side by side: their lanes checked at once, then in registers
// alone unless (rarely) one needs the library's call.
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
                expPackWithLibrary<eight> (v + i);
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

// Which build of expf the library picked: 0 not looked up yet, then plainBuild or fusedBuild. Read
// every sample, so no guard of a local static.
constexpr int plainBuild = 1, fusedBuild = 2;
constinit std::atomic<int> libraryExpBuild { 0 };

[[gnu::noinline]] bool findLibraryExpBuild() noexcept
{
    __builtin_cpu_init();
    const bool fused = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    libraryExpBuild.store (fused ? fusedBuild : plainBuild, std::memory_order_relaxed);
    return fused;
}

bool libraryExpIsFused() noexcept
{
    const int build = libraryExpBuild.load (std::memory_order_relaxed);
    return build == 0 ? findLibraryExpBuild() : build == fusedBuild;
}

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

template <typename Block, typename Fn>
void forBlocks (float* values, int count, Block block, Fn fn) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        block (values + i);
    for (; i < count; ++i)
        values[i] = fn (values[i]);
}

// A block of lanes, with the lanes it does not reproduce recomputed by the library call.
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
} // namespace

void BatchMath::exp (float* values, int count) noexcept
{
    if (libraryExpIsFused() && SimdLevel::avx512())
        expFused512 (values, count);
    else if (libraryExpIsFused())
        expFused (values, count);
    else
        forBlocks (values, count, exp4, [] (float a) { return std::exp (a); });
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

// The library's build not looked up yet, or the plain one.
[[gnu::noinline]] void expOtherwise (float* first, float* second, float* third, int count) noexcept
{
    if (libraryExpIsFused())
        expFusedWidest (first, second, third, count);
    else
        for (float* v : { first, second, third })
            BatchMath::exp (v, count);
}
} // namespace

void BatchMath::exp (float* first, float* second, float* third, int count) noexcept
{
    // Calls in tail position only, no frame: this runs every sample.
    if (libraryExpBuild.load (std::memory_order_relaxed) == fusedBuild)
        expFusedWidest (first, second, third, count);
    else
        expOtherwise (first, second, third, count);
}

namespace
{
// Counts that are no whole number of packs of eight, or no AVX2: kept out of the callers' way.
[[gnu::noinline]] void tanMixed (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::tanAvx2, tan4, [] (float a) { return std::tan (a); });
}

[[gnu::noinline]] void atanMixed (float* values, int count) noexcept
{
    forWideBlocks (values, count, SimdLevel::atanAvx2, atan4, [] (float a) { return std::atan (a); });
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
    // Only eight lanes with fused multiply-adds beat the library call (four plain ones are slower).
    static const bool fma = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("fma") != 0;
    }();
    int i = 0;
    if (SimdLevel::avx2() && fma)
    {
        i = count / 8 * 8;
        SimdLevel::sinAvx2Fma (values, i);
    }
    for (; i < count; ++i)
        values[i] = std::sin (values[i]);
}

#else // no SSE2: the library calls themselves

void BatchMath::exp (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::exp (values[i]);
}

void BatchMath::exp (float* first, float* second, float* third, int count) noexcept
{
    for (float* v : { first, second, third })
        exp (v, count);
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

void BatchMath::sin (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::sin (values[i]);
}
#endif
