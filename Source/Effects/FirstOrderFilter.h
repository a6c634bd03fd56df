#pragma once

#include "Effects/fv3_utils.h"

#include <cmath>

// First-order low- or high-pass section (bilinear, prewarped corner).
struct FirstOrderFilter
{
    float a1 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float z1 = 0.0f;

    void setLowPass (float frequency, float sampleRate) noexcept
    {
        const float t = warp (frequency, sampleRate);
        a1 = (1.0f - t) / (1.0f + t);
        b0 = t / (1.0f + t);
        b1 = b0;
    }

    // At 0 Hz the section passes its input unchanged while z1 is 0.
    void setHighPass (float frequency, float sampleRate) noexcept
    {
        const float t = warp (frequency, sampleRate);
        a1 = (1.0f - t) / (1.0f + t);
        b0 = 1.0f / (1.0f + t);
        b1 = -b0;
    }

    float process (float x) noexcept
    {
        const float y = fv3::flush (b0 * x + z1);
        z1 = fv3::flush (b1 * x + a1 * y);
        return y;
    }

private:
    static float warp (float frequency, float sampleRate) noexcept
    {
        return std::tan (3.14159265358979323846f * frequency / sampleRate);
    }
};
