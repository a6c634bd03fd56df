// Compiled with -mavx2; called only where the processor has AVX2.
#include "Engine/simd/SmootherLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/simd/LanePackAvx2.h"

void SmootherLanes::stepRowsAvx2 (float* states, const float* g, const float* onePlusG, const float* x, int rows,
                                  int skipped, float* trail) noexcept
{
    stepRows<Avx2> (states, g, onePlusG, x, rows, skipped, trail);
}
#else
void SmootherLanes::stepRowsAvx2 (float*, const float*, const float*, const float*, int, int, float*) noexcept {}
#endif
