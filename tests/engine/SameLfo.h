#pragma once

#include <gtest/gtest.h>

#include "Engine/modulation/Lfo.h"

#include <bit>
#include <cstdint>

// Every part of an LFO's state, bit for bit. `actual` is a copy, caught up: what the next read
// would see, while the original keeps any steps still due.
inline void expectSameLfo (const Lfo& expected, Lfo actual)
{
    const auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };
    actual.catchUp();
    EXPECT_EQ (bits (actual.phase), bits (expected.phase));
    EXPECT_EQ (bits (actual.readPhase), bits (expected.readPhase));
    EXPECT_EQ (bits (actual.sampleHoldValue), bits (expected.sampleHoldValue));
    EXPECT_EQ (bits (actual.smoothedOutput), bits (expected.smoothedOutput));
    EXPECT_EQ (actual.rng.getSeed(), expected.rng.getSeed());
}
