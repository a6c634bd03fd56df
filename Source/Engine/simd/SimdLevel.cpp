#include "Engine/simd/SimdLevel.h"

namespace
{
bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // may run before the library's own initialisation
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

bool processorHasAvx512() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
           && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}
} // namespace

bool SimdLevel::avx2Enabled = processorHasAvx2();
bool SimdLevel::avx512Enabled = processorHasAvx512();

void SimdLevel::capLevelForTesting (Level highest) noexcept
{
    avx2Enabled = highest >= Level::avx2 && processorHasAvx2();
    avx512Enabled = highest >= Level::avx512 && processorHasAvx512();
}

#if ! (defined(__x86_64__) || defined(__i386__))
void SimdLevel::fourPoleLoopAvx2 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::fourPoleMiddleAvx2 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::fourPoleLastAvx2 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::shapeInputAvx2 (VoiceLanes::ShapeLanes&, int) noexcept {}
void SimdLevel::twoPoleAvx2 (VoiceLanes::TwoPoleLanes&, int) noexcept {}
void SimdLevel::modulationAvx2 (VoiceLanes::ModulationLanes&, int) noexcept {}
void SimdLevel::cutoffWarpAvx2 (VoiceLanes::CutoffLanes&, int) noexcept {}
void SimdLevel::envelopeAvx2 (EnvelopeLanes&, int) noexcept {}
void SimdLevel::oscDrawAvx2 (OscillatorLanes&, int) noexcept {}
void SimdLevel::oscArgumentsAvx2 (OscillatorLanes&, int) noexcept {}
void SimdLevel::oscillatorsAvx2 (OscillatorLanes&, int) noexcept {}
void SimdLevel::tanAvx2 (float*, int) noexcept {}
void SimdLevel::atanAvx2 (float*, int) noexcept {}
void SimdLevel::sinAvx2Fma (float*, int) noexcept {}
void SimdLevel::fourPoleLoopAvx512 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::fourPoleMiddleAvx512 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::fourPoleLastAvx512 (FourPoleBatch::Lanes&, int) noexcept {}
void SimdLevel::shapeInputAvx512 (VoiceLanes::ShapeLanes&, int) noexcept {}
void SimdLevel::twoPoleAvx512 (VoiceLanes::TwoPoleLanes&, int) noexcept {}
void SimdLevel::modulationAvx512 (VoiceLanes::ModulationLanes&, int) noexcept {}
void SimdLevel::cutoffWarpAvx512 (VoiceLanes::CutoffLanes&, int) noexcept {}
void SimdLevel::envelopeAvx512 (EnvelopeLanes&, int) noexcept {}
void SimdLevel::oscDrawAvx512 (OscillatorLanes&, int) noexcept {}
void SimdLevel::oscArgumentsAvx512 (OscillatorLanes&, int) noexcept {}
void SimdLevel::oscillatorsAvx512 (OscillatorLanes&, int) noexcept {}
void SimdLevel::tanAvx512 (float*, int) noexcept {}
void SimdLevel::voiceStagesAvx2 (VoiceBank&, float*) noexcept {}
bool SimdLevel::voiceStagesTwiceAvx2 (VoiceBank&, float, float, bool, float*, float*) noexcept { return false; }
void SimdLevel::atanAvx512 (float*, int) noexcept {}
#endif
