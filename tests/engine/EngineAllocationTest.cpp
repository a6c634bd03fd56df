/*
 * Checks that an engine prepared with prepareDefaultEngine allocates no heap memory while it
 * renders. It also covers note events, parameter changes, sustain, LFO host sync and a sample rate
 * change. AllocationCounter counts allocations through the replaced operator new. The test reads
 * that count before each measured span and expects it unchanged afterwards.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "EngineTestSupport.h"

#include <memory>

// The replaced operator new that counts lives in AllocationCounter.cpp, shared by this binary.

TEST (EngineAllocation, NoSampleAllocatesFromTheFirstOn)
{
    tamo::test::AllocationCounter allocations;
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    auto& mb = engine->motherboard;

    // The first block of a fresh engine, which also registers its tuning client.
    const long before = allocations.count();
    mb.startNote (60, 0.8f);
    for (int i = 0; i < 512; ++i)
        renderOne (*engine);
    EXPECT_EQ (allocations.count() - before, 0);
    // The tuning client exists by now, so its registration fell inside the first measured span.
    ASSERT_NE (mb.mtsLink.client, nullptr);

    const long beforeRounds = allocations.count();
    // Rounds alternate the voice count between its top value and a small one, and toggle warm
    // filtering. Unison is on only in round 2, so resizing the pool and switching modes are both
    // measured.
    for (int round = 0; round < 4; ++round)
    {
        engine->applyParameter (EngineParam::VoiceCount, round % 2 == 0 ? 1.0f : 0.1f);
        engine->applyParameter (EngineParam::Filter_Warm, round % 2 == 0 ? 0.0f : 1.0f);
        engine->applyParameter (EngineParam::Unison, round == 2 ? 1.0f : 0.0f);
        engine->applyParameter (EngineParam::Attack, 0.3f);
        engine->applyParameter (EngineParam::Brightness, 0.7f);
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
        // Even rounds end with allNotesOff and odd rounds with allSoundOff, so both paths run
        // twice inside the span.
        round % 2 == 0 ? mb.allNotesOff() : mb.allSoundOff();
    }
    // The sample rate change and the block after it are still inside the second span.
    engine->setSampleRate (48000.0f);
    renderOne (*engine);

    EXPECT_EQ (allocations.count() - beforeRounds, 0);
}
