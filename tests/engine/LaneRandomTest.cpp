#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/VoiceLanes.h"
#include "Engine/voice/LcgRandom.h"
#include "LcgSeeds.h"

#include <bit>
#include <cstdint>
#include <memory>

// The voices' generators drawn side by side must give each voice exactly the sequence of its own
// LcgRandom, including the draws the float conversion treats specially.
namespace
{
constexpr uint64_t mask48 = 0xffffffffffffULL;

class LaneRandom : public LaneLevelTest
{
};

TEST_P (LaneRandom, EveryLaneDrawsItsOwnGeneratorsSequence)
{
    // 0xffffffff and 0xffffff80 round to 2^32 (a draw of 1, kept below 1); 0xffffff7f is the
    // largest that does not; 0x80000000 and up are negative as the generator's int.
    const uint32_t special[] = { 0xffffffffu, 0xffffff80u, 0xffffff7fu, 0x80000000u, 0x7fffffffu, 0u, 1u, 0x80000001u };
    ASSERT_EQ (static_cast<uint32_t> (LcgRandom (seedBefore (0xabcdef01u)).nextInt()), 0xabcdef01u);

    auto lanes = std::make_unique<OscillatorLanes>();
    juce::Random source (31);
    int64_t reference[OscillatorLanes::maxLanes];

    // The special draws in the first lanes and again in every third, so that they reach both halves
    // of the wider packs.
    const int specials = static_cast<int> (std::size (special));
    for (int count : { 4, 5, 8, 13, 16, 17, 24, 31, 32 })
    {
        for (int k = 0; k < count; ++k)
        {
            const bool pick = k < specials || k % 3 == 0;
            reference[k] = pick ? seedBefore (special[k < specials ? k : k / 3 % specials])
                                : static_cast<int64_t> (static_cast<uint64_t> (source.nextInt64()) & mask48);
            lanes->seed[k] = reference[k];
        }

        for (int round = 0; round < 50; ++round)
        {
            runLanes (*lanes, count, SimdLevel::oscDrawAvx2, OscillatorKernels::draw<BaselinePack>,
                      OscillatorKernels::draw<ScalarPack>);
            for (int k = 0; k < count; ++k)
            {
                LcgRandom rng (reference[k]);
                const float jitter = rng.nextFloat() - 0.5f;
                const float noise = rng.nextFloat() - 0.5f;
                reference[k] = rng.getSeed();
                ASSERT_EQ (std::bit_cast<uint32_t> (lanes->jitter[k]), std::bit_cast<uint32_t> (jitter)) << count << " lanes, round " << round << ", lane " << k;
                ASSERT_EQ (std::bit_cast<uint32_t> (lanes->noise[k]), std::bit_cast<uint32_t> (noise)) << count << " lanes, round " << round << ", lane " << k;
                ASSERT_EQ (lanes->seed[k], reference[k]);
            }
        }
    }

    // The special draws themselves, by hand: 2^32 - 1 and 2^32 - 128 round up to 1.
    EXPECT_EQ (LcgRandom (seedBefore (0xffffffffu)).nextFloat(), 1.0f - 0x1p-23f);
    EXPECT_EQ (LcgRandom (seedBefore (0xffffff80u)).nextFloat(), 1.0f - 0x1p-23f);
    EXPECT_EQ (LcgRandom (seedBefore (0xffffff7fu)).nextFloat(), 0x1.fffffep-1f);
    EXPECT_EQ (LcgRandom (seedBefore (0x80000000u)).nextFloat(), 0.5f);
}

// The voices' own generators (the cutoff's draw) step through the pack's nextFloat: its 48-bit step
// is checked here on seeds whose 16-bit pieces have their top bits set or clear, and on draws
// that round to 1.
TEST_P (LaneRandom, CutoffDrawsFollowEachVoicesGenerator)
{
    const int64_t seeds[] = { 0,
                              static_cast<int64_t> (mask48),
                              0x800080008000,
                              0x7fff7fff7fff,
                              0xffff0000ffff,
                              0x0000ffff0000,
                              seedBefore (0xffffffffu),
                              seedBefore (0xffffff80u),
                              seedBefore (0xffffff7fu),
                              seedBefore (0x80000000u) };
    auto lanes = std::make_unique<VoiceLanes::ModulationLanes>(); // all settings 0
    juce::Random source (77);
    int64_t reference[VoiceLanes::maxLanes];

    const int specials = static_cast<int> (std::size (seeds));
    for (int count : { 4, 7, 8, 15, 16, 17, 24, 31, 32 })
    {
        for (int k = 0; k < count; ++k)
        {
            const bool pick = k < specials || k % 3 == 0;
            reference[k] = pick ? seeds[k < specials ? k : k / 3 % specials]
                                : static_cast<int64_t> (static_cast<uint64_t> (source.nextInt64()) & mask48);
            lanes->seed[k] = reference[k];
        }

        for (int round = 0; round < 50; ++round)
        {
            runLanes (*lanes, count, SimdLevel::modulationAvx2, VoiceLanes::modulation<BaselinePack>,
                      VoiceLanes::modulation<ScalarPack>);
            for (int k = 0; k < count; ++k)
            {
                LcgRandom rng (reference[k]);
                const float jitter = 3.5f * (rng.nextFloat() - 0.5f);
                reference[k] = rng.getSeed();
                ASSERT_EQ (lanes->seed[k], reference[k]) << count << " lanes, round " << round << ", lane " << k;
                ASSERT_EQ (std::bit_cast<uint32_t> (lanes->cutoffJitter[k]), std::bit_cast<uint32_t> (jitter))
                    << count << " lanes, round " << round << ", lane " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Lanes, LaneRandom, laneLevels(), laneLevelName);
} // namespace
