#pragma once

#include <cstdint>
#include <limits>

// The 48-bit linear congruential generator of juce::Random, inline: the voices draw from it every
// sample, and a call into juce_core per draw costs more than the draw. Same seeds give the same
// sequence as juce::Random.
class LcgRandom
{
public:
    explicit LcgRandom (int64_t seedValue = 0) noexcept : seed (seedValue) {}

    void setSeed (int64_t newSeed) noexcept { seed = newSeed; }
    int64_t getSeed() const noexcept { return seed; }

    int nextInt() noexcept
    {
        seed = static_cast<int64_t> (((static_cast<uint64_t> (seed) * 0x5deece66dULL) + 11) & 0xffffffffffffULL);
        return static_cast<int> (seed >> 16);
    }

    int64_t nextInt64() noexcept
    {
        const auto high = static_cast<uint64_t> (static_cast<uint32_t> (nextInt()));
        return static_cast<int64_t> ((high << 32) | static_cast<uint64_t> (static_cast<uint32_t> (nextInt())));
    }

    // Uniform in [0, 1): 0 .. 0.99999994. Draws from 2^32 - 128 up round to 1, which juce::Random
    // replaces by 1 - epsilon, that is (2^32 - 512) / 2^32: replaced here before the conversion,
    // which is cheaper than a float comparison.
    float nextFloat() noexcept
    {
        auto drawn = static_cast<uint32_t> (nextInt());
        if (drawn >= 0xffffff80u)
            drawn = 0xfffffe00u;
        return static_cast<float> (drawn) / (static_cast<float> (std::numeric_limits<uint32_t>::max()) + 1.0f);
    }

private:
    int64_t seed;
};
