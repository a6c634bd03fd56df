#pragma once

#include <cmath>
#include <random>

// Floats of both signs over a wide span of magnitudes (2^-60 to 2^31), from a seeded generator.
class WideFloats
{
public:
    explicit WideFloats (unsigned seed) : generator (seed) {}

    float operator()()
    {
        const float m = std::ldexp (mantissa (generator), exponent (generator));
        return negative (generator) ? -m : m;
    }

private:
    std::mt19937 generator;
    std::uniform_real_distribution<float> mantissa { 1.0f, 2.0f };
    std::uniform_int_distribution<int> exponent { -60, 30 };
    std::bernoulli_distribution negative { 0.5 };
};
