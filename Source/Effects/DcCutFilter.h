/*
 * Removes DC from one channel: each output is the input's change since the last sample plus a
 * gain-scaled share of the previous output.
 */
#pragma once

#include "Effects/fv3_utils.h"

#include <cmath>

// One-pole DC blocker.
struct DcCutFilter
{
    float gain = 0.0f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;

    void setCutOnFrequency (float frequency, float sampleRate) noexcept
    {
        const double w = 3.14159265358979323846 * (2.0 * (double) frequency / (double) sampleRate);
        const double root3 = std::sqrt (3.0);
        // At 0 Hz w is 0 and gain is exactly 1, so nothing decays; a higher cut-on frequency
        // lowers the gain and drains offsets faster.
        gain = (float) ((root3 - 2.0 * std::sin (w)) / (root3 * std::cos (w) + std::sin (w)));
    }

    float process (float x) noexcept
    {
        const float y = gain * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return fv3::flush (y);
    }

    void mute() noexcept
    {
        lastInput = 0.0f;
        lastOutput = 0.0f;
    }
};
