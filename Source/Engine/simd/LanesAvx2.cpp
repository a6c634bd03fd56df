// Compiled with -mavx2 (see CMakeLists.txt); called only where the processor has AVX2. Uses
// nothing but intrinsics and this file's own functions, so no AVX2 code can stand in for a shared
// inline function elsewhere.
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/voice/VoiceBankStages.h"
#include "Engine/simd/LanePackAvx2.h"
#include "Engine/simd/SineLanes.h"
#include "Engine/simd/TrigLanes.h"

#include <cstdint>

namespace
{
// Where the processor has AVX-512, sixteen lanes or more go whole to the sixteen-lane code (which
// runs their last eight too): called last, so that the eight-lane path keeps no frame for it.
bool sixteenLanes (int count) noexcept
{
    return SimdLevel::avx512() && count >= 16;
}

// Lanes [0, count) in packs of eight; eight lanes (eight voices) straight to one pack, so that no
// loop is set up for them (constants hoisted and spilled around it).
template <typename Kernel>
__attribute__ ((always_inline)) inline void packsOfEight (int count, Kernel&& kernel) noexcept
{
    if (count == Avx2::width)
    {
        kernel (0);
        return;
    }
    for (int i = 0; i < count; i += Avx2::width)
        kernel (i);
}
} // namespace

void SimdLevel::fourPoleLoopAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        fourPoleLoopAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { FourPoleLanes::feedbackLoop<Avx2> (lanes, i); });
}

void SimdLevel::fourPoleMiddleAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        fourPoleMiddleAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { FourPoleLanes::middleStages<Avx2> (lanes, i); });
}

void SimdLevel::fourPoleLastAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        fourPoleLastAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { FourPoleLanes::lastStage<Avx2> (lanes, i); });
}

void SimdLevel::shapeInputAvx2 (VoiceLanes::ShapeLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        shapeInputAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { VoiceLanes::shapeInput<Avx2> (lanes, i); });
}

void SimdLevel::modulationAvx2 (VoiceLanes::ModulationLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        modulationAvx512 (lanes, count);
        return;
    }
    const auto shared = VoiceLanes::modulationShared (lanes);
    packsOfEight (count, [&lanes, &shared] (int i) { VoiceLanes::modulation<Avx2> (lanes, i, shared); });
}

void SimdLevel::cutoffWarpAvx2 (VoiceLanes::CutoffLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        cutoffWarpAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { VoiceLanes::cutoffWarp<Avx2> (lanes, i); });
}

void SimdLevel::envelopeAvx2 (EnvelopeLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        envelopeAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { EnvelopeKernels::stepPack<Avx2> (lanes, i); });
}

namespace
{
// OscillatorKernels::draw with both draws taken from the seeds as they were, side by side: two
// steps at once are one with a^2 and c * (a + 1).
void drawTwice (OscillatorLanes& lanes, int i) noexcept
{
    constexpr uint64_t a = Avx2::lcgA, c = Avx2::lcgC, mask48 = Avx2::lcgMask;
    const Avx2::LcgStep once (a, c), twice ((a * a) & mask48, (c * a + c) & mask48);
    const __m256i mask = _mm256_set1_epi64x (static_cast<int64_t> (mask48));
    const __m256 half = _mm256_set1_ps (0.5f);
    auto* seeds = reinterpret_cast<__m256i*> (lanes.seed + i);
    const __m256i low4 = _mm256_loadu_si256 (seeds);
    const __m256i high4 = _mm256_loadu_si256 (seeds + 1);
    const __m256 jitter = Avx2::drawnFloat (once (low4), once (high4));
    const __m256i lowTwice = _mm256_and_si256 (twice (low4), mask);
    const __m256i highTwice = _mm256_and_si256 (twice (high4), mask);
    _mm256_storeu_si256 (seeds, lowTwice);
    _mm256_storeu_si256 (seeds + 1, highTwice);
    _mm256_store_ps (lanes.jitter + i, _mm256_sub_ps (jitter, half));
    _mm256_store_ps (lanes.noise + i, _mm256_sub_ps (Avx2::drawnFloat (lowTwice, highTwice), half));
}
} // namespace

void SimdLevel::oscDrawAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        oscDrawAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { drawTwice (lanes, i); });
}

void SimdLevel::oscArgumentsAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        oscArgumentsAvx512 (lanes, count);
        return;
    }
    const auto inputs = OscillatorKernels::argumentInputs (lanes);
    packsOfEight (count, [&lanes, &inputs] (int i) { OscillatorKernels::arguments<Avx2> (lanes, i, inputs); });
}

void SimdLevel::oscillatorsAvx2 (OscillatorLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        oscillatorsAvx512 (lanes, count);
        return;
    }
    // The slots found again for each pack: kept from the start, their fields' addresses would
    // each take a register, spilled around the events' calls.
    const auto switches = OscillatorKernels::switches (lanes);
    if (count == Avx2::width) // as packsOfEight does, with the pass inlined in both places
    {
        OscillatorKernels::oscillators<Avx2> (lanes, lanes.slots(), switches, 0);
        return;
    }
    for (int i = 0; i < count; i += Avx2::width)
        OscillatorKernels::oscillators<Avx2> (lanes, lanes.slots(), switches, i);
}

namespace
{
// Sine lanes the vector code does not reproduce, from the scalar kernel.
void fixLanes (float* v, const float* in, int fallback, float (*kernel) (float) noexcept) noexcept
{
    for (int lane = 0; fallback != 0; ++lane, fallback >>= 1)
        if ((fallback & 1) != 0)
            v[lane] = kernel (in[lane]);
}

// The eight lanes with a lookup of one of four constants for atan's intervals.
struct Avx2Lookup : Avx2
{
    // The sum of three interval masks (each -1 where the lane lies below the interval's bound):
    // -3, -2, -1 or 0 for intervals 0 to 3, whose low three bits pick slots 5, 6, 7 and 0.
    static I slot (M below0, M below1, M below2) noexcept
    {
        return _mm256_add_epi32 (_mm256_add_epi32 (below0, below1), below2);
    }
    static F lookup4 (I slot, float a0, float a1, float a2, float a3) noexcept
    {
        return _mm256_permutevar8x32_ps (_mm256_setr_ps (a3, 0.0f, 0.0f, 0.0f, 0.0f, a0, a1, a2), slot);
    }
};
} // namespace

namespace
{
[[gnu::noinline]] void tanSixteensFirst (float* v, int count) noexcept
{
    const int first = count / 16 * 16;
    SimdLevel::tanAvx512 (v, first);
    TrigLanes<Avx2>::tanBlocks (v + first, count - first);
}
} // namespace

// Whole packs of sixteen first where the processor has AVX-512 (apart, so that eight lanes go
// straight on, with no frame).
void SimdLevel::tanAvx2 (float* v, int count) noexcept
{
    if (sixteenLanes (count))
        tanSixteensFirst (v, count);
    else
        TrigLanes<Avx2>::tanBlocks (v, count);
}

void SimdLevel::atanAvx2 (float* v, int count) noexcept
{
    int first = 0;
    if (SimdLevel::avx512() && count >= 16)
    {
        first = count / 16 * 16;
        atanAvx512 (v, first);
    }
    TrigLanes<Avx2Lookup>::atanBlocks (v + first, count - first);
}

void SimdLevel::twoPoleAvx2 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept
{
    if (sixteenLanes (count))
    {
        twoPoleAvx512 (lanes, count);
        return;
    }
    packsOfEight (count, [&lanes] (int i) { VoiceLanes::twoPole<Avx2> (lanes, i); });
}

namespace
{
// a * b + c, rounded once: the sine below runs only where the processor has FMA.
struct FusedMulAdd
{
    using W = Avx2::W;
    __attribute__ ((target ("avx2,fma"))) static W apply (W a, W b, W c) noexcept
    {
        return { _mm256_fmadd_pd (a.lo, b.lo, c.lo), _mm256_fmadd_pd (a.hi, b.hi, c.hi) };
    }
};
} // namespace

namespace
{
// The voice bank's stages on one pack of eight.
struct EightLanes
{
    template <typename Stage, typename Lanes>
    static void run (const Stage& stage, Lanes& lanes, int) noexcept
    {
        stage.template pack<Avx2> (lanes, 0);
    }
    static void run (VoiceStages::OscillatorDraw, OscillatorLanes& lanes, int) noexcept { drawTwice (lanes, 0); }
    // The two largest through their entries: a second call site of their kernels would take them
    // out of line in the entries too, which the other counts of voices pay for.
    static void run (const VoiceStages::Oscillators&, OscillatorLanes& lanes, int) noexcept
    {
        SimdLevel::oscillatorsAvx2 (lanes, Avx2::width);
    }
    static void tan (float* v, int) noexcept { SimdLevel::tanAvx2 (v, Avx2::width); }
};
} // namespace

void SimdLevel::voiceStagesAvx2 (VoiceBank& bank, float* out) noexcept
{
    bank.stages<EightLanes> (Avx2::width, out);
}

bool SimdLevel::voiceStagesTwiceAvx2 (VoiceBank& bank, float lfo2, float vibrato2, bool stopIfSilent, float* out1,
                                      float* out2) noexcept
{
    return bank.stagesTwice<EightLanes> (Avx2::width, lfo2, vibrato2, stopIfSilent, out1, out2);
}

__attribute__ ((target ("avx2,fma"))) void SimdLevel::sinAvx2Fma (float* v, int count) noexcept
{
    for (int i = 0; i < count; i += Avx2::width)
    {
        alignas (32) float in[Avx2::width];
        fixLanes (v + i, in, SineLanes<Avx2, FusedMulAdd>::sin (v + i, in), EngineMath::sinFused);
    }
}
#endif
