/*
 * Checks the reverb's building blocks one at a time: delay lines, all-pass and comb sections, and
 * the length, gain and pre-delay helpers of revbase_f. Each test fills a block with known samples,
 * changes its size or settings, then reads it back by feeding zeros and compares the outputs with
 * values worked out by hand. A resize must keep the samples still waiting to come out, oldest
 * first, and fill any new room with zeros.
 */
#include <gtest/gtest.h>

#include "Effects/fv3_allpass.h"
#include "Effects/fv3_comb.h"
#include "Effects/fv3_delay.h"
#include "Effects/fv3_revbase.h"

#include <vector>

namespace
{
// Gives processreplace an empty body so the tests can construct a revbase_f and call its helpers
// directly.
struct Base : fv3::revbase_f
{
    void processreplace (float*, float*, float*, float*, long) override {}
};

// Feeds zeros so the outputs are only what was already waiting in the block.
template <typename Block>
std::vector<float> drain (Block& block, int count)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i)
        out.push_back (block.process (0.0f));
    return out;
}

// Distinct nonzero values, so a lost, repeated or reordered sample shows in the comparison.
constexpr float a = 1.0f, b = 2.0f, c = 3.0f, d = 4.0f;

// A delay line of 4 whose next outputs are a, b, c, d, with its position away from 0.
fv3::delay_f pendingLine (bool roomy)
{
    fv3::delay_f line;
    if (roomy)
        line.reserve (16);
    line.setsize (4);
    // Six writes into a line of 4 leave the position at 6 mod 4 = 2, and the two 9s have already
    // passed through.
    for (float v : { 9.0f, 9.0f, a, b, c, d })
        line.process (v);
    return line;
}
} // namespace

TEST (ReverbBlocks, DelayResizeCarriesPendingSamples)
{
    struct Case
    {
        long newSize;
        std::vector<float> expected; // next outputs
    };
    const Case cases[] = {
        { 6, { 0, 0, a, b, c, d } }, // grown: zeros first, then the pending samples in order
        { 2, { c, d } },             // shrunk: the oldest are lost
        { 4, { a, b, c, d } },       // same size: nothing lost, order kept
        { 0, { a, b, c, d } },       // ignored
        { -5, { a, b, c, d } },      // ignored
    };

    // Both with storage to spare (in place) and without (a new buffer).
    for (bool roomy : { false, true })
    {
        for (const auto& testCase : cases)
        {
            auto line = pendingLine (roomy);
            // Start from a known position, so the index checks below show the resize rewound the
            // line to 0.
            ASSERT_EQ (line.getindex(), 2);
            line.setsize (testCase.newSize);

            // Sizes below 1 leave the line as it was, position included.
            const bool ignored = testCase.newSize < 1;
            EXPECT_EQ (line.getsize(), ignored ? 4 : testCase.newSize);
            EXPECT_EQ (line.getindex(), ignored ? 2 : 0);
            EXPECT_EQ (drain (line, (int) testCase.expected.size()), testCase.expected)
                << "size " << testCase.newSize << " roomy " << roomy;
        }
    }
}

TEST (ReverbBlocks, DelayRegrowsInsideItsStorageWithZeros)
{
    // Shrinking keeps the storage; growing again must not bring old samples back.
    fv3::delay_f line;
    line.setsize (8);
    for (float v : { 5.0f, 6.0f, 7.0f, 8.0f, a, b, c, d })
        line.process (v);
    line.setsize (2);
    // Shrinking to 2 keeps c and d; growing to 5 then puts 5 - 2 = 3 zeros ahead of them, not the
    // 5 to 8 still in the storage.
    line.setsize (5);
    EXPECT_EQ (line.getcapacity(), 8);
    EXPECT_EQ (drain (line, 5), (std::vector<float> { 0, 0, 0, c, d }));
}

TEST (ReverbBlocks, AllpassResizeHandsOnItsDrainedContent)
{
    fv3::allpass_f section; // feedback 0.5
    section.setsize (3);
    for (float v : { a, b, c })
        section.process (v);
    // Resizing to the same length still hands on the drained content; with g = 0.5 each sample
    // comes out as 0.75 of itself.
    section.setsize (3);
    // Each pending b becomes b - g * g * b.
    EXPECT_EQ (drain (section, 3), (std::vector<float> { 0.75f * a, 0.75f * b, 0.75f * c }));
}

TEST (ReverbBlocks, CombWithoutFeedbackOrDampingIsAPlainDelay)
{
    fv3::comb_f comb;
    // With no damping the output is the input delayed by exactly the size, 3 samples.
    comb.setdamp (0.0f);
    comb.setsize (3);
    std::vector<float> out;
    for (float v : { a, b, c, d, 0.0f, 0.0f, 0.0f })
        out.push_back (comb.process (v));
    EXPECT_EQ (out, (std::vector<float> { 0, 0, 0, a, b, c, d }));
}

TEST (ReverbBlocks, LengthHelpers)
{
    Base base;
    EXPECT_EQ (base.f_ (13L, 0.5f), 6);
    EXPECT_EQ (base.f_ (1L, 0.4f), 1);
    // f_ truncates: 13 * 0.5 = 6.5 gives 6, and results never go below 1.
    EXPECT_EQ (base.f_ (3L, 0.5f), 1); // 1.5 is below 2

    struct PrimeCase
    {
        long in, out;
    };
    // p_ raises a length to the next prime at or above it, so 2464 becomes 2467 while 1, 2 and
    // 2467 stay as they are.
    for (const auto& p : { PrimeCase { 2464, 2467 }, PrimeCase { 9, 11 }, PrimeCase { 1, 1 }, PrimeCase { 2, 2 },
                           PrimeCase { 4, 5 }, PrimeCase { 25, 29 }, PrimeCase { 2467, 2467 } })
        EXPECT_EQ (base.p_ (p.in, 1.0f), p.out) << p.in;

    base.setPrimeMode (false);
    EXPECT_EQ (base.p_ (2464L, 1.0f), 2464);

    base.setSampleRate (44100.0f);
    // limFs2 clamps to the range from 0 to half the sample rate.
    EXPECT_EQ (base.limFs2 (-3.0f), 0.0f);
    EXPECT_EQ (base.limFs2 (30000.0f), 22050.0f);
    EXPECT_EQ (base.limFs2 (8.0f), 8.0f);
}

TEST (ReverbBlocks, WidthSplitsTheWetGain)
{
    struct Case
    {
        float wetRatio, width, wet1, wet2;
    };
    // wet1 is wetRatio * (0.5 + width / 2) and wet2 is wetRatio * (0.5 - width / 2); for example
    // 0.5 and 0.6 give 0.4 and 0.1, and a width above 1 makes wet2 negative.
    for (const auto& w : { Case { 1.0f, 1.0f, 1.0f, 0.0f }, Case { 0.8f, 0.0f, 0.4f, 0.4f },
                           Case { 1.0f, 1.2f, 1.1f, -0.1f }, Case { 0.5f, 0.6f, 0.4f, 0.1f } })
    {
        Base base;
        base.setwetr (w.wetRatio);
        base.setwidth (w.width);
        EXPECT_NEAR (base.wet1, w.wet1, 1e-6f) << w.width;
        EXPECT_NEAR (base.wet2, w.wet2, 1e-6f) << w.width;
    }

    Base silent;
    silent.setwetr (0.0f);
    EXPECT_EQ (silent.getwetr(), 0.0f);
    EXPECT_EQ (silent.wet1, 0.0f);
    EXPECT_EQ (silent.wet2, 0.0f);
    EXPECT_EQ (silent.getwet(), 1.0f);

    // -6 dB gives 10^(-6/20), about 0.501187.
    silent.setwet (-6.0f);
    EXPECT_NEAR (silent.getwetr(), 0.501187f, 1e-5f);
}

TEST (ReverbBlocks, PreDelayFollowsTheRate)
{
    Base base;
    base.setSampleRate (44100.0f);
    // 10 ms at 44100 Hz is 441 samples, applied to both wet delay lines.
    base.setPreDelay (10.0f);
    EXPECT_EQ (base.getInitialDelay(), 441);
    EXPECT_EQ (base.wetDelayLeft.getsize(), 441);
    EXPECT_EQ (base.wetDelayRight.getsize(), 441);

    // A rate change re-derives the samples from the milliseconds.
    base.setSampleRate (48000.0f);
    EXPECT_EQ (base.getInitialDelay(), 480);
    EXPECT_EQ (base.wetDelayLeft.getsize(), 480);

    // Zero samples keep the lines at their length.
    base.setInitialDelay (0);
    EXPECT_EQ (base.getPreDelay(), 0.0f);
    EXPECT_EQ (base.wetDelayLeft.getsize(), 480);

    // A rate of 0 and a negative factor leave the previous values in place.
    base.setSampleRate (0.0f); // ignored
    base.setRSFactor (-1.0f);  // ignored
    EXPECT_EQ (base.getSampleRate(), 48000.0f);
    EXPECT_EQ (base.getRSFactor(), 1.0f);
}
