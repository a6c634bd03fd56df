// Compiled with -mavx2 (see CMakeLists.txt); called only where the processor has AVX2. Uses
// nothing but intrinsics and this file's own functions, so no AVX2 code can stand in for a shared
// inline function elsewhere.
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/simd/LanePackAvx2.h"
#include "Engine/simd/TrigLanes.h"

#include <math.h>

void SimdLevel::fourPoleLoopAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        FourPoleLanes::feedbackLoop<Avx2> (lanes, i);
}

void SimdLevel::fourPoleMiddleAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        FourPoleLanes::middleStages<Avx2> (lanes, i);
}

void SimdLevel::fourPoleLastAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        FourPoleLanes::lastStage<Avx2> (lanes, i);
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

void SimdLevel::modulationAvx2 (VoiceLanes::ModulationLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::modulation<Avx2> (lanes, i);
}

void SimdLevel::cutoffWarpAvx2 (VoiceLanes::CutoffLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::cutoffWarp<Avx2> (lanes, i);
}

void SimdLevel::envelopeAvx2 (EnvelopeLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        EnvelopeKernels::stepPack<Avx2> (lanes, i);
}

void SimdLevel::oscDrawAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        OscillatorKernels::draw<Avx2> (lanes, i);
}

void SimdLevel::oscArgumentsAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        OscillatorKernels::arguments<Avx2> (lanes, i);
}

void SimdLevel::oscillatorsAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    const auto slots = lanes.slots();
    for (int i = 0; i < count; i += Avx2::width)
        OscillatorKernels::oscillators<Avx2> (lanes, slots, i);
}

namespace
{
// Lanes the vector code does not reproduce, recomputed by the library call (the C function: no
// inline function of a shared header is compiled here).
void fixLanes (float* v, const float* in, int fallback, float (*library) (float) noexcept) noexcept
{
    for (int lane = 0; fallback != 0; ++lane, fallback >>= 1)
        if ((fallback & 1) != 0)
            v[lane] = library (in[lane]);
}

float libraryTan (float x) noexcept { return ::tanf (x); }
float libraryAtan (float x) noexcept { return ::atanf (x); }
} // namespace

void SimdLevel::tanAvx2 (float* v, int count) noexcept
{
    using Trig = TrigLanes<Avx2>;
    for (int start = 0; start < count; start += 32)
    {
        float* block = v + start;
        const int n = count - start < 32 ? count - start : 32;
        typename Trig::TanSplit split;
        alignas (32) float in[32];
        int fallback[4];
        for (int i = 0; i < n; i += Avx2::width)
            fallback[i / Avx2::width] = Trig::tanReduce (block + i, in + i, split, i);
        for (int i = 0; i < n; i += Avx2::width)
            Trig::tanKernel (block + i, split, i);
        for (int i = 0; i < n; i += Avx2::width)
            fixLanes (block + i, in + i, fallback[i / Avx2::width], libraryTan);
    }
}

void SimdLevel::atanAvx2 (float* v, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
    {
        alignas (32) float in[Avx2::width];
        fixLanes (v + i, in, TrigLanes<Avx2>::atan (v + i, in), libraryAtan);
    }
}

void SimdLevel::twoPoleAvx2 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
        VoiceLanes::twoPole<Avx2> (lanes, i);
}
#endif
