/*
 * Checks that one lane of an OscillatorLanes block carries its step and ramp corrections exactly
 * as a ResidualInsertion::Rings does on its own. Three lanes of one wave are loaded from rings
 * with takeWave, and the same insertions go to the middle lane and to a reference ring. Both sides
 * then advance by a sample for three rounds. The lanes are read back with giveWave and compared
 * bit for bit. The middle lane must match the reference, and its neighbours must only have counted
 * on.
 */
#include <gtest/gtest.h>

#include "Engine/oscillators/BlepTables.h"
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/oscillators/ResidualInsertion.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

// A lane's corrections land in its ring exactly where, and exactly as, a generator's own
// insertion puts them in its ring: the same slots, the same floats, no other lane touched.
namespace
{
// Each slot gets a value made from the base and its index, so a write to the wrong slot, or a
// missing one, changes some slot's value.
ResidualInsertion::Rings filledRings (unsigned count, float base)
{
    ResidualInsertion::Rings rings;
    for (int s = 0; s < ResidualInsertion::taps; ++s)
        rings.residual[s] = base + 0.013f * static_cast<float> (s);
    for (int s = 0; s < ResidualInsertion::Rings::naiveSize; ++s)
        rings.naive[s] = -base - 0.029f * static_cast<float> (s);
    rings.count = count;
    return rings;
}

// Compares bit patterns rather than float values, so NaN, -0.0 and infinity match only when both
// sides hold the same bits. ASSERT_EQ returns at the first differing slot.
void expectSameRings (const ResidualInsertion::Rings& a, const ResidualInsertion::Rings& b, const char* what)
{
    EXPECT_EQ (a.count, b.count) << what;
    for (int s = 0; s < ResidualInsertion::taps; ++s)
        ASSERT_EQ (std::bit_cast<uint32_t> (a.residual[s]), std::bit_cast<uint32_t> (b.residual[s]))
            << what << ", slot " << s;
    for (int s = 0; s < ResidualInsertion::Rings::naiveSize; ++s)
        ASSERT_EQ (std::bit_cast<uint32_t> (a.naive[s]), std::bit_cast<uint32_t> (b.naive[s]))
            << what << ", naive slot " << s;
}

TEST (OscillatorLanes, CorrectionsMatchTheGeneratorsOwnInsertion)
{
    BlepTables::ensureBuilt();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Within a sample, on the table's phase steps, at its ends and beyond them.
    const float offsets[] = { 0.0f, 0.3f, 0.5f, 1.0f / 64.0f, 63.0f / 64.0f, 0x1.fffffep-1f, 1.0f, 1.75f,
                              -0.25f, -0.0f, nan, inf };
    const float scales[] = { 1.0f, -1.0f, 0.37f, -2.5f };

    struct Case
    {
        const float* step;
        const float* ramp;
    };
    // Runs once with the single-rate tables and once with the 2x tables, since a lane stores its
    // own table pointers.
    for (const Case c : { Case { blep, blamp }, Case { blepd2, blampd2 } })
    {
        // The lanes' count and the generator's differ, and the generator's wraps around.
        auto lanes = std::make_unique<OscillatorLanes>();
        lanes->count = 1000003u;
        constexpr auto wave = OscillatorLanes::triWave2;
        constexpr int lane = 9;
        ResidualInsertion::Rings expected = filledRings (0xfffffff3u, 0.25f);
        const ResidualInsertion::Rings neighbour = filledRings (77u, -0.5f);
        // The lanes on either side hold different contents, so a write that lands one lane off
        // shows up when they are read back.
        lanes->takeWave (wave, lane, expected, c.step, c.ramp);
        lanes->takeWave (wave, lane - 1, neighbour, c.step, c.ramp);
        lanes->takeWave (wave, lane + 1, neighbour, c.step, c.ramp);

        for (int round = 0; round < 3; ++round)
        {
            for (const float offset : offsets)
            {
                for (const float scale : scales)
                {
                    // Each round makes 12 offsets × 4 scales = 48 step and 48 ramp insertions on
                    // each side. Reference and lane get them in the same order, because float sums
                    // depend on order.
                    ResidualInsertion::insertStep (expected.residual, expected.residualIndex(), c.step, offset, scale);
                    lanes->insertStep (wave, lane, offset, scale);
                    ResidualInsertion::insertRamp (expected.residual, expected.residualIndex(), c.ramp, offset, scale);
                    lanes->insertRamp (wave, lane, offset, scale);
                }
            }
            // Both move on by a sample between rounds.
            const float naive = 0.125f * static_cast<float> (round);
            expected.next (naive);
            // The lane side is advanced by hand, as expected.next does for the reference. It
            // stores the naive value in the delay slot at the current count, clears the residual
            // slot just played, then counts the sample.
            lanes->delays[lanes->count % OscillatorLanes::delaySize].naive[wave][lane] = naive;
            lanes->residual[lanes->count % OscillatorLanes::residualSize].wave[wave][lane] = 0.0f;
            lanes->countSample();
        }

        ResidualInsertion::Rings neighbourAfter = neighbour; // counted on, nothing added
        neighbourAfter.count += 3;
        ResidualInsertion::Rings played, left, right;
        // giveWave copies the lane's state, count included, back into a Rings, so it can be
        // compared with the reference.
        lanes->giveWave (wave, lane, played);
        lanes->giveWave (wave, lane - 1, left);
        lanes->giveWave (wave, lane + 1, right);
        expectSameRings (played, expected, "the lane");
        expectSameRings (left, neighbourAfter, "the lane below");
        expectSameRings (right, neighbourAfter, "the lane above");
    }
}

} // namespace
