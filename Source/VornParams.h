#pragma once

#include "Engine/EngineParam.h"

#include <juce_core/juce_core.h>

#include <array>

// Number of engine parameters, addressed by engine index 0..79.
inline constexpr int numEngineParameters = EngineParam::count;

// The value every engine parameter has in a new program, by engine index. The parameter layout, new
// programs and the state readers all take their defaults from here.
inline constexpr std::array<float, numEngineParameters> engineParameterDefaults {
    0.0f, 0.0f, 0.5f, 0.22580644f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.6f,          //  0.. 9
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.0f, 0.0f, 0.0f,                 // 10..19
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,                 // 20..29
    0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,                 // 30..39
    1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,                 // 40..49
    0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,                 // 50..59
    0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,                 // 60..69
    0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f                  // 70..79
};

// One program: the normalised value of every engine parameter and a name.
struct VornParams
{
    VornParams() { resetValues(); }

    // Back to the default values; the name is left alone.
    void resetValues() noexcept
    {
        for (int i = 0; i < numEngineParameters; ++i)
            values[i] = engineParameterDefaults[(size_t) i];
    }

    float values[numEngineParameters];
    juce::String name { "Default" };
};
