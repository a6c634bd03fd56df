#include <gtest/gtest.h>

#include "Engine/oscillators/BlepTables.h"
#include "Engine/oscillators/OscillatorSection.h"
#include "SignalAnalysis.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

enum class Wave { saw, pulse, sawAndPulse, triangle };

void setWave (OscillatorSection& s, int osc, Wave w)
{
    const float saw = (w == Wave::saw || w == Wave::sawAndPulse) ? 1.0f : 0.0f;
    const float pulse = (w == Wave::pulse || w == Wave::sawAndPulse) ? 1.0f : 0.0f;
    (osc == 1 ? s.osc1Saw : s.osc2Saw) = saw;
    (osc == 1 ? s.osc1Pulse : s.osc2Pulse) = pulse;
}

// A section with every pitch setting neutral: oscillator 1 alone, at 440 * 2^(glideNote / 12) Hz.
OscillatorSection makeSection (Wave wave = Wave::saw, float glideNote = 0.0f)
{
    OscillatorSection s;
    s.oscRng.setSeed (42);
    s.sampleRateInv = 1.0f / (float) rate;
    s.osc1Pitch = s.osc2Pitch = 0.0f;
    s.glideNote = glideNote;
    s.detune = 0.0f;
    s.osc2Detune = 0.0f;
    s.osc1Mix = 1.0f;
    s.osc2Mix = 0.0f;
    setWave (s, 1, wave);
    setWave (s, 2, wave);
    return s;
}

std::vector<float> render (OscillatorSection& s, size_t n)
{
    std::vector<float> out (n);
    for (auto& x : out)
        x = s.processSample();
    return out;
}

double semitonesToHz (double semitones) { return 440.0 * std::pow (2.0, semitones / 12.0); }

TEST (OscillatorSection, PitchSettingsSetTheFrequency)
{
    struct Case { const char* what; std::function<void (OscillatorSection&)> set; double semitones; };
    const Case cases[] = {
        { "neutral", [] (auto&) {}, 0.0 },
        { "glide note -12", [] (auto& s) { s.glideNote = -12.0f; }, -12.0 },
        { "transpose 7", [] (auto& s) { s.osc1Pitch = 7.0f; }, 7.0 },
        { "octave and tune", [] (auto& s) { s.octave = -12; s.tune = 0.5f; }, -11.5 },
        { "quantised transpose", [] (auto& s) { s.pitchQuantization = true; s.osc1Pitch = 10.7f; }, 10.0 },
        { "modulation is not quantised",
          [] (auto& s) { s.pitchQuantization = true; s.osc1Pitch = 10.0f; s.osc1PitchMod = 0.7f; }, 10.7 },
        { "detune deviation", [] (auto& s) { s.detune = 0.9f; s.detuneDeviation1 = 0.5f; }, 0.45 },
    };
    for (const auto& c : cases)
    {
        auto s = makeSection (Wave::triangle);
        c.set (s);
        render (s, 64); // past the delay lines' initial zeros
        const auto out = render (s, (size_t) rate);
        EXPECT_NEAR (SignalAnalysis::risingCrossingFrequency (out, rate), semitonesToHz (c.semitones), 0.05) << c.what;
    }
}

TEST (OscillatorSection, OscillatorTwoPitch)
{
    struct Case { const char* what; std::function<void (OscillatorSection&)> set; double semitones; };
    const Case cases[] = {
        { "detune", [] (auto& s) { s.osc2Detune = 0.6f; }, 0.6 },
        { "transpose", [] (auto& s) { s.osc2Pitch = 12.0f; }, 12.0 },
        { "quantised transpose", [] (auto& s) { s.pitchQuantization = true; s.osc2Pitch = 3.99f; }, 3.0 },
        { "octave and tune", [] (auto& s) { s.octave = 12; s.tune = -0.25f; }, 11.75 },
        { "own detune deviation", [] (auto& s) { s.detune = 0.9f; s.detuneDeviation1 = 0.5f; s.detuneDeviation2 = -0.4f; }, -0.36 },
    };
    for (const auto& c : cases)
    {
        auto s = makeSection (Wave::triangle);
        s.osc1Mix = 0.0f;
        s.osc2Mix = 1.0f;
        c.set (s);
        render (s, 64); // past the delay lines' initial zeros
        const auto out = render (s, (size_t) rate);
        EXPECT_NEAR (SignalAnalysis::risingCrossingFrequency (out, rate), semitonesToHz (c.semitones), 0.05) << c.what;
    }
}

// Cross-modulation adds xmod times oscillator 1's output to oscillator 2's pitch. Oscillator 1 is
// a saw slow enough to stay near 0.4 for the whole measurement; oscillator 2's pitch is read from
// its phase increment.
TEST (OscillatorSection, CrossModulationFollowsOscillatorOne)
{
    for (const float xmod : { 0.0f, 12.0f, 24.0f })
    {
        auto s = makeSection (Wave::saw, -120.0f); // oscillator 1 at about 0.43 Hz
        s.pitchJitter = 0.0f;
        s.osc2PitchMod = 84.0f; // oscillator 2 at 55 Hz before modulation
        s.xmod = xmod;
        s.phase1 = 0.9f;
        render (s, 100);
        const float before = s.phase2;
        s.processSample();
        const double increment = s.phase2 - before + (s.phase2 < before ? 1.0 : 0.0);
        EXPECT_NEAR (12.0 * std::log2 (increment * rate / 440.0), -36.0 + xmod * 0.4, 0.05) << xmod;
    }
}

TEST (OscillatorSection, IncrementIsHeldAtPointFourFive)
{
    auto s = makeSection (Wave::saw, 100.0f); // far above the rate
    s.phase1 = 0.1f;
    s.processSample();
    EXPECT_FLOAT_EQ (s.phase1, 0.55f);
    s.processSample();
    EXPECT_NEAR (s.phase1, 0.0f, 1e-6f); // 1.0 wrapped
}

// Both outputs follow their pitch inputs by 30 samples. At a very low pitch nothing wraps, so the
// output is the delayed naive ramp and a pitch step shows as a change of slope.
TEST (OscillatorSection, OutputsFollowPitchBy30Samples)
{
    for (const int osc : { 1, 2 })
    {
        auto s = makeSection (Wave::saw, -120.0f); // ~0.43 Hz
        s.pitchJitter = 0.0f;
        s.osc1Mix = osc == 1 ? 1.0f : 0.0f;
        s.osc2Mix = osc == 2 ? 1.0f : 0.0f;
        s.noiseMix = 0.0f;
        s.phase1 = s.phase2 = 0.2f;
        render (s, 100);
        std::vector<float> out;
        for (int i = 0; i < 100; ++i)
        {
            if (i == 10)
                (osc == 1 ? s.osc1PitchMod : s.osc2PitchMod) = 100.0f; // ~138 Hz: 0.0031 per sample
            out.push_back (s.processSample());
        }
        // Slope between successive samples (noise floor is at most 0.0003 per sample).
        for (int i = 1; i < 100; ++i)
        {
            const float slope = out[(size_t) i] - out[(size_t) i - 1];
            if (i < 40)
                EXPECT_LT (std::abs (slope), 0.0007f) << "osc " << osc << " sample " << i;
            else
                EXPECT_GT (slope, 0.0024f) << "osc " << osc << " sample " << i;
        }
    }
}

// With identical settings and no jitter both oscillators produce the same wave under the same
// pitch modulation: oscillator 2's path (pitch delay, then corrections and naive delay) lines up
// with oscillator 1's (corrections and naive delay, then output delay). Oscillator 2's phase runs
// 15 samples ahead (its first 15 samples use the pitch ring's initial 0), so it starts that much
// behind.
TEST (OscillatorSection, BothOscillatorsLineUp)
{
    for (const Wave w : { Wave::saw, Wave::pulse, Wave::sawAndPulse, Wave::triangle })
    {
        auto a = makeSection (w, 20.0f);
        a.pitchJitter = 0.0f;
        a.noiseMix = 0.0f;
        a.pulseWidth = 0.4f;
        a.phase1 = 0.3f;
        a.phase2 = 0.3f - 15.0f * (440.0f / (float) rate);
        auto b = a;
        a.osc1Mix = 1.0f, a.osc2Mix = 0.0f;
        b.osc1Mix = 0.0f, b.osc2Mix = 1.0f;
        for (int i = 0; i < 3000; ++i)
        {
            const float mod = 3.0f * std::sin ((float) i * 0.01f);
            a.osc1PitchMod = a.osc2PitchMod = b.osc1PitchMod = b.osc2PitchMod = mod;
            const float ya = a.processSample(), yb = b.processSample();
            if (i >= 30)
            {
                ASSERT_NEAR (ya, yb, 1e-4f) << "wave " << (int) w << " sample " << i;
            }
        }
    }
}

// A wave switched off keeps its delay line and pending corrections as they were: switched on
// again, it first plays the 15 naive values it had not played out. Modelled here with one line per
// wave that advances only while its wave plays; oscillator 1's output then waits 15 more samples.
TEST (OscillatorSection, ReenabledWaveResumesItsOwnDelayLine)
{
    auto s = makeSection (Wave::saw, -40.0f); // increment ~0.001: no wrap and no corner below
    s.pitchJitter = 0.0f;
    s.noiseMix = 0.0f; // noise at most 0.0003
    s.phase1 = 0.1f;

    std::vector<float> sawLine, triangleLine, osc1;
    for (int n = 0; n < 160; ++n)
    {
        const bool saw = n < 60 || n >= 100;
        setWave (s, 1, saw ? Wave::saw : Wave::triangle);
        const float out = s.processSample();

        const float phase = s.phase1; // the naive value's phase, this sample
        auto& line = saw ? sawLine : triangleLine;
        line.push_back (saw ? phase - 0.5f : (float) (2.0 * phase - 0.5));
        osc1.push_back (line.size() > 15 ? line[line.size() - 16] : 0.0f);
        const float expected = n >= 15 ? osc1[(size_t) n - 15] : 0.0f;
        ASSERT_NEAR (out, expected, 0.0004f) << "sample " << n;
    }
}

struct AliasResult
{
    double bandLimitedDb; // strongest component off the harmonic series, relative to the fundamental
    double naiveDb;
};

// Level the aliases are measured against: the fundamental, or the strongest harmonic (a synced
// oscillator's tone centres on the slave's pitch, many dB above the master's fundamental).
enum class AliasReference { fundamental, strongestHarmonic };

// Renders 65536 samples after settling and measures the strongest non-harmonic component.
double worstAliasDb (const std::vector<float>& x, double f0, double sampleRate = rate,
                     AliasReference reference = AliasReference::fundamental)
{
    const auto p = SignalAnalysis::powerSpectrum (x);
    const double binHz = sampleRate / (double) x.size();
    std::vector<bool> harmonic (p.size(), false);
    for (double f = 0.0; f <= sampleRate / 2.0; f += f0)
        for (long b = std::lround (f / binHz) - 8; b <= std::lround (f / binHz) + 8; ++b)
            if (b >= 0 && b < (long) p.size())
                harmonic[(size_t) b] = true;
    const auto from = p.begin() + std::lround (f0 / binHz) - 3;
    const double level = *std::max_element (from, reference == AliasReference::fundamental ? from + 7 : p.end());
    // Harmonics just above the Nyquist frequency fold back just below it through the corrections'
    // transition band; below 15 kHz only far harmonics alias.
    double worst = 0.0;
    for (size_t b = 0; (double) b * binHz < 15000.0; ++b)
        if (! harmonic[b])
            worst = std::max (worst, p[b]);
    return SignalAnalysis::toDb (worst / level);
}

// The naive wave at f0; with syncRatio > 0 a saw at f0 * syncRatio hard-synced to f0.
std::vector<float> naiveWave (Wave w, double f0, size_t n, double syncRatio = 0.0, double sampleRate = rate)
{
    std::vector<float> out (n);
    double phase = 0.3, slave = 0.0;
    for (auto& x : out)
    {
        phase += f0 / sampleRate;
        slave += f0 * syncRatio / sampleRate;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            slave = phase * syncRatio;
        }
        slave -= std::floor (slave);
        const double ph = syncRatio > 0.0 ? slave : phase;
        switch (w)
        {
            case Wave::saw: x = (float) (ph - 0.5); break;
            case Wave::pulse: x = ph >= 0.5 ? 0.5f : -0.5f; break;
            case Wave::triangle: x = (float) (ph < 0.5 ? 2 * ph - 0.5 : 1.5 - 2 * ph); break;
            case Wave::sawAndPulse: x = (float) (ph - 0.5) + (ph >= 0.5 ? 0.5f : -0.5f); break;
        }
    }
    return out;
}

// A high note rendered through the section has aliases far below those of the naive wave (a
// correct build measures -89 to -97 dB for every wave, synced or not, against -17 to -44 dB naive).
TEST (OscillatorSection, HighNotesAreBandLimited)
{
    const float glide = 28.7f; // ~2309 Hz: folded harmonics fall between the true ones
    const double f0 = semitonesToHz (glide);
    const double syncRatio = std::pow (2.0, 7.3 / 12.0);
    struct Case { const char* name; Wave wave; bool sync; };
    for (const auto c : { Case { "saw", Wave::saw, false }, Case { "pulse", Wave::pulse, false },
                          Case { "triangle", Wave::triangle, false }, Case { "saw and pulse", Wave::sawAndPulse, false },
                          Case { "hard-synced saw", Wave::saw, true }, Case { "hard-synced pulse", Wave::pulse, true },
                          Case { "hard-synced triangle", Wave::triangle, true },
                          Case { "hard-synced saw and pulse", Wave::sawAndPulse, true } })
    {
        auto s = makeSection (c.wave, glide);
        s.pitchJitter = 0.0f;
        if (c.sync)
        {
            s.hardSync = true;
            s.osc2Pitch = 7.3f;
            s.osc1Mix = 0.0f;
            s.osc2Mix = 1.0f;
        }
        render (s, 1000);
        const double bandLimited = worstAliasDb (render (s, 65536), f0);
        const double naive = worstAliasDb (naiveWave (c.wave, f0, 65536, c.sync ? syncRatio : 0.0), f0);
        EXPECT_LT (bandLimited, -80.0) << c.name << ", naive " << naive;
        EXPECT_LT (bandLimited, naive - 30.0) << c.name;
    }
}

// Hard sync restarts oscillator 2 at the phase it has covered since oscillator 1 wrapped. A narrow
// pulse at a high pitch can be past its threshold already at that phase: the restarted wave must
// be high then. (A correct build measures -86 to -92 dB; a restart that stays low, -10 to -29 dB.)
TEST (OscillatorSection, SyncedPulseRestartingPastItsThresholdIsBandLimited)
{
    constexpr float threshold = 0.1175f;
    constexpr float transpose = 28.8f;
    for (const int note : { 99, 101, 103, 105 })
    {
        const float glide = (float) (note - 81);
        const double f0 = semitonesToHz (glide);
        // Restarts land anywhere in [0, increment): some past the threshold.
        ASSERT_GT (semitonesToHz (glide + transpose) / rate, threshold) << note;

        auto s = makeSection (Wave::pulse, glide);
        s.pitchJitter = 0.0f;
        s.hardSync = true;
        s.osc2Pitch = transpose;
        s.pw2Mod = 2.0f * threshold - 1.0f;
        s.osc1Mix = 0.0f;
        s.osc2Mix = 1.0f;
        s.phase1 = 0.3f;
        s.phase2 = 0.0f;
        render (s, 1000);
        EXPECT_LT (worstAliasDb (render (s, 65536), f0, rate, AliasReference::strongestHarmonic), -70.0) << "note " << note;
    }
}

// The threshold is driven from the oscillator's own phase, so the wave stays periodic. In every
// cycle the phase overtakes it, it overtakes the phase while the pulse is high (near phase 0.5, as
// fast as an LFO sweeping the width at the note's frequency), and the phase overtakes it again.
// The crossings are found by a straight line through each sample, which a curved path only
// approximates; that sets the floor (a correct build measures -78 to -84 dB, a fall without its
// correction -31 to -37 dB).
TEST (OscillatorSection, ThresholdOvertakingThePhaseIsBandLimited)
{
    struct Case { int osc; float glide; };
    for (const auto c : { Case { 1, -26.7f }, Case { 2, -26.7f }, Case { 1, -14.7f }, Case { 2, -14.7f } })
    {
        const double f0 = semitonesToHz (c.glide);
        auto s = makeSection (Wave::pulse, c.glide);
        s.pitchJitter = 0.0f;
        s.phase1 = s.phase2 = 0.0f;
        s.osc1Mix = c.osc == 1 ? 1.0f : 0.0f;
        s.osc2Mix = c.osc == 2 ? 1.0f : 0.0f;
        const float& phase = c.osc == 1 ? s.phase1 : s.phase2;
        float& mod = c.osc == 1 ? s.pw1Mod : s.pw2Mod;
        const float& threshold = c.osc == 1 ? s.pulseThreshold1 : s.pulseThreshold2;

        int overtaken = 0;
        std::vector<float> out (1000 + 65536);
        for (size_t i = 0; i < out.size(); ++i)
        {
            mod = -0.6f * std::sin (2.0f * (float) M_PI * phase); // threshold 0.5 - 0.3 sin (2 pi phase)
            const float phaseBefore = phase, thresholdBefore = threshold;
            out[i] = s.processSample();
            if (phaseBefore >= thresholdBefore && phase < threshold && phase > phaseBefore)
                ++overtaken;
        }
        const double cycles = (double) out.size() * f0 / rate;
        ASSERT_NEAR (overtaken, cycles, 2.0) << "osc " << c.osc << " glide " << c.glide;
        const std::vector<float> settled (out.begin() + 1000, out.end());
        EXPECT_LT (worstAliasDb (settled, f0), -70.0) << "osc " << c.osc << " glide " << c.glide;
    }
}

// When the threshold rises past the phase and stays above it up to the wrap (a width jump or a
// fast width envelope to the top), the pulse falls and stays low: at threshold 1 it is silent.
// No pulse may follow at the wrap.
TEST (OscillatorSection, ThresholdRisingPastThePhaseLeavesNoPulseBehind)
{
    struct Case { const char* what; int osc; std::function<void (OscillatorSection&, int)> raise; };
    const auto jumpMod = [] (int osc) {
        return [osc] (OscillatorSection& s, int) { (osc == 1 ? s.pw1Mod : s.pw2Mod) = 1.0f; };
    };
    const auto envelope = [] (int osc) { // threshold +0.05 per sample, up to 1
        return [osc] (OscillatorSection& s, int i) { (osc == 1 ? s.pw1Mod : s.pw2Mod) = std::min (1.0f, 0.1f * (float) (i + 1)); };
    };
    const auto knob = [] (OscillatorSection& s, int) { s.pulseWidth = 0.95f; s.pw1Mod = s.pw2Mod = 0.05f; };
    const Case cases[] = {
        { "modulation jump", 1, jumpMod (1) }, { "modulation jump", 2, jumpMod (2) },
        { "width envelope", 1, envelope (1) }, { "width envelope", 2, envelope (2) },
        { "width knob", 1, knob },            { "width knob", 2, knob },
    };
    for (const auto& c : cases)
    {
        auto s = makeSection (Wave::pulse, -20.0f); // ~139 Hz, increment ~0.0031
        s.pitchJitter = 0.0f;
        s.noiseMix = 0.0f;
        s.phase1 = s.phase2 = 0.0f;
        s.osc1Mix = c.osc == 1 ? 1.0f : 0.0f;
        s.osc2Mix = c.osc == 2 ? 1.0f : 0.0f;
        const float& phase = c.osc == 1 ? s.phase1 : s.phase2;
        render (s, 500);
        while (phase < 0.6f || phase > 0.65f) // high, well before the wrap
            s.processSample();

        float peak = 0.0f;
        for (int i = 0; i < 1000; ++i) // over 3 wraps
        {
            c.raise (s, i);
            const float y = s.processSample();
            if (i >= 64) // the fall's correction has been output
                peak = std::max (peak, std::abs (y));
        }
        EXPECT_LT (peak, 0.0004f) << c.what << ", osc " << c.osc; // the noise floor is at most 0.0003
    }
}
} // namespace

namespace
{
TEST (OscillatorSection, PulseWidthEdgeCases)
{
    struct Case { const char* what; int osc; float width; float mod; double expectedMean; double expectedPeak; };
    const Case cases[] = {
        { "square without DC", 1, 0.0f, 0.0f, 0.0, 0.5 },
        { "narrow pulse without DC", 1, 0.8f, 0.0f, 0.0, 0.9 },
        { "threshold 1: silent", 1, 0.95f, 0.3f, 0.0, 0.0 },
        { "threshold below 0.1 is held at 0.1", 1, 0.0f, -2.0f, 0.0, 0.9 },
        { "oscillator 2 takes its own width input", 2, 0.0f, -2.0f, 0.0, 0.9 },
    };
    for (const auto& c : cases)
    {
        auto s = makeSection (Wave::pulse, -20.0f); // ~139 Hz
        s.pitchJitter = 0.0f;
        s.pulseWidth = c.width;
        (c.osc == 1 ? s.pw1Mod : s.pw2Mod) = c.mod;
        s.osc1Mix = c.osc == 1 ? 1.0f : 0.0f;
        s.osc2Mix = c.osc == 2 ? 1.0f : 0.0f;
        render (s, 2000);
        const auto out = render (s, 44100);
        double mean = 0.0, peak = 0.0;
        for (const float x : out)
        {
            mean += x;
            peak = std::max (peak, (double) std::abs (x));
        }
        mean /= (double) out.size();
        EXPECT_NEAR (mean, c.expectedMean, 0.002) << c.what;
        // Peaks include the corrections' ringing (about 9 % of the step).
        EXPECT_NEAR (peak, c.expectedPeak, 0.1 + 0.001) << c.what;
    }
}

// The rising edge is where the phase overtakes the threshold. A threshold that rises by more than
// the phase advance in one sample moves away from the phase: no edge is inserted on that sample.
TEST (OscillatorSection, RisingEdgeNeedsThePhaseToOvertakeTheThreshold)
{
    struct Case { const char* what; float previousThreshold; float phaseBefore; bool edge; };
    const Case cases[] = {
        { "steady threshold crossed", 0.5f, 0.495f, true },
        { "threshold jumped down past the phase", 0.7f, 0.52f, true },
        { "threshold jumped up by more than the advance", 0.3f, 0.55f, false },
    };
    for (const auto& c : cases)
    {
        auto s = makeSection (Wave::pulse, 0.0f); // increment ~0.01
        s.pitchJitter = 0.0f;
        s.pulseWidth = 0.0f; // threshold 0.5 now
        s.pulseThreshold1 = c.previousThreshold;
        s.phase1 = c.phaseBefore;
        s.pulse1.high = false;
        s.processSample();
        EXPECT_EQ (s.pulse1.high, c.edge) << c.what;
    }
}

// Offsets of exactly 1, beyond 1, negative or non-finite must never read past the table.
TEST (OscillatorSection, ExtremeOffsetsStayInsideTheTable)
{
    // A table with poisoned entries right after the 2049 real ones.
    std::vector<float> table (BlepTables::size + 200, std::numeric_limits<float>::quiet_NaN());
    std::copy (blep, blep + BlepTables::size, table.begin());

    const float inf = std::numeric_limits<float>::infinity();
    for (const float offset : { 0.0f, -0.0f, 0.5f, 0x1.fffffep-1f, 1.0f, 1.0000001f, 7.0f, inf, -inf, -1e-9f,
                                std::numeric_limits<float>::quiet_NaN() })
    {
        const float limited = ResidualInsertion::limitOffset (offset);
        EXPECT_TRUE (limited >= 0.0f && limited < 1.0f) << offset;

        float step[ResidualInsertion::taps] {}, ramp[ResidualInsertion::taps] {};
        ResidualInsertion::insertStep (step, 5, table.data(), offset, 1.0f);
        ResidualInsertion::insertRamp (ramp, 5, table.data(), offset, 1.0f);
        for (int k = 0; k < ResidualInsertion::taps; ++k)
            ASSERT_TRUE (std::isfinite (step[k]) && std::isfinite (ramp[k])) << offset << " tap " << k;
    }
}

// A generator's rings: the naive value comes back 15 samples later, and a correction added k
// slots after the current one is subtracted k samples later, for every k; the current slot itself
// has been played and is cleared. Also across the wrap of the sample count.
TEST (OscillatorSection, GeneratorRingsDelayTheWaveAndPlayCorrectionsInTheirSlots)
{
    for (const unsigned start : { 0u, 37u, 0xfffffff0u })
    {
        ResidualInsertion::Rings rings;
        rings.count = start;
        const int at = rings.residualIndex();
        for (int k = 0; k < ResidualInsertion::taps; ++k)
            rings.residual[(at + k) % ResidualInsertion::taps] = 1000.0f * (float) (k + 1);

        for (int n = 1; n <= 70; ++n)
        {
            const float naive = n > 15 ? (float) (n - 15) : 0.0f;
            const float correction = n < ResidualInsertion::taps ? 1000.0f * (float) (n + 1) : 0.0f;
            ASSERT_EQ (rings.next ((float) n), naive - correction) << "start " << start << " sample " << n;
        }
    }
}

// A rising edge found with no effective advance (the threshold moved exactly with the phase and
// sits exactly on it) would be inserted at 0/0; the output must stay finite.
TEST (OscillatorSection, EdgeWithoutEffectiveAdvanceKeepsTheOutputFinite)
{
    auto s = makeSection (Wave::pulse, 100.0f); // increment held at exactly 0.45
    s.pitchJitter = 0.0f;
    s.pulseWidth = 0.0f;
    s.phase1 = 0.1f;
    s.pulse1.high = false;
    const float p = s.phase1 + 0.45f;
    s.pw1Mod = 2.0f * p - 1.0f;         // threshold exactly on the new phase
    s.pulseThreshold1 = p - 0.45f;      // ...and moved by exactly the advance
    ASSERT_EQ (0.45f - (p - s.pulseThreshold1), 0.0f);

    s.processSample();
    ASSERT_TRUE (s.pulse1.high) << "the edge was found";
    s.pw1Mod = 0.0f;
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (s.processSample())) << i;
}

TEST (OscillatorSection, NoiseLevel)
{
    struct Case { float noiseMix; double expectedRms; };
    for (const auto c : { Case { 0.0f, 0.0006 / std::sqrt (12.0) }, Case { 1.0f, 1.3006 / std::sqrt (12.0) } })
    {
        auto s = makeSection();
        s.osc1Mix = s.osc2Mix = 0.0f;
        s.noiseMix = c.noiseMix;
        const auto out = render (s, 44100);
        double sum = 0.0;
        for (const float x : out)
            sum += (double) x * x;
        EXPECT_NEAR (std::sqrt (sum / (double) out.size()), c.expectedRms, c.expectedRms * 0.02) << c.noiseMix;
    }
}

// At twice the rate the 2x tables keep the same absolute band limit: the band the half-band
// decimator will fold back (above the host rate's Nyquist frequency) is nearly empty too.
TEST (OscillatorSection, TwiceRateTablesAreBandLimited)
{
    const double twiceRate = 2.0 * rate;
    const float glide = 40.7f; // ~4618 Hz
    const double f0 = semitonesToHz (glide);
    for (const Wave w : { Wave::saw, Wave::pulse, Wave::triangle })
    {
        auto s = makeSection (w, glide);
        s.pitchJitter = 0.0f;
        s.sampleRateInv = 1.0f / (float) twiceRate;
        s.setTables (blepd2, blampd2);
        render (s, 1000);
        const auto out = render (s, 65536);
        EXPECT_LT (worstAliasDb (out, f0, twiceRate), -80.0) << (int) w;

        // Harmonics above 22.05 kHz are attenuated by the tables (measured -57 to -73 dB of the
        // total above 26 kHz, against -10 to -32 dB naive).
        const auto p = SignalAnalysis::powerSpectrum (out);
        const auto naive = SignalAnalysis::powerSpectrum (naiveWave (w, f0, 65536, 0.0, twiceRate));
        const double binHz = twiceRate / 65536.0;
        double high = 0.0, naiveHigh = 0.0, total = 0.0;
        for (size_t b = 1; b < p.size(); ++b)
        {
            total += p[b];
            if ((double) b * binHz > 26000.0)
            {
                high += p[b];
                naiveHigh += naive[b];
            }
        }
        EXPECT_LT (SignalAnalysis::toDb (high / total), -50.0) << (int) w;
        EXPECT_LT (SignalAnalysis::toDb (high / total), SignalAnalysis::toDb (naiveHigh / total) - 20.0) << (int) w;
    }
}
} // namespace
