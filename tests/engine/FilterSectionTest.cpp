#include <gtest/gtest.h>

#include "Engine/filter/FilterSection.h"
#include "SignalAnalysis.h"

#include <cmath>
#include <complex>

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

// At small levels (damping polynomial near 1, no saturation) both filters are their analogue
// prototypes under the tan-warped bilinear transform, at Omega = tan(pi f / rate) / g: the 2-pole
// low-pass 1 / (1 - Omega^2 + 2 j d Omega), and the 4-pole ladder of one-poles L = 1 / (1 + j Omega)
// with its feedback solved without delay, (1 + 0.45 R) L^4 / (1 + R L^4).
TEST (FilterSection, SmallSignalResponsesMatchTheirPrototypes)
{
    // The high cutoffs matter for the 4-pole: there the instantaneous part of the feedback is large.
    struct Case { bool fourPole; float resonance; double cutoff; double ratio; }; // ratio: f / cutoff
    const Case cases[] = {
        { false, 0.5f, 1000.0, 0.05 }, { false, 0.5f, 1000.0, 1.0 }, { false, 0.9f, 1000.0, 1.0 },
        { false, 0.9f, 1000.0, 2.0 }, { false, 0.9f, 8000.0, 1.0 },
        { true, 0.0f, 1000.0, 0.5 }, { true, 0.5f, 1000.0, 0.02 }, { true, 0.5f, 1000.0, 1.0 },
        { true, 0.9f, 1000.0, 0.02 }, { true, 0.9f, 1000.0, 0.8 }, { true, 0.9f, 1000.0, 1.0 },
        { true, 0.9f, 1000.0, 2.0 }, { true, 0.9f, 8000.0, 0.01 }, { true, 0.9f, 8000.0, 1.0 },
        { true, 0.5f, 12000.0, 1.5 },
    };
    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        const double g = std::tan (M_PI * c.cutoff / rate);
        const double f = c.cutoff * c.ratio;
        const std::complex<double> jw (0.0, std::tan (M_PI * f / rate) / g);
        std::complex<double> h;
        if (c.fourPole)
        {
            const double feedback = 3.5 * c.resonance;
            const auto l4 = std::pow (1.0 / (1.0 + jw), 4);
            h = (1.0 + 0.45 * feedback) * l4 / (1.0 + feedback * l4);
        }
        else
        {
            h = 1.0 / (1.0 + jw * jw + 2.0 * (1.0 - c.resonance) * jw);
        }
        const double measured = gainDb (makeFilter ((float) rate, c.resonance), c.fourPole, f, (float) c.cutoff, 0.01);
        EXPECT_NEAR (measured, 20.0 * std::log10 (std::abs (h)), 0.01)
            << (c.fourPole ? "4-pole" : "2-pole") << " resonance " << c.resonance << ", cutoff " << c.cutoff << ", at " << f << " Hz";
    }
}

// The first stage's state saturates on the scale 1 / res4Corr (about 45 at 44000 Hz): a steady
// level of 1 passes the 4-pole almost unchanged, 10 loses about 9 % and 100 more than half.
TEST (FilterSection, FourPoleFirstStageSaturates)
{
    struct Case { float level; double lowest, highest; };
    for (const auto c : { Case { 1.0f, 0.998, 1.0 }, Case { 10.0f, 0.88, 0.95 }, Case { 100.0f, 0.3, 0.5 } })
    {
        auto f = makeFilter (44000.0f);
        float y = 0.0f;
        for (int i = 0; i < 44000; ++i)
            y = f.process4Pole (c.level, 1000.0f);
        EXPECT_GE (y / c.level, c.lowest) << c.level;
        EXPECT_LE (y / c.level, c.highest) << c.level;
    }
}

// Between two taps the output is the linear crossfade of the two: the taps only read the states,
// so filters fed alike and differing only in their taps can be compared sample by sample.
TEST (FilterSection, FourPoleCrossfadesBetweenAdjacentTaps)
{
    struct Case { int section; float frac; };
    for (const auto c : { Case { 0, 0.25f }, Case { 1, 0.5f }, Case { 2, 0.75f } })
    {
        auto mixed = makeFilter (44100.0f, 0.6f), lower = mixed, upper = mixed;
        mixed.multimodeSection = c.section;
        mixed.multimodeFrac = c.frac;
        lower.multimodeSection = c.section;
        upper.multimodeSection = c.section + 1;
        const auto in = sine (700.0, 44100.0, 2000, 0.5);
        for (const float x : in)
        {
            const double y = mixed.process4Pole (x, 1200.0f);
            const double yl = lower.process4Pole (x, 1200.0f), yu = upper.process4Pole (x, 1200.0f);
            ASSERT_NEAR (y, (1.0 - c.frac) * yl + c.frac * yu, 1e-6) << c.section << " " << c.frac;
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

    // The oscillation settles where the damping d = poly(0.0876 s1) - 1.035 + 0.009 averages to 0
    // over a cycle, weighted by the band state's power: for s1 = A sin, with u = (0.0876 A)^2,
    // 0.185 * 3/8 * u + 0.0103592 * 5/16 * u^2 = (1.035 - 0.009 - 1) / 2.
    const double qa = 0.0103592 * 5.0 / 16.0, qb = 0.185 * 3.0 / 8.0, qc = -(1.035 - 0.009 - 1.0) / 2.0;
    const double amplitude = std::sqrt ((-qb + std::sqrt (qb * qb - 4.0 * qa * qc)) / (2.0 * qa)) / 0.0876;
    float bandPeak = 0.0f;
    for (int i = 0; i < 4410; ++i)
    {
        f.process2Pole (0.0f, 1000.0f);
        bandPeak = std::max (bandPeak, std::abs (f.s1));
    }
    EXPECT_NEAR (bandPeak, amplitude, amplitude * 0.01) << "self-oscillation amplitude";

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

// The first stage's state saturates on a scale of 44000/970 = 45.36 at 44 kHz, growing with the
// square root of the rate. Worked by hand for a DC input X through the first stage's output (tap 3,
// no feedback) with the cutoff at a quarter of the rate (g = 1, G = 1/2): the settled state is
// s1 = A atan (X / A), the output (X + s1) / 2, so the gain is (1 + atan (r) / r) / 2 for r = X / A.
TEST (FilterSection, RateSetsSaturationScale)
{
    const double pi = M_PI;
    struct Case { double r; double gain; };
    const Case cases[] = {
        { 0.01, 0.99998 },                                    // far below the scale: linear
        { 1.0, (1.0 + pi / 4.0) / 2.0 },                      // 0.89270
        { std::sqrt (3.0), (1.0 + pi / 3.0 / std::sqrt (3.0)) / 2.0 }, // 0.80230
    };

    for (const float rate : { 44000.0f, 48000.0f, 88200.0f, 176000.0f })
    {
        const double scale = 44000.0 / 970.0 * std::sqrt (rate / 44000.0);
        for (const auto& c : cases)
        {
            auto f = makeFilter (rate);
            f.multimodeSection = 3;
            f.multimodeFrac = 0.0f;
            const float x = (float) (c.r * scale);
            float y = 0.0f;
            for (int i = 0; i < 2000; ++i)
                y = f.process4Pole (x, rate / 4.0f);
            EXPECT_NEAR (y / x, c.gain, 1.0e-4) << rate << " Hz, " << c.r;
        }
    }
}
} // namespace
