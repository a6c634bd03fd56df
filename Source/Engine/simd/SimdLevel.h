#pragma once

#include "Engine/filter/FourPoleBatch.h"
#include "Engine/simd/VoiceLanes.h"

struct EnvelopeLanes;
struct OscillatorLanes;
class VoiceBank;

// The lanes the engine runs, chosen once at start-up for the whole run: the widest the processor
// has, or the level the environment variable TAMO_SIMD names (sse2, avx2 or avx512) where the
// processor has it. Only the *Avx2.cpp and *Avx512.cpp files are compiled for those processors, and
// they run only where it has them. Every level gives the same floats.
namespace SimdLevel
{
enum class Level
{
    baseline, // four lanes (SSE2), fused multiply-adds emulated exactly (EngineMath.cpp)
    avx2,     // eight lanes, with FMA
    avx512    // sixteen lanes (F, DQ, BW and VL) and BatchMath's exp in AVX-512 registers
};

// Whether the AVX2 (and FMA) code runs.
extern bool avx2Enabled;
inline bool avx2() noexcept
{
    return avx2Enabled;
}

// Whether the AVX-512 code runs.
extern bool avx512Enabled;
inline bool avx512() noexcept
{
    return avx512Enabled;
}

// The level chosen at start-up (TAMO_SIMD's, or the widest the processor has).
Level startLevel() noexcept;

// The level TAMO_SIMD's value `wanted` (null or empty: none) names, where it is no wider than
// `widest`; otherwise `widest`, with the reason on stderr.
Level levelNamed (const char* wanted, Level widest) noexcept;

// Runs the lanes of `level` from now on, or the widest the processor has below it. Start-up calls
// it once; tests call it to run each level in one process, while no engine renders.
void choose (Level level) noexcept;

// FourPoleBatch's step in its parts, eight lanes at a time over lanes [0, count); count is a
// multiple of 8.
void fourPoleLoopAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept;
void fourPoleMiddleAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept;
void fourPoleLastAvx2 (FourPoleBatch::Lanes& lanes, int count) noexcept;

// VoiceLanes::shapeInput, twoPole, modulation and cutoffWarp, the same way.
void shapeInputAvx2 (VoiceLanes::ShapeLanes& lanes, int count) noexcept;
void twoPoleAvx2 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept;
void modulationAvx2 (VoiceLanes::ModulationLanes& lanes, int count) noexcept;
void cutoffWarpAvx2 (VoiceLanes::CutoffLanes& lanes, int count) noexcept;

// EnvelopeKernels::stepPack, the same way.
void envelopeAvx2 (EnvelopeLanes& lanes, int count) noexcept;

// OscillatorKernels' stages (draw, arguments, oscillators), the same way.
void oscDrawAvx2 (OscillatorLanes& lanes, int count) noexcept;
void oscArgumentsAvx2 (OscillatorLanes& lanes, int count) noexcept;
void oscillatorsAvx2 (OscillatorLanes& lanes, int count) noexcept;

// The voice bank's stages of one sample on exactly eight lanes with one filter type, compiled
// into one function: eight voices are where the calls between the stages weigh most.
void voiceStagesAvx2 (VoiceBank& bank, float* out) noexcept;
// The same for both samples of an oversampled output sample, in one entry.
bool voiceStagesTwiceAvx2 (VoiceBank& bank, float lfo2, float vibrato2, bool stopIfSilent, float* out1,
                           float* out2) noexcept;

// The same kernels sixteen lanes at a time (the last eight, if any, as one pack of eight), count a
// multiple of 8: only where avx512() holds. The eight-lane entries above hand sixteen lanes or
// more to these.
void fourPoleLoopAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept;
void fourPoleMiddleAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept;
void fourPoleLastAvx512 (FourPoleBatch::Lanes& lanes, int count) noexcept;
void shapeInputAvx512 (VoiceLanes::ShapeLanes& lanes, int count) noexcept;
void twoPoleAvx512 (VoiceLanes::TwoPoleLanes& lanes, int count) noexcept;
void modulationAvx512 (VoiceLanes::ModulationLanes& lanes, int count) noexcept;
void cutoffWarpAvx512 (VoiceLanes::CutoffLanes& lanes, int count) noexcept;
void envelopeAvx512 (EnvelopeLanes& lanes, int count) noexcept;
void oscDrawAvx512 (OscillatorLanes& lanes, int count) noexcept;
void oscArgumentsAvx512 (OscillatorLanes& lanes, int count) noexcept;
void oscillatorsAvx512 (OscillatorLanes& lanes, int count) noexcept;
// tan and atan sixteen lanes at a time, count a multiple of 16.
void tanAvx512 (float* v, int count) noexcept;
void atanAvx512 (float* v, int count) noexcept;

// BatchMath::tan and atan on v[0..count), count a multiple of 8 (their whole packs of sixteen
// through tanAvx512 and atanAvx512 where the processor has AVX-512).
void tanAvx2 (float* v, int count) noexcept;
void atanAvx2 (float* v, int count) noexcept;

// BatchMath::sin the same way, with fused multiply-adds: only where the processor has FMA too.
void sinAvx2Fma (float* v, int count) noexcept;
} // namespace SimdLevel
