#include <gtest/gtest.h>

#include "Engine/voice/LcgRandom.h"
#include "LcgSeeds.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace
{
TEST (LcgRandom, DrawsWhatJuceRandomDraws)
{
    for (int64_t seed = -500; seed < 500; seed += 7)
    {
        const auto mixed = static_cast<int64_t> (static_cast<uint64_t> (seed) * 0x9e3779b97f4a7c15ULL);
        LcgRandom ours (mixed);
        juce::Random theirs (mixed);
        for (int i = 0; i < 200; ++i)
        {
            ASSERT_EQ (ours.nextFloat(), theirs.nextFloat()) << seed << " draw " << i;
            ASSERT_EQ (ours.nextInt(), theirs.nextInt()) << seed << " draw " << i;
            ASSERT_EQ (ours.nextInt64(), theirs.nextInt64()) << seed << " draw " << i;
        }
    }
}

// The top of the range, where the conversion to float rounds up to 1: worked out by hand, and
// checked against juce::Random drawing the same integer.
TEST (LcgRandom, DrawsThatRoundToOneBecomeOneMinusEpsilon)
{
    struct Case { uint32_t drawn; float expected; };
    const Case cases[] = {
        { 0u, 0.0f },
        { 256u, 0x1p-24f },
        { 0xffffff00u, 0x1.fffffep-1f }, // 2^32 - 256, exact
        { 0xffffff7fu, 0x1.fffffep-1f }, // rounds down to 2^32 - 256
        { 0xffffff80u, 0x1.fffffcp-1f }, // half way, rounds to even 2^32: replaced
        { 0xfffffffeu, 0x1.fffffcp-1f },
        { 0xffffffffu, 0x1.fffffcp-1f },
    };
    for (const auto& c : cases)
    {
        const auto seed = seedBefore (c.drawn);
        LcgRandom probe (seed);
        ASSERT_EQ (static_cast<uint32_t> (probe.nextInt()), c.drawn) << "seed for " << c.drawn;

        LcgRandom ours (seed);
        juce::Random theirs (seed);
        const float x = ours.nextFloat();
        EXPECT_EQ (x, c.expected) << c.drawn;
        EXPECT_EQ (x, theirs.nextFloat()) << c.drawn;
        EXPECT_LT (x, 1.0f) << c.drawn;
    }
}
} // namespace
