/*
 * Uses the thread's AllocationCounter to check that a prepared phaser and reverb allocate nothing
 * while blocks run, across changing parameters and block lengths. It checks that prepare gives the
 * reverb's wet delays room for a 100 ms pre-delay at 192 kHz. It also checks that when
 * failNextAllocation makes a resize of a delay, comb or allpass fail, the resize prints a message,
 * throws std::bad_alloc, and keeps the old size and contents. The first test confirms that the
 * counter sees allocations at all.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "Effects/NRevB.h"
#include "Effects/TamoPhaser.h"
#include "StereoBlock.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

using tamo::test::AllocationCounter;

TEST (EffectsAllocation, CounterSeesHeapAllocations)
{
    // Guards the tests below against a counter that never counts.
    AllocationCounter counter;
    auto owned = std::make_unique<float[]> (64);
    EXPECT_GE (counter.count(), 1);
    if (tamo::test::countsMalloc())
    {
        const long before = counter.count();
        void* volatile raw = std::malloc (64); // volatile: the pair must not be optimised away
        std::free (raw);
        EXPECT_EQ (counter.count(), before + 1);
    }
}

TEST (EffectsAllocation, SteadyStateBlocksAllocateNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto phaser = std::make_unique<TamoPhaser>();
        auto reverb = std::make_unique<NRevB>();
        phaser->prepare ((float) rate, 512);
        reverb->prepare (rate);

        StereoBlock block = StereoBlock::noise (2048, 1);
        float* channels[] = { block.left.data(), block.right.data() };

        const std::array<int, 6> lengths { 512, 1, 0, 300, 2048, 511 };
        // The counter starts after both effects are prepared and the noise block is built, so only
        // processing is counted.
        AllocationCounter counter;
        int step = 0;
        // Every pre-delay from 0 to 100 ms, every stage count and path, bypass and resume, and block
        // lengths around and above the prepared size.
        for (float predelay = 0.0f; predelay <= 100.0f; predelay += 2.5f, ++step)
        {
            // Lengths cycle through the edge cases 0 and 1, the prepared 512 and lengths beside
            // it, and 2048, which is above it.
            const int length = lengths[(std::size_t) step % lengths.size()];
            // Every seventh step sets the first field to zero, the fifth field steps through 1 to
            // 12, and the last field alternates between 0 and 1.
            const TamoPhaser::RawParameters phaserRaw { step % 7 == 3 ? 0.0f : 0.6f, 0.8f, 0.3f, 0.5f,
                                                        (float) (1 + step % 12), (float) (step % 2) };
            NRevB::RawParameters reverbRaw;
            // Dry/wet drops to zero every fifth step, and decay cycles from 0 to 0.9.
            reverbRaw.dryWet = step % 5 == 2 ? 0.0f : 0.4f;
            reverbRaw.decay = (float) (step % 10) / 10.0f;
            reverbRaw.width = 0.3f;
            reverbRaw.predelay = predelay;
            reverbRaw.inputLPF = 8000.0f + 100.0f * (float) step;
            reverbRaw.inputHPF = 20.0f + (float) step;

            phaser->processBlock (channels, 2, length, phaserRaw);
            reverb->processBlock (channels, 2, length, reverbRaw);
        }
        EXPECT_EQ (counter.count(), 0) << rate;
    }
}

TEST (EffectsAllocation, PrepareMakesRoomForTheLongestPreDelay)
{
    NRevB reverb;
    reverb.prepare (192000.0);
    // 19200 samples is 100 ms, the longest pre-delay, at 192000 Hz.
    EXPECT_GE (reverb.wetDelayLeft.getcapacity(), 19200);
    EXPECT_GE (reverb.wetDelayRight.getcapacity(), 19200);
}

TEST (EffectsAllocation, FailedResizeReportsAndLeavesTheBlockAlone)
{
    struct Case
    {
        const char* message;
        std::function<long (long)> resize; // returns the size after the attempt
    };
    fv3::delay_f line;
    fv3::comb_f comb;
    fv3::allpass_f section;
    line.setsize (4);
    comb.setsize (4);
    section.setsize (4);
    // Three writes into the 4-sample line leave its index at 3, which the checks after the failed
    // resizes expect to find again.
    for (float v : { 1.0f, 2.0f, 3.0f })
        line.process (v);

    const Case cases[] = {
        { "delay::setsize(9) bad_alloc\n", [&] (long n) { line.setsize (n); return line.getsize(); } },
        { "comb::setsize(9) bad_alloc\n", [&] (long n) { comb.setsize (n); return comb.getsize(); } },
        { "allpass::setsize(9) bad_alloc\n", [&] (long n) { section.setsize (n); return section.getsize(); } },
    };

    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        // The allocation inside setsize(9) then throws, and the captured stderr must hold exactly
        // the line's message.
        tamo::test::failNextAllocation();
        EXPECT_THROW (c.resize (9), std::bad_alloc);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.message);
    }

    // The line must read as if setsize(9) had never been called: size 4, index 3, then 0 from the
    // slot that was never written, and then 1.0, the first value written.
    EXPECT_EQ (line.getsize(), 4);
    EXPECT_EQ (line.getindex(), 3);
    EXPECT_EQ (line.process (0.0f), 0.0f);
    EXPECT_EQ (line.process (0.0f), 1.0f);
    EXPECT_EQ (comb.getsize(), 4);
    EXPECT_EQ (section.getsize(), 4);
}
