#include <gtest/gtest.h>

#include "Engine/SynthEngine.h"

TEST (EngineSmoke, KeepsItsSampleRate)
{
    SynthEngine engine;
    engine.setSampleRate (48000.0f);
    EXPECT_FLOAT_EQ (engine.getSampleRate(), 48000.0f);
}
