#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// N arguments for a maths benchmark, fill (u) for u spread over [0, 1) by a fixed generator, so
// that every run and every machine measures the same values.
template <std::size_t N, typename Fill>
std::array<float, N> benchInputs (uint32_t seed, Fill fill)
{
    std::array<float, N> values {};
    for (auto& v : values)
    {
        seed = seed * 1664525u + 1013904223u;
        v = fill (static_cast<float> (seed >> 8) * 0x1p-24f);
    }
    return values;
}
