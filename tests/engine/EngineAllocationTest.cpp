#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

// Counts every allocation of this test binary, so that the real-time path can be shown to make none.
namespace
{
std::atomic<long> allocationCount { 0 };
}

void* operator new (std::size_t size)
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

TEST (EngineAllocation, OnlyTheFirstSampleAllocatesItsTuningClient)
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    auto& mb = engine->motherboard;

    const long beforeFirst = allocationCount.load();
    renderOne (*engine);
    EXPECT_GE (allocationCount.load() - beforeFirst, 1); // the client
    ASSERT_NE (mb.mtsLink.client, nullptr);

    const long before = allocationCount.load();
    for (int round = 0; round < 4; ++round)
    {
        engine->applyParameter (3, round % 2 == 0 ? 1.0f : 0.1f);
        engine->applyParameter (47, round % 2 == 0 ? 0.0f : 1.0f);
        engine->applyParameter (14, round == 2 ? 1.0f : 0.0f);
        engine->applyParameter (51, 0.3f);
        engine->applyParameter (38, 0.7f);
        mb.sustainOn();
        for (int note = 40; note < 80; note += 3)
            mb.startNote (note, 0.7f);
        for (int i = 0; i < 500; ++i)
            renderOne (*engine);
        for (int note = 40; note < 80; note += 6)
            mb.setNoteOff (note);
        mb.sustainOff();
        mb.modLfo.syncToHost (120.0f, 3.5f);
        for (int i = 0; i < 500; ++i)
            renderOne (*engine);
        round % 2 == 0 ? mb.allNotesOff() : mb.allSoundOff();
    }
    engine->setSampleRate (48000.0f);
    renderOne (*engine);

    EXPECT_EQ (allocationCount.load() - before, 0);
}
