/*
 * Decides whether the AVX2 kernels may run: the processor check is made once and cached, and a
 * testing switch can force the baseline path. Builds for other than x86 get AVX2 entry points that
 * do nothing, the two counting ones returning 0.
 */
#include "Engine/SimdLevel.h"

namespace
{
bool baselineOnly = false;

bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // A function-local static, so the processor is queried only on the first call.
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
#else
    return false;
#endif
}
} // namespace

bool SimdLevel::avx2() noexcept
{
    return processorHasAvx2() && ! baselineOnly;
}

void SimdLevel::useBaselineOnlyForTesting (bool only) noexcept
{
    baselineOnly = only;
}

#if ! (defined(__x86_64__) || defined(__i386__))
void SimdLevel::fourPoleStepAvx2 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::glideAvx2 (VoiceLanes::GlideLanes&, int) noexcept {}
void SimdLevel::shapeInputAvx2 (VoiceLanes::ShapeLanes&, int) noexcept {}
void SimdLevel::twoPoleAvx2 (VoiceLanes::TwoPoleLanes&, int) noexcept {}
int SimdLevel::tan8Avx2 (float*) noexcept { return 0; }
int SimdLevel::atan8Avx2 (float*) noexcept { return 0; }
#endif
