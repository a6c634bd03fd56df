#include <gtest/gtest.h>

#include "Engine/FilterSection.h"
#include "SignalAnalysis.h"

#include <cmath>

namespace
{
using SignalAnalysis::amplitudeAt;
using SignalAnalysis::sine;

FilterSection makeFilter (float rate, float resonance = 0.0f)
{
    FilterSection f;
    f.setSampleRate (rate);
    f.damping2Pole = 1.0f - resonance;
    f.feedback4Pole = 3.5f * resonance;
    return f;
}

// Steady-state gain of a sine through the filter, in dB.
double gainDb (FilterSection f, bool fourPole, double freq, float cutoff, double amplitude = 0.05)
{
    const double rate = f.sampleRate;
    auto in = sine (freq, rate, (size_t) (rate * 0.5), amplitude);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = fourPole ? f.process4Pole (in[i], cutoff) : f.process2Pole (in[i], cutoff);
    const size_t settle = (size_t) (rate * 0.2);
    return 20.0 * std::log10 (amplitudeAt (out, freq, rate, settle) / amplitudeAt (in, freq, rate, settle));
}

TEST (FilterSection, PlainLowPassAtZeroResonance)
{
    const auto f = makeFilter (44100.0f);
    // Unity pass band.
    EXPECT_NEAR (gainDb (f, false, 100.0, 5000.0f), 0.0, 0.05);
    EXPECT_NEAR (gainDb (f, true, 100.0, 5000.0f), 0.0, 0.1);
    // Maximally damped 2-pole: -6 dB at the cutoff; 4 cascaded one-poles: -12 dB.
    EXPECT_NEAR (gainDb (f, false, 1000.0, 1000.0f), -6.02, 0.2);
    EXPECT_NEAR (gainDb (f, true, 1000.0, 1000.0f), -12.04, 0.3);
}

TEST (FilterSection, FourPoleFallsAbout24DbPerOctave)
{
    const auto f = makeFilter (44100.0f);
    const double slope = gainDb (f, true, 4000.0, 200.0f) - gainDb (f, true, 2000.0, 200.0f);
    EXPECT_NEAR (slope, -24.0, 1.5);
    const double slope2 = gainDb (f, false, 4000.0, 200.0f) - gainDb (f, false, 2000.0, 200.0f);
    EXPECT_NEAR (slope2, -12.0, 1.0);
}

// The multimode outputs read back from the state update: bp = (s1 + s1') / 2,
// lp = (s2 + s2') / 2 and hp = (bp - s1) / g.
TEST (FilterSection, TwoPoleMultimodeOutputs)
{
    struct Case { bool blend; float m; double lpW, bpW, hpW; };
    const Case cases[] = {
        { false, 0.0f, 1.0, 0.0, 0.0 },  // low-pass
        { false, 1.0f, 0.0, 0.0, 1.0 },  // high-pass
        { false, 0.5f, 0.5, 0.0, 0.5 },  // notch: half the sum
        { true, 0.0f, 1.0, 0.0, 0.0 },
        { true, 0.5f, 0.0, 1.0, 0.0 },   // exactly the band-pass
        { true, 1.0f, 0.0, 0.0, 1.0 },
        { true, 0.25f, 0.5, 0.5, 0.0 },
        { true, 0.75f, 0.0, 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        auto f = makeFilter (44100.0f, 0.5f);
        f.bandpassBlend = c.blend;
        f.multimode = c.m;
        const float cutoff = 1500.0f;
        const double g = std::tan (cutoff / 44100.0f * 3.1415927f);
        const auto in = sine (440.0, 44100.0, 400, 0.3);
        for (const float x : in)
        {
            const double s1 = f.s1, s2 = f.s2;
            const double y = f.process2Pole (x, cutoff);
            const double bp = (s1 + f.s1) / 2.0, lp = (s2 + f.s2) / 2.0, hp = (bp - s1) / g;
            ASSERT_NEAR (y, c.lpW * lp + c.bpW * bp + c.hpW * hp, 2e-6) << c.blend << " m=" << c.m;
        }
    }
}

TEST (FilterSection, FourPoleTapsByMultimode)
{
    // Multimode 1 is the one-pole output: 6 dB per octave well above the cutoff; 2/3 gives 12.
    struct Case { int section; float frac; double slope; };
    for (const auto c : { Case { 3, 0.0f, -6.0 }, Case { 2, 0.0f, -12.0 }, Case { 1, 0.0f, -18.0 } })
    {
        auto f = makeFilter (44100.0f);
        f.multimodeSection = c.section;
        f.multimodeFrac = c.frac;
        const double slope = gainDb (f, true, 4000.0, 200.0f) - gainDb (f, true, 2000.0, 200.0f);
        EXPECT_NEAR (slope, c.slope, 1.0) << c.section;
    }
}

// Full resonance keeps the output bounded however hard the filter is driven; with the push the
// 2-pole filter rings on by itself near the cutoff.
TEST (FilterSection, FullResonanceStaysBounded)
{
    for (const bool fourPole : { false, true })
    {
        auto f = makeFilter (44100.0f, 0.991f);
        f.filterSelfOscPush = true;
        float peak = 0.0f;
        for (int i = 0; i < 44100; ++i)
        {
            const float x = i < 2000 ? ((i / 20) % 2 ? 3.0f : -3.0f) : 0.0f;
            const float y = fourPole ? f.process4Pole (x, 1000.0f) : f.process2Pole (x, 1000.0f);
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_LT (peak, 100.0f) << fourPole;
    }

    auto f = makeFilter (44100.0f, 0.991f);
    f.filterSelfOscPush = true;
    std::vector<float> out (88200);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = f.process2Pole (i == 0 ? 0.01f : 0.0f, 1000.0f);
    const std::vector<float> tail (out.begin() + 44100, out.end());
    const double freq = SignalAnalysis::risingCrossingFrequency (tail, 44100.0);
    EXPECT_NEAR (freq, 1000.0, 30.0);
    EXPECT_GT (*std::max_element (tail.begin(), tail.end()), 1.0f) << "self-oscillation builds up";

    // Without the push the same filter decays.
    auto quiet = makeFilter (44100.0f, 0.991f);
    float tailPeak = 0.0f;
    for (int i = 0; i < 88200; ++i)
    {
        const float y = quiet.process2Pole (i == 0 ? 0.01f : 0.0f, 1000.0f);
        if (i > 80000)
            tailPeak = std::max (tailPeak, std::abs (y));
    }
    EXPECT_LT (tailPeak, 1e-4f);
}

// The tangent warping places the cutoff exactly, so doubling the rate keeps the response up to
// the cutoff (above it the two bilinear curves part towards their own Nyquist frequencies).
TEST (FilterSection, SameCutoffAtTwiceTheRate)
{
    for (const bool fourPole : { false, true })
        for (const double freq : { 500.0, 1000.0, 2000.0 })
        {
            const double single = gainDb (makeFilter (44100.0f, 0.5f), fourPole, freq, 2000.0f);
            const double twice = gainDb (makeFilter (88200.0f, 0.5f), fourPole, freq, 2000.0f);
            EXPECT_NEAR (single, twice, 0.2) << fourPole << " " << freq;
        }
}

TEST (FilterSection, RateSetsSaturationScale)
{
    auto f = makeFilter (44000.0f);
    EXPECT_FLOAT_EQ (f.res4Corr, 970.0f / 44000.0f);
    f.setSampleRate (176000.0f);
    EXPECT_FLOAT_EQ (f.res4Corr, 970.0f / 44000.0f * 0.5f);
    EXPECT_FLOAT_EQ (f.res4CorrInv, 1.0f / f.res4Corr);
}
} // namespace
