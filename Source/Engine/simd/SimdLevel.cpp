/*
 * Chooses at static initialisation which lanes the engine runs. processorLevel asks the processor
 * which AVX subsets it has, and levelNamed narrows that to TAMO_SIMD's choice where the processor
 * allows it. The result sets avx2Enabled and avx512Enabled, which avx2() and avx512() read. choose
 * later resets both flags, again clamped to the processor, while startLevel keeps reporting the
 * start-up choice. On other processors every level comes out as baseline, and the wide entries are
 * empty bodies that let the program link.
 */
#include "Engine/simd/SimdLevel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using SimdLevel::Level;

Level processorLevel() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // may run before the library's own initialisation
    // AVX2 without FMA counts as baseline, since the avx2 level includes fused multiply-adds.
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return Level::baseline;
    // All four subsets must be present, the ones the AVX-512 kernels are compiled for; if any one
    // is missing, the level is avx2.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512vl"))
        return Level::avx512;
    return Level::avx2;
#else
    return Level::baseline;
#endif
}

const Level chosenAtStart = SimdLevel::levelNamed (std::getenv ("TAMO_SIMD"), processorLevel());
} // namespace

SimdLevel::Level SimdLevel::levelNamed (const char* wanted, Level widest) noexcept
{
    // Matching is exact and case-sensitive. On an AVX2 processor, "avx512" finds its entry but is
    // wider than avx2, so the lacks-it message is printed and avx2 is returned; "AVX2" matches
    // nothing and gets the second message.
    if (wanted == nullptr || *wanted == '\0')
        return widest;
    const struct
    {
        const char* name;
        Level level;
    } names[] = { { "sse2", Level::baseline }, { "avx2", Level::avx2 }, { "avx512", Level::avx512 } };
    for (const auto& n : names)
        if (std::strcmp (wanted, n.name) == 0)
        {
            // Relies on the enum's order baseline < avx2 < avx512.
            if (n.level <= widest)
                return n.level;
            std::fprintf (stderr, "TAMO_SIMD=%s: this processor lacks it; running its widest lanes instead\n", wanted);
            return widest;
        }
    std::fprintf (stderr, "TAMO_SIMD=%s: not one of sse2, avx2, avx512; running the widest lanes\n", wanted);
    return widest;
}

// Initialised after chosenAtStart, which precedes it in this file; until dynamic initialisation
// runs it reads as false.
bool SimdLevel::avx2Enabled = chosenAtStart >= Level::avx2;
bool SimdLevel::avx512Enabled = chosenAtStart >= Level::avx512;

SimdLevel::Level SimdLevel::startLevel() noexcept
{
    return chosenAtStart;
}

void SimdLevel::choose (Level level) noexcept
{
    const Level widest = processorLevel();
    // Takes the narrower of the two: choose (Level::avx512) on an AVX2 processor runs avx2. The
    // processor is asked again on each call, and chosenAtStart is left as it was.
    const Level run = level < widest ? level : widest;
    avx2Enabled = run >= Level::avx2;
    avx512Enabled = run >= Level::avx512;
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
