// Compiled for AVX-512 F, DQ, BW and VL (see CMakeLists.txt); called only where the processor has
// them. Uses nothing but intrinsics and this file's own functions, so no AVX-512 code can stand in
// for a shared inline function elsewhere.
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"

// GCC 12's AVX-512 headers start some operations from an undefined register, which its own
// uninitialised-use checks then report wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/simd/LanePackAvx2.h"
#include "Engine/simd/LanePackAvx512.h"
#include "Engine/simd/TrigLanes.h"

#include <cstdint>
#include <math.h>

namespace
{
// Lanes [0, count), count a multiple of 8: packs of sixteen, then the last eight if any. kernel
// takes a pack (its type picks the width) and the first lane.
template <typename Kernel>
void sixteensThenEight (int count, Kernel&& kernel) noexcept
{
    int i = 0;
    for (; i + Avx512::width <= count; i += Avx512::width)
        kernel (Avx512 {}, i);
    if (i < count)
        kernel (Avx2 {}, i);
}
} // namespace

void SimdLevel::fourPoleLoopAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { FourPoleLanes::feedbackLoop<P> (lanes, i); });
}

void SimdLevel::fourPoleMiddleAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { FourPoleLanes::middleStages<P> (lanes, i); });
}

void SimdLevel::fourPoleLastAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { FourPoleLanes::lastStage<P> (lanes, i); });
}

void SimdLevel::shapeInputAvx512 (VoiceLanes::ShapeLanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { VoiceLanes::shapeInput<P> (lanes, i); });
}

void SimdLevel::modulationAvx512 (VoiceLanes::ModulationLanes& lanes, int count) noexcept
{
    const auto shared = VoiceLanes::modulationShared (lanes);
    sixteensThenEight (count, [&lanes, &shared]<typename P> (P, int i) { VoiceLanes::modulation<P> (lanes, i, shared); });
}

void SimdLevel::cutoffWarpAvx512 (VoiceLanes::CutoffLanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { VoiceLanes::cutoffWarp<P> (lanes, i); });
}

void SimdLevel::envelopeAvx512 (EnvelopeLanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { EnvelopeKernels::stepPack<P> (lanes, i); });
}

// OscillatorKernels::draw with both draws taken from the seeds as they were, side by side: two
// steps at once are one with a^2 and c * (a + 1).
void SimdLevel::oscDrawAvx512 (OscillatorLanes& lanes, int count) noexcept
{
    constexpr uint64_t a = Avx512::lcgA, c = Avx512::lcgC, mask48 = Avx512::lcgMask;
    const Avx512::LcgStep once (a, c), twice ((a * a) & mask48, (c * a + c) & mask48);
    const __m512i mask = _mm512_set1_epi64 (static_cast<int64_t> (mask48));
    const __m512 half = _mm512_set1_ps (0.5f);
    int i = 0;
    for (; i + Avx512::width <= count; i += Avx512::width)
    {
        int64_t* seeds = lanes.seed + i;
        const __m512i low8 = _mm512_loadu_si512 (seeds);
        const __m512i high8 = _mm512_loadu_si512 (seeds + 8);
        const __m512 jitter = Avx512::drawnFloat (once (low8), once (high8));
        const __m512i lowTwice = _mm512_and_si512 (twice (low8), mask);
        const __m512i highTwice = _mm512_and_si512 (twice (high8), mask);
        _mm512_storeu_si512 (seeds, lowTwice);
        _mm512_storeu_si512 (seeds + 8, highTwice);
        _mm512_storeu_ps (lanes.jitter + i, _mm512_sub_ps (jitter, half));
        _mm512_storeu_ps (lanes.noise + i, _mm512_sub_ps (Avx512::drawnFloat (lowTwice, highTwice), half));
    }
    if (i < count)
        OscillatorKernels::draw<Avx2> (lanes, i);
}

void SimdLevel::oscArgumentsAvx512 (OscillatorLanes& lanes, int count) noexcept
{
    const auto inputs = OscillatorKernels::argumentInputs (lanes);
    sixteensThenEight (count, [&lanes, &inputs]<typename P> (P, int i)
                       { OscillatorKernels::arguments<P> (lanes, i, inputs); });
}

void SimdLevel::oscillatorsAvx512 (OscillatorLanes& lanes, int count) noexcept
{
    const auto switches = OscillatorKernels::switches (lanes);
    sixteensThenEight (count, [&lanes, &switches]<typename P> (P, int i)
                       { OscillatorKernels::oscillators<P> (lanes, lanes.slots(), switches, i); });
}

namespace
{
// The sixteen lanes with a lookup of one of four constants for atan's intervals.
struct Avx512Lookup : Avx512
{
    // 3 less the interval masks set (each where the lane lies below the interval's bound, nested):
    // intervals 0 to 3.
    static I slot (M below0, M below1, M below2) noexcept
    {
        const __m512i one = _mm512_set1_epi32 (1);
        __m512i s = _mm512_set1_epi32 (3);
        s = _mm512_mask_sub_epi32 (s, below0.k, s, one);
        s = _mm512_mask_sub_epi32 (s, below1.k, s, one);
        return _mm512_mask_sub_epi32 (s, below2.k, s, one);
    }
    static F lookup4 (I slot, float a0, float a1, float a2, float a3) noexcept
    {
        return _mm512_permutexvar_ps (slot, _mm512_setr_ps (a0, a1, a2, a3, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    }
};
} // namespace

void SimdLevel::tanAvx512 (float* v, int count) noexcept
{
    TrigLanes<Avx512>::tanBlocks (v, count);
}

void SimdLevel::atanAvx512 (float* v, int count) noexcept
{
    TrigLanes<Avx512Lookup>::atanBlocks (v, count);
}

void SimdLevel::twoPoleAvx512 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept
{
    sixteensThenEight (count, [&lanes]<typename P> (P, int i) { VoiceLanes::twoPole<P> (lanes, i); });
}
#endif
