#pragma once

// One-pole smoothing of a control value, stepped once per output sample.
struct ParamSmoother
{
    float target = 0.0f;
    float current = 0.0f;
    float rateFactor = 1.0f; // host rate / 44000, so the step grows with the rate

    void step() noexcept
    {
        current = current + (target - current) * 0.003f * rateFactor;
        current = current + 1.0e-18f; // keeps the decay out of denormals
    }
};
