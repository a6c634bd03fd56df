#include <gtest/gtest.h>

#include "SignalAnalysis.h"
#include "VoiceTestSupport.h"

#include <cmath>
#include <functional>

namespace
{
TEST (VornVoice, NoteSetsTheOscillatorFrequency)
{
    struct Case { int note; int osc; bool twice; double hz; };
    const double osc2 = std::pow (2.0, 0.001 / 12.0); // oscillator 2's detune at its minimum
    const Case cases[] = {
        { 81, 1, false, 440.0 }, { 69, 1, false, 220.0 }, { 81, 2, false, 440.0 * osc2 },
        { 69, 2, false, 220.0 * osc2 }, { 81, 1, true, 440.0 }, { 57, 2, true, 110.0 * osc2 },
    };
    for (const auto& c : cases)
    {
        auto voice = makeProgramVoice ({ { EngineParam::Oscillator2detune, 0.0f }, { EngineParam::Filter_Warm, c.twice ? 1.0f : 0.0f },
                                         { c.osc == 1 ? EngineParam::Osc2Mix : EngineParam::Osc1Mix, 0.0f } });
        voice.noteOn (c.note, 1.0f);
        renderVoice (voice, 8000); // glide and envelopes settle
        const auto out = renderVoice (voice, (size_t) voice.sampleRate);
        EXPECT_NEAR (SignalAnalysis::risingCrossingFrequency (out, voice.sampleRate), c.hz, 0.05)
            << "note " << c.note << " osc " << c.osc << (c.twice ? " at 2x" : "");
    }
}

// A note on a voice that was not rendered (economy mode skipped it) clears the amp ring: the
// new note is silent for 31 samples, then the delayed gain arrives. A voice that was rendered
// keeps its ring, so a retrigger sounds at once.
TEST (VornVoice, AmpGainIsDelayed31SamplesAfterAClearedStart)
{
    for (const bool wasRendered : { false, true })
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.noteOn (60, 1.0f);
        renderVoice (voice, 4000);
        voice.processing = wasRendered;
        voice.noteOn (64, 1.0f);
        const auto out = renderVoice (voice, 40);
        for (size_t i = 0; i < 31; ++i)
        {
            if (wasRendered)
                EXPECT_NE (out[i], 0.0f) << "sample " << i;
            else
                EXPECT_EQ (out[i], 0.0f) << "sample " << i;
        }
        EXPECT_NE (out[31], 0.0f);
    }
}

// A note-on on a voice that was not rendered clears both envelope rings and silences both
// envelopes (the new attack starts from 0); the LFO ring keeps its old values, indices stay.
TEST (VornVoice, NoteOnAfterASkipClearsTheEnvelopeRingsOnly)
{
    for (const bool wasRendered : { false, true })
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.lfoIn = 0.7f;
        voice.filterEnv.setSustain (0.5f);
        voice.noteOn (60, 1.0f);
        renderVoice (voice, 4000);
        voice.noteOff();
        renderVoice (voice, 10); // both envelopes releasing from their plateau
        voice.processing = wasRendered;
        const auto amp = voice.ampEnvDelay, filterRing = voice.filterEnvDelay, lfo = voice.lfoDelay;
        const float ampValue = voice.ampEnv.value, filterValue = voice.filterEnv.value;
        ASSERT_GT (filterValue, 0.0f);

        voice.noteOn (64, 1.0f);
        for (int i = 0; i < DelayRing<float>::size; ++i)
        {
            EXPECT_EQ (voice.ampEnvDelay.buffer[i], wasRendered ? amp.buffer[i] : 0.0f) << wasRendered << " slot " << i;
            EXPECT_EQ (voice.filterEnvDelay.buffer[i], wasRendered ? filterRing.buffer[i] : 0.0f) << wasRendered << " slot " << i;
            EXPECT_EQ (voice.lfoDelay.buffer[i], lfo.buffer[i]) << wasRendered << " slot " << i;
        }
        EXPECT_EQ (voice.ampEnvDelay.index, amp.index);
        EXPECT_EQ (voice.filterEnvDelay.index, filterRing.index);
        EXPECT_EQ (voice.ampEnv.value, wasRendered ? ampValue : 0.0f) << wasRendered;
        EXPECT_EQ (voice.filterEnv.value, wasRendered ? filterValue : 0.0f) << wasRendered;
        EXPECT_EQ (voice.filterEnv.state, EnvelopeState::Attack);
        EXPECT_TRUE (voice.processing);
    }
}

// The filter envelope and the LFO reach the cutoff 31 samples after they change: two copies of
// one sounding voice, one of them changed at sample 0, agree up to sample 30 and part at 31.
TEST (VornVoice, CutoffModulationIsDelayed31Samples)
{
    struct Case
    {
        const char* path;
        std::function<void (VornVoice&)> setUp;      // both copies, before they part
        std::function<void (VornVoice&)> change;     // the second copy, once
        std::function<void (VornVoice&)> eachSample; // the second copy, every sample
    };
    const Case cases[] = {
        { "filter envelope",
          [] (VornVoice& v) { v.cutoff = 40.0f; v.filterEnvAmount = 0.0f; },
          [] (VornVoice& v) { v.filterEnvAmount = 40.0f; v.filterEnv.startAttack(); },
          [] (VornVoice&) {} },
        { "LFO",
          [] (VornVoice& v) { v.cutoff = 40.0f; v.lfoFilter = true; v.lfoAmt1 = 20.0f; },
          [] (VornVoice&) {},
          [] (VornVoice& v) { v.lfoIn = 0.7f; } },
    };
    for (const auto& c : cases)
    {
        auto a = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        a.noteOn (60, 1.0f);
        c.setUp (a);
        renderVoice (a, 4000); // a sounding note, filter envelope back at 0
        auto b = a;
        c.change (b);
        for (int i = 0; i < 32; ++i)
        {
            c.eachSample (b);
            const float ya = a.ProcessSample(), yb = b.ProcessSample();
            if (i < 31)
            {
                EXPECT_EQ (ya, yb) << c.path << " sample " << i;
            }
            else
            {
                EXPECT_NE (ya, yb) << c.path << " sample " << i;
            }
        }
    }
}
} // namespace

namespace
{
// Which envelopes a note-on restarts and which velocity the voice keeps.
TEST (VornVoice, NoteOnRestartsEnvelopesByVelocityActivityAndLegato)
{
    struct Case
    {
        const char* what;
        bool active;
        float velocity;
        int legatoMode;
        bool ampRestarts, filterRestarts;
        float storedVelocity; // the voice held 0.25 before
    };
    const Case cases[] = {
        { "real velocity, sounding voice", true, 0.8f, 0, true, true, 0.8f },
        { "keep value, sounding voice, keep all", true, -0.5f, 0, false, false, 0.25f },
        { "keep value, keep filter env", true, -0.5f, 1, true, false, 0.25f },
        { "keep value, keep amp env", true, -0.5f, 2, false, true, 0.25f },
        { "keep value, retrig", true, -0.5f, 3, true, true, 0.25f },
        { "keep value, inactive voice", false, -0.5f, 0, true, true, 0.25f },
        { "velocity 0 counts as real", true, 0.0f, 0, true, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.noteOn (50, 0.25f);
        renderVoice (voice, 4000); // both envelopes past their attack
        if (! c.active)
            voice.noteOff();
        ASSERT_NE (voice.ampEnv.state, EnvelopeState::Attack);
        ASSERT_NE (voice.filterEnv.state, EnvelopeState::Attack);
        voice.legatoMode = c.legatoMode;

        voice.noteOn (55, c.velocity);
        EXPECT_EQ (voice.ampEnv.state == EnvelopeState::Attack, c.ampRestarts) << c.what;
        EXPECT_EQ (voice.filterEnv.state == EnvelopeState::Attack, c.filterRestarts) << c.what;
        EXPECT_EQ (voice.velocity, c.storedVelocity) << c.what;
        EXPECT_EQ (voice.noteNumber, 55) << c.what;
        EXPECT_TRUE (voice.active && voice.processing) << c.what;
    }
}

TEST (VornVoice, NoteOnKeepsTheSoundingLevel)
{
    auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
    voice.noteOn (50, 1.0f);
    renderVoice (voice, 4000);
    voice.noteOff();
    renderVoice (voice, 100);
    const float releasing = voice.ampEnv.value;
    ASSERT_GT (releasing, 0.0f);
    voice.noteOn (52, 1.0f);
    EXPECT_EQ (voice.ampEnv.value, releasing) << "the attack rises from where the release was";
}

TEST (VornVoice, NoteOffReleasesUnlessTheSustainPedalHolds)
{
    for (const bool pedal : { false, true })
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.noteOn (50, 1.0f);
        renderVoice (voice, 4000);
        voice.sustainHeld = pedal;
        const auto ampBefore = voice.ampEnv.state, filterBefore = voice.filterEnv.state;
        voice.noteOff();
        EXPECT_FALSE (voice.active);
        EXPECT_EQ (voice.ampEnv.state, pedal ? ampBefore : EnvelopeState::Release) << pedal;
        EXPECT_EQ (voice.filterEnv.state, pedal ? filterBefore : EnvelopeState::Release) << pedal;
    }
}

// Key tracking adds (note - 41) semitones to the cutoff: full tracking at note 41 changes nothing,
// at note 53 it equals 12 semitones more cutoff without tracking.
TEST (VornVoice, KeyTrackingIsNeutralAtNote41)
{
    struct Case { int note; float cutoffWithoutTracking; };
    for (const auto c : { Case { 41, 50.0f }, Case { 53, 62.0f }, Case { 29, 38.0f } })
    {
        auto tracked = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        tracked.filterEnvAmount = 0.0f;
        tracked.noteOn (c.note, 1.0f);
        tracked.glideState = (float) (c.note - 81); // no glide in progress
        auto plain = tracked;
        tracked.cutoff = 50.0f;
        tracked.filterKeyFollow = 1.0f;
        plain.cutoff = c.cutoffWithoutTracking;
        plain.filterKeyFollow = 0.0f;
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (tracked.ProcessSample(), plain.ProcessSample()) << "note " << c.note << " sample " << i;
    }
}

// Settings at their minimum leave voices differing only in phases, random streams and a detune
// of at most 0.0005 semitone; the level, cutoff and glide deviations vanish.
TEST (VornVoice, VariationSettingsScaleTheDeviations)
{
    auto a = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
    auto b = a;
    b.levelDeviation = -a.levelDeviation;
    b.cutoffDeviation = -a.cutoffDeviation;
    b.glideDeviation = -a.glideDeviation;
    a.noteOn (60, 1.0f);
    b.noteOn (60, 1.0f);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (a.ProcessSample(), b.ProcessSample()) << i;

    a.levelDetune = b.levelDetune = 0.67f;
    a.levelDeviation = 0.4f;
    b.levelDeviation = -0.4f;
    double ea = 0.0, eb = 0.0;
    for (int i = 0; i < 4000; ++i)
    {
        ea += std::abs (a.ProcessSample());
        eb += std::abs (b.ProcessSample());
    }
    EXPECT_NEAR (ea / eb, (1.0 - 0.4 * 0.67) / (1.0 + 0.4 * 0.67), 0.02);
}
} // namespace

namespace
{
// Glide is a one-pole low-pass on the note at the portamento frequency, made faster or slower
// per voice by glideDeviation * portamentoDetune.
TEST (VornVoice, GlideFollowsTheNoteAtThePortamentoRate)
{
    struct Case { float portamento; float detune; float deviation; };
    for (const auto c : { Case { 10.0f, 0.0f, 0.3f }, Case { 100.0f, 0.0f, 0.3f }, Case { 10.0f, 0.75f, 0.4f },
                          Case { 10.0f, 0.75f, -0.5f } })
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.portamento = c.portamento;
        voice.portamentoDetune = c.detune;
        voice.glideDeviation = c.deviation;
        voice.glideState = 0.0f; // note 81
        voice.noteOn (69, 1.0f);
        const int n = 441;
        renderVoice (voice, (size_t) n);
        const double g = (1.0 + c.deviation * c.detune) * c.portamento * M_PI / 44100.0;
        const double remaining = std::pow ((1.0 - g) / (1.0 + g), n);
        EXPECT_NEAR (voice.glideState, -12.0 * (1.0 - remaining), 0.01)
            << c.portamento << " Hz, detune " << c.detune << ", deviation " << c.deviation;
    }
}

// The cutoffs in Hz the 2-pole filter was given over n steps, read back from its state updates:
// s1' = s1 + 2 hp g and s2' = s2 + 2 bp g with bp = (s1 + s1') / 2, so g = (s2' - s2) / (s1 + s1').
// Only steps with a strong band-pass state are kept: near its zero crossings rounding dominates.
std::vector<double> cutoffsUsed (VornVoice& voice, int n)
{
    struct Step { double bp2, ds2; };
    std::vector<Step> steps;
    double strongest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const FilterSection before = voice.filter;
        voice.ProcessSample();
        const Step s { (double) voice.filter.s1 + before.s1, (double) voice.filter.s2 - before.s2 };
        strongest = std::max (strongest, std::abs (s.bp2));
        steps.push_back (s);
    }
    std::vector<double> hz;
    for (const auto& s : steps)
        if (std::abs (s.bp2) >= 0.2 * strongest)
            hz.push_back (std::atan (s.ds2 / s.bp2) / (M_PI * (double) voice.filter.sampleRateInv));
    return hz;
}

// The cutoff is held at exactly half the internal rate minus 120 Hz, and at exactly 19 kHz with
// the push switch, whichever is lower; below the limits it keeps its jitter of up to 1.75 Hz.
// The read-back is good to a few hundredths of a hertz.
TEST (VornVoice, CutoffLimits)
{
    struct Case { const char* what; float hostRate; bool twice; bool push; float cutoff; double expectedHz; bool held; };
    const double unheld = 440.0 * std::pow (2.0, (115.0 - 45.0) / 12.0); // about 25 kHz
    const Case cases[] = {
        { "host rate", 44100.0f, false, false, 200.0f, 21930.0, true },
        { "48 kHz", 48000.0f, false, false, 200.0f, 23880.0, true },
        { "2x rate", 44100.0f, true, false, 200.0f, 43980.0, true },
        { "push", 44100.0f, false, true, 200.0f, 19000.0, true },
        { "push at 2x", 44100.0f, true, true, 200.0f, 19000.0, true },
        { "push below the half-rate limit", 32000.0f, false, true, 200.0f, 15880.0, true },
        { "no push at 2x, 25 kHz", 44100.0f, true, false, 115.0f, unheld, false },
    };
    for (const auto& c : cases)
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, c.twice ? 1.0f : 0.0f } }, c.hostRate);
        voice.fourPole = false;
        voice.filterEnvAmount = voice.filterDetune = voice.filterKeyFollow = 0.0f;
        voice.lfoFilter = false;
        voice.selfOscPush = c.push; // the cap alone, without the filter's extra push
        voice.cutoff = c.cutoff;
        voice.noteOn (60, 1.0f);
        renderVoice (voice, 4000);

        const auto hz = cutoffsUsed (voice, 8000);
        ASSERT_GT (hz.size(), 20u) << c.what;
        const double lowest = *std::min_element (hz.begin(), hz.end());
        const double highest = *std::max_element (hz.begin(), hz.end());
        if (c.held)
        {
            EXPECT_NEAR (lowest, c.expectedHz, 0.05) << c.what;
            EXPECT_NEAR (highest, c.expectedHz, 0.05) << c.what;
        }
        else
        {
            EXPECT_GE (lowest, c.expectedHz - 1.85) << c.what;
            EXPECT_LE (highest, c.expectedHz + 1.85) << c.what;
            EXPECT_GT (highest - lowest, 1.0) << c.what << ": the jitter is not held";
        }
    }
}
} // namespace

namespace
{
// What reaches the oscillator section for pitch and pulse width: oscillator 2 always takes the
// bend, the filter envelope and the offset; oscillator 1 only as the switches say; the LFO goes
// where its routings send it. Inputs: LFO 0.5, vibrato 0.3 semitones, bend 1 semitone and a filter
// envelope plateau of 0.5.
TEST (VornVoice, ModulationRouting)
{
    struct Case
    {
        const char* what;
        std::function<void (VornVoice&)> set;
        float pw1, pw2, pitch1, pitch2;
    };
    const Case cases[] = {
        { "no switches", [] (VornVoice&) {}, 0.0f, 0.5f, 1.3f, 7.3f },
        { "LFO to both pitches and widths",
          [] (VornVoice& v) { v.lfoOsc1 = v.lfoOsc2 = v.lfoPw1 = v.lfoPw2 = true; }, 0.2f, 0.7f, 6.3f, 12.3f },
        { "LFO to the cutoff only", [] (VornVoice& v) { v.lfoFilter = true; }, 0.0f, 0.5f, 1.3f, 7.3f },
        { "LFO to oscillator 2 only", [] (VornVoice& v) { v.lfoOsc2 = v.lfoPw2 = true; }, 0.0f, 0.7f, 1.3f, 12.3f },
        { "envelope to both", [] (VornVoice& v) { v.pwEnvBoth = v.pitchModBoth = true; }, 0.4f, 0.5f, 7.3f, 7.3f },
        { "bend on oscillator 2 only", [] (VornVoice& v) { v.pitchWheelOsc2Only = true; }, 0.0f, 0.5f, 0.3f, 7.3f },
        { "inverted envelope",
          [] (VornVoice& v) { v.invertFenv = v.pwEnvBoth = v.pitchModBoth = true; }, -0.4f, -0.3f, -4.7f, -4.7f },
        { "filter envelope scaled by velocity 0.5",
          [] (VornVoice& v) { v.velocity = 0.5f; v.filterVelocityAmount = 1.0f; }, 0.0f, 0.3f, 1.3f, 4.3f },
    };
    for (const auto& c : cases)
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        voice.noteOn (60, 1.0f);
        voice.filterEnv.state = EnvelopeState::Sustain;
        voice.filterEnv.setSustain (0.5f);
        voice.lfoOsc1 = voice.lfoOsc2 = voice.lfoPw1 = voice.lfoPw2 = voice.lfoFilter = false;
        voice.pwEnvBoth = voice.pitchModBoth = voice.pitchWheelOsc2Only = voice.invertFenv = false;
        voice.filterVelocityAmount = 0.0f;
        voice.lfoIn = 0.5f;
        voice.vibratoIn = 0.3f;
        voice.pitchBend = 0.5f;
        voice.pitchWheelAmount = 2.0f;
        voice.lfoAmt1 = 10.0f;
        voice.lfoAmt2 = 0.4f;
        voice.envPitch = 12.0f;
        voice.pwEnv = 0.8f;
        voice.pwOfs = 0.1f;
        c.set (voice);

        voice.ProcessSample();
        const auto& o = voice.oscillators;
        EXPECT_NEAR (o.pw1Mod, c.pw1, 1e-6f) << c.what;
        EXPECT_NEAR (o.pw2Mod, c.pw2, 1e-6f) << c.what;
        EXPECT_NEAR (o.osc1PitchMod, c.pitch1, 1e-5f) << c.what;
        EXPECT_NEAR (o.osc2PitchMod, c.pitch2, 1e-5f) << c.what;
    }
}

// Velocity scales the amp gain by 1 - (1 - velocity) * amount, reaching the output 31 samples
// after the change: two copies of one sounding voice, one changed at sample 0.
TEST (VornVoice, VelocityScalesTheAmpGain)
{
    struct Case { float velocity; float amount; float gain; };
    for (const auto c : { Case { 0.25f, 1.0f, 0.25f }, Case { 0.25f, 0.5f, 0.625f }, Case { 1.0f, 1.0f, 1.0f },
                          Case { 0.0f, 1.0f, 0.0f } })
    {
        auto a = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f } });
        a.ampVelocityAmount = a.filterVelocityAmount = 0.0f;
        a.noteOn (60, c.velocity);
        renderVoice (a, 4000); // sustain plateau
        auto b = a;
        b.ampVelocityAmount = c.amount;
        for (int i = 0; i < 200; ++i)
        {
            const float ya = a.ProcessSample(), yb = b.ProcessSample();
            const float expected = i < 31 ? ya : c.gain * ya;
            ASSERT_NEAR (yb, expected, 1e-6f * std::abs (ya) + 1e-9f)
                << "velocity " << c.velocity << " amount " << c.amount << " sample " << i;
        }
    }
}

// Between the oscillator mix and the filter the signal is tripled, high-passed at 12 Hz and
// low-passed at the brightness frequency. The mix is rebuilt beside the voice from a copy of its
// oscillator section fed with the inputs the voice wrote; with the cutoff at its limit and no
// resonance the filter passes these frequencies unchanged, and the sustain plateau is 0.9.
TEST (VornVoice, MixReachesTheFilterThroughLevelDcBlockerAndBrightness)
{
    struct Case { const char* what; int note; float tune; float brightness; double brightnessHz; double hz; };
    const Case cases[] = {
        { "level", 69, 0.0f, 1.0f, 22040.0, 220.0 },               // 26 kHz, held at half the rate - 10
        { "DC blocker at 12 Hz", 19, -0.35677f, 1.0f, 22040.0, 12.0 }, // 12.25 Hz tuned down to 12 Hz
        { "brightness at 7 kHz", 81, -0.098646f, 0.0f, 7000.0, 7000.0 }, // 16th harmonic of 437.5 Hz
    };
    const double rate = 44100.0;
    // Magnitude of a one-pole bilinear low-pass and high-pass with coefficient g at f.
    const auto lowPass = [rate] (double g, double f) { const double t = std::tan (M_PI * f / rate); return g / std::hypot (t, g); };
    const auto highPass = [rate] (double g, double f) { const double t = std::tan (M_PI * f / rate); return t / std::hypot (t, g); };

    for (const auto& c : cases)
    {
        auto voice = makeProgramVoice ({ { EngineParam::Filter_Warm, 0.0f }, { EngineParam::Osc2Mix, 0.0f }, { EngineParam::Brightness, c.brightness } });
        auto& osc = voice.oscillators;
        osc.osc1Saw = 1.0f;
        osc.osc1Pulse = 0.0f;
        osc.osc1Pitch = 0.0f;
        osc.tune = c.tune;
        osc.octave = 0;
        osc.detune = 0.0f;
        osc.pitchJitter = 0.0f;
        voice.lfoOsc1 = false;
        voice.envPitch = 0.0f;
        voice.levelDetune = 0.0f;
        voice.fourPole = false;
        voice.filter.damping2Pole = 1.0f;
        voice.filter.multimode = 0.0f;
        voice.cutoff = 200.0f;
        voice.glideState = (float) (c.note - 81);
        voice.noteOn (c.note, 1.0f);
        renderVoice (voice, 22050);

        const size_t n = 4 * (size_t) rate;
        std::vector<float> out (n), mix (n);
        for (size_t i = 0; i < n; ++i)
        {
            OscillatorSection copy = voice.oscillators;
            out[i] = voice.ProcessSample();
            copy.glideNote = osc.glideNote;
            copy.osc1PitchMod = osc.osc1PitchMod;
            copy.osc2PitchMod = osc.osc2PitchMod;
            copy.pw1Mod = osc.pw1Mod;
            copy.pw2Mod = osc.pw2Mod;
            mix[i] = copy.processSample();
        }
        const double gain = SignalAnalysis::amplitudeAt (out, c.hz, rate) / SignalAnalysis::amplitudeAt (mix, c.hz, rate);
        const double expected = 0.9 * 3.0 * highPass (M_PI * 12.0 / rate, c.hz)
                                * lowPass (std::tan (M_PI * c.brightnessHz / rate), c.hz);
        EXPECT_NEAR (gain, expected, expected * 0.001) << c.what;
    }
}
} // namespace
