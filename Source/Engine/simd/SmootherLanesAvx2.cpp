// Compiled with -mavx2; called only where the processor has AVX2.
#include "Engine/simd/SmootherLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/simd/LanePackAvx2.h"

void SmootherLanes::stepRowsAvx2 (float* states, const float* g, const float* onePlusG, const float* x, int rows,
                                  int skipped, float* trail) noexcept
{
    stepRows<Avx2> (states, g, onePlusG, x, rows, skipped, trail);
}

void SmootherLanes::stepSetAvx2 (float* states, const float* x, int n, float g) noexcept
{
    stepSet<Avx2> (states, x, n, g);
}

void SmootherLanes::transposeAvx2 (const float* in, int count, int length, float* out) noexcept
{
    // Each pass moves one 8 by 8 block, runs j to j + 7 and elements i to i + 7; with count and
    // length multiples of 8 nothing is left over. For count 16 and length 8, element 3 of run 10
    // lands at out[3 * 32 + 10].
    for (int j = 0; j < count; j += 8)
        for (int i = 0; i < length; i += 8)
        {
            const float* block = in + j * length + i;
            __m256 r[8], t[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps (block + k * length);

            for (int k = 0; k < 8; k += 2)
            {
                // t[k] and t[k + 1] interleave rows k and k + 1, separately within each 128-bit
                // half.
                t[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
                t[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
            }
            for (int k = 0; k < 8; k += 4)
            {
                // 0x44 takes the low pair of each half from both inputs and 0xee the high pair, so
                // each half of r now holds one element across four runs.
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
                // 0x20 joins the low halves (element k of runs 0-7) and 0x31 the high halves
                // (element k + 4). The aligned store holds because i and j are multiples of 8 and
                // lanes is 32.
                _mm256_store_ps (target + k * lanes, _mm256_permute2f128_ps (r[k], r[k + 4], 0x20));
                _mm256_store_ps (target + (k + 4) * lanes, _mm256_permute2f128_ps (r[k], r[k + 4], 0x31));
            }
        }
}
#else
void SmootherLanes::stepSetAvx2 (float*, const float*, int, float) noexcept {}
void SmootherLanes::transposeAvx2 (const float*, int, int, float*) noexcept {}
void SmootherLanes::stepRowsAvx2 (float*, const float*, const float*, const float*, int, int, float*) noexcept {}
#endif
