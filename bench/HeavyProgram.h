#pragma once

// The "heavy" program of the benchmarks: every oscillator shape, sync and cross-modulation, the
// 4-pole filter with resonance, noise and every LFO routing. Engine index, parameter ID, value.
struct HeavySetting
{
    int index;
    const char* id;
    float value;
};

inline constexpr HeavySetting heavyProgram[] = {
    { 33, "Osc1Saw", 1.0f },         { 34, "Osc1Pulse", 1.0f },    { 35, "Osc2Saw", 1.0f },
    { 36, "Osc2Pulse", 1.0f },       { 28, "Osc2HardSync", 1.0f }, { 29, "Xmod", 0.4f },
    { 49, "FourPole", 1.0f },        { 45, "Resonance", 0.6f },    { 46, "Multimode", 0.2f },
    { 17, "LfoFrequency", 0.3f },    { 18, "LfoSineWave", 1.0f },  { 21, "LfoAmount1", 0.3f },
    { 22, "LfoAmount2", 0.5f },      { 23, "LfoOsc1", 1.0f },      { 24, "LfoOsc2", 1.0f },
    { 25, "LfoFilter", 1.0f },       { 26, "LfoPw1", 1.0f },       { 27, "LfoPw2", 1.0f },
    { 42, "NoiseMix", 0.5f },        { 37, "PulseWidth", 0.3f },   { 44, "Cutoff", 0.7f },
    { 50, "FilterEnvAmount", 0.6f }, { 56, "FilterDecay", 0.5f },  { 57, "FilterSustain", 0.5f },
};
