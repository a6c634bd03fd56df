#pragma once

#include "Effects/fv3_utils.h"

#include <algorithm>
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
        a1 = pole (t);
        b0 = t / (1.0f + t);
        b1 = b0;
    }

    // At 0 Hz the section passes its input unchanged while z1 is 0.
    void setHighPass (float frequency, float sampleRate) noexcept
    {
        const float t = warp (frequency, sampleRate);
        a1 = pole (t);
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
    // At a corner of half the rate the float tangent can come out hugely negative instead of huge,
    // which puts the pole just outside the unit circle: the section would slowly ring up at half
    // the rate. Holding the pole on the circle keeps every other corner exactly as computed.
    static float pole (float t) noexcept { return std::max ((1.0f - t) / (1.0f + t), -1.0f); }

    static float warp (float frequency, float sampleRate) noexcept
    {
        return std::tan (3.14159265358979323846f * frequency / sampleRate);
    }
};
