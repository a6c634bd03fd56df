// Compiled with -mavx2; called only where the processor has AVX2.
#include "Engine/simd/SmootherLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/simd/LanePackAvx2.h"

void SmootherLanes::stepRowsAvx2 (float* states, const float* g, const float* onePlusG, const float* x, int rows,
                                  int skipped, float* trail) noexcept
{
    stepRows<Avx2> (states, g, onePlusG, x, rows, skipped, trail);
}

namespace
{
// Value order and float bits map into each other by the same flip of a negative's magnitude bits.
__m256i flipNegatives (__m256i v) noexcept
{
    return _mm256_xor_si256 (v, _mm256_srli_epi32 (_mm256_srai_epi32 (v, 31), 1));
}
} // namespace

void SmootherLanes::stepEachAvx2 (int32_t& first, int32_t& last, float x, float g) noexcept
{
    const __m256 input = _mm256_set1_ps (x), coefficient = _mm256_set1_ps (g), divisor = _mm256_set1_ps (1.0f + g);
    const __m256i end = _mm256_set1_epi32 (last);
    __m256i lowest = _mm256_set1_epi32 (INT32_MAX), highest = _mm256_set1_epi32 (INT32_MIN);
    for (int64_t o = first; o <= last; o += 8)
    {
        // Lanes past the last float repeat it.
        const __m256i order = _mm256_min_epi32 (_mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int32_t> (o)),
                                                                  _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)),
                                                end);
        const __m256 s = _mm256_castsi256_ps (flipNegatives (order));
        const __m256 v = _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (input, s), coefficient), divisor);
        const __m256i next = flipNegatives (_mm256_castps_si256 (_mm256_add_ps (s, _mm256_add_ps (v, v))));
        lowest = _mm256_min_epi32 (lowest, next);
        highest = _mm256_max_epi32 (highest, next);
    }
    const auto fold = [] (__m256i v, auto pick)
    {
        __m128i h = pick (_mm256_castsi256_si128 (v), _mm256_extracti128_si256 (v, 1));
        h = pick (h, _mm_shuffle_epi32 (h, 0x4e));
        h = pick (h, _mm_shuffle_epi32 (h, 0xb1));
        return _mm_cvtsi128_si32 (h);
    };
    first = fold (lowest, [] (__m128i a, __m128i b) { return _mm_min_epi32 (a, b); });
    last = fold (highest, [] (__m128i a, __m128i b) { return _mm_max_epi32 (a, b); });
}

void SmootherLanes::transposeAvx2 (const float* in, int count, int length, float* out) noexcept
{
    for (int j = 0; j < count; j += 8)
        for (int i = 0; i < length; i += 8)
        {
            const float* block = in + j * length + i;
            __m256 r[8], t[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps (block + k * length);

            for (int k = 0; k < 8; k += 2)
            {
                t[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
                t[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
            }
            for (int k = 0; k < 8; k += 4)
            {
                r[k] = _mm256_shuffle_ps (t[k], t[k + 2], 0x44);
                r[k + 1] = _mm256_shuffle_ps (t[k], t[k + 2], 0xee);
                r[k + 2] = _mm256_shuffle_ps (t[k + 1], t[k + 3], 0x44);
                r[k + 3] = _mm256_shuffle_ps (t[k + 1], t[k + 3], 0xee);
            }
            // r[0..3]: elements 0, 1, 2, 3 of runs 0-3 (low halves) and 4, 5, 6, 7 (high halves);
            // r[4..7] the same for runs 4-7.
            float* target = out + i * lanes + j;
            for (int k = 0; k < 4; ++k)
            {
                _mm256_store_ps (target + k * lanes, _mm256_permute2f128_ps (r[k], r[k + 4], 0x20));
                _mm256_store_ps (target + (k + 4) * lanes, _mm256_permute2f128_ps (r[k], r[k + 4], 0x31));
            }
        }
}
#else
void SmootherLanes::stepEachAvx2 (int32_t&, int32_t&, float, float) noexcept {}
void SmootherLanes::transposeAvx2 (const float*, int, int, float*) noexcept {}
void SmootherLanes::stepRowsAvx2 (float*, const float*, const float*, const float*, int, int, float*) noexcept {}
#endif
