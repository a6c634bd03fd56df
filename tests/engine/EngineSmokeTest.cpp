#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "SignalAnalysis.h"

#include <memory>
#include <vector>

// A note sounds at the same pitch at every host rate, with the 2x rate on or off: the rate reaches
// every part of the engine that counts time. Note 81 is 440 Hz; oscillator 1 alone plays a triangle,
// whose rising zero crossings give the pitch.
TEST (EngineSmoke, NoteKeepsItsPitchAtEveryHostRate)
{
    struct Case { float rate; bool twice; };
    const Case cases[] = {
        { 44100.0f, false }, { 44100.0f, true }, { 22050.0f, true }, { 48000.0f, false }, { 96000.0f, true },
    };

    for (const auto& c : cases)
    {
        auto engine = std::make_unique<SynthEngine>();
        prepareDefaultEngine (*engine);
        engine->applyParameter (EngineParam::Filter_Warm, c.twice ? 1.0f : 0.0f); // 2x rate
        engine->applyParameter (EngineParam::Osc1Saw, 0.0f); // oscillator 1: triangle
        engine->applyParameter (EngineParam::Osc2Mix, 0.0f); // oscillator 2 silent
        engine->setSampleRate (c.rate);
        settleSmoothers (*engine);

        engine->motherboard.startNote (81, 1.0f);
        for (int i = 0; i < (int) c.rate / 10; ++i) // the attack and the DC blocker settle
            renderOne (*engine);

        std::vector<float> out ((size_t) c.rate);
        for (auto& x : out)
            x = renderOne (*engine).first;
        EXPECT_NEAR (SignalAnalysis::risingCrossingFrequency (out, c.rate), 440.0, 0.05)
            << c.rate << " Hz, 2x " << c.twice;
    }
}
