#include <gtest/gtest.h>

#include "Engine/voice/DelayRing.h"
#include "Engine/filter/OnePoleTpt.h"

#include <cmath>

namespace
{
// A value fed now comes back from the feed made d calls later, for any delay the engine uses.
TEST (DelayRing, ValueComesBackDCallsLater)
{
    for (const int d : { 0, 1, 15, 31, 63 })
    {
        DelayRing<float> ring;
        for (int i = 0; i < 200; ++i)
        {
            const float out = ring.feed ((float) (i + 1), d);
            EXPECT_EQ (out, i >= d ? (float) (i + 1 - d) : 0.0f) << "d " << d << " call " << i;
        }
    }

    DelayRing<bool> flags;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (flags.feed (i == 3, 15), i == 18) << i;
}

TEST (DelayRing, ClearKeepsTheIndex)
{
    DelayRing<float> ring;
    for (int i = 0; i < 10; ++i)
        ring.feed (1.0f, 31);
    const int index = ring.index;
    ring.clear();
    EXPECT_EQ (ring.index, index);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (ring.feed (2.0f, 63), 0.0f) << i;
    EXPECT_EQ (ring.feed (2.0f, 63), 2.0f);
}

// The one-pole low-pass: unity at DC and -3 dB at its cutoff (g = tan(pi fc / rate)).
TEST (OnePoleTpt, LowPassResponse)
{
    float state = 0.0f;
    for (int i = 0; i < 20000; ++i)
        onePoleTpt (0.3f, state, 0.01f);
    EXPECT_NEAR (onePoleTpt (0.3f, state, 0.01f), 0.3f, 1e-5f);

    const double rate = 44100.0, fc = 1000.0;
    const float g = (float) std::tan (M_PI * fc / rate);
    state = 0.0f;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
        const double w = 2.0 * M_PI * fc * i / rate;
        const float y = onePoleTpt ((float) std::sin (w), state, g);
        if (i >= 4410)
        {
            re += y * std::sin (w);
            im += y * std::cos (w);
        }
    }
    const double gain = 2.0 * std::sqrt (re * re + im * im) / (44100 - 4410);
    EXPECT_NEAR (20.0 * std::log10 (gain), -3.01, 0.05);
}
} // namespace
