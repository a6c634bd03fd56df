#pragma once

#include "../Source/Engine/EngineParam.h"

// The "heavy" program of the benchmarks: every oscillator shape, sync and cross-modulation, the
// 4-pole filter with resonance, noise and every LFO routing. Engine index, parameter ID, value.
struct HeavySetting
{
    int index;
    const char* id;
    float value;
};

// The ID is the enumerator's name, so each setting names its parameter once.
#define TAMO_HEAVY(id, value) HeavySetting { EngineParam::id, #id, value }
inline constexpr HeavySetting heavyProgram[] = {
    TAMO_HEAVY (Osc1Saw, 1.0f),          TAMO_HEAVY (Osc1Pulse, 1.0f),        TAMO_HEAVY (Osc2Saw, 1.0f),
    TAMO_HEAVY (Osc2Pulse, 1.0f),        TAMO_HEAVY (Osc2HardSync, 1.0f),     TAMO_HEAVY (Xmod, 0.4f),
    TAMO_HEAVY (FourPole, 1.0f),         TAMO_HEAVY (Resonance, 0.6f),        TAMO_HEAVY (Multimode, 0.2f),
    TAMO_HEAVY (LfoFrequency, 0.3f),     TAMO_HEAVY (LfoSineWave, 1.0f),      TAMO_HEAVY (LfoAmount1, 0.3f),
    TAMO_HEAVY (LfoAmount2, 0.5f),       TAMO_HEAVY (LfoOsc1, 1.0f),          TAMO_HEAVY (LfoOsc2, 1.0f),
    TAMO_HEAVY (LfoFilter, 1.0f),        TAMO_HEAVY (LfoPw1, 1.0f),           TAMO_HEAVY (LfoPw2, 1.0f),
    TAMO_HEAVY (NoiseMix, 0.5f),         TAMO_HEAVY (PulseWidth, 0.3f),       TAMO_HEAVY (Cutoff, 0.7f),
    TAMO_HEAVY (FilterEnvAmount, 0.6f),  TAMO_HEAVY (FilterDecay, 0.5f),      TAMO_HEAVY (FilterSustain, 0.5f),
};
#undef TAMO_HEAVY
