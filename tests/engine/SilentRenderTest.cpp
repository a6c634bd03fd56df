#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "SameLfo.h"
#include "ScopedDenormalModes.h"
#include "WideFloats.h"

#include "Engine/filter/OnePoleTpt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

// An engine with no voice sounding may render a whole stretch at once; what it gives out and where
// it leaves every moving part must be what the plain per-sample calls give, bit for bit.
namespace
{
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

//==============================================================================
// The single-precision state update against onePoleTpt itself: ordinary values, zeros of both
// signs, values far apart (where the double sums in onePoleTpt stop being exact), tiny ones and
// the LFO's own coefficients.
TEST (OnePoleTptNextState, EqualsTheStateOnePoleTptLeaves)
{
    const float coefficients[] = { 3000.0f * 3.1415927f / 22050.0f, 3000.0f * 3.1415927f / 88200.0f,
                                   3000.0f * 3.1415927f / 384000.0f, 0.5f, 1.0e-6f };
    const float chosen[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.7f, 1.0e-9f, -3.0e-12f, 1.0e-30f, 1.2e-38f,
                             5.0e7f, -2.5e8f, 1.0e-20f, 0.33333334f, 3.0e-45f };

    for (bool flush : { true, false })
    {
        const ScopedDenormalModes mode (flush, ScopedDenormalModes::flushToZero);
        auto check = [] (float x, float s, float g)
        {
            float state = s;
            onePoleTpt (x, state, g);
            const float fast = onePoleTptNextState (x, s, g);
            EXPECT_EQ (bits (fast), bits (state)) << "x " << x << " state " << s << " g " << g;
            return bits (fast) == bits (state);
        };

        for (float g : coefficients)
            for (float x : chosen)
                for (float s : chosen)
                    check (x, s, g);

        // Random pairs over a wide span of magnitudes, both signs.
        WideFloats draw (7);
        int failures = 0;
        for (int k = 0; k < 300000 && failures < 5; ++k)
            for (float g : coefficients)
                failures += check (draw(), draw(), g) ? 0 : 1;
    }
}

//==============================================================================
// Lfo::advance against the same number of step calls, from the same state.
struct LfoCase
{
    const char* name;
    int waveForm;
    bool outputEnabled;
    float frequency; // Hz
    float rate;      // internal rate, Hz
    float startOutput; // smoother state to start from
};

class LfoAdvance : public testing::TestWithParam<LfoCase>
{
};

TEST_P (LfoAdvance, LeavesTheStateOfAsManySteps)
{
    const auto& c = GetParam();

    for (bool flush : { true, false })
    {
        const ScopedDenormalModes mode (flush, ScopedDenormalModes::flushToZero);
        Lfo stepped (c.waveForm), advanced (c.waveForm);
        for (auto* lfo : { &stepped, &advanced })
        {
            lfo->rng.setSeed (99);
            lfo->frequency = c.frequency;
            lfo->sampleRate = c.rate;
            lfo->sampleRateInv = 1.0f / c.rate;
            lfo->phase = 0.4f;
            lfo->smoothedOutput = c.startOutput;
        }

        // Several runs, long ones included, then many of odd lengths (so that some end just after a
        // wrap or a zero crossing, while the smoother is still on its way), each checked.
        std::vector<int> runs { 1, 2, 15, 16, 17, 100, 4000, 90000 };
        for (int k = 0; k < 400; ++k)
            runs.push_back (1 + (k * 7919) % 613);
        for (int steps : runs)
        {
            for (int k = 0; k < steps; ++k)
                stepped.step (c.outputEnabled);
            advanced.advance (steps, c.outputEnabled);

            SCOPED_TRACE (testing::Message() << c.name << " after runs up to " << steps << ", flush " << flush);
            expectSameLfo (stepped, advanced);
        }

        // And both go on alike.
        EXPECT_EQ (bits (advanced.step (true)), bits (stepped.step (true))) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Waves, LfoAdvance,
    testing::Values (
        // No wave: the smoother decays to rest from where it was (through the tiny values).
        LfoCase { "none", 0, true, 2.0f, 88200.0f, 0.8f },
        LfoCase { "sine", Lfo::sineWave, true, 5.7f, 88200.0f, 0.0f },
        LfoCase { "square", Lfo::squareWave, true, 40.0f, 44100.0f, -0.3f },
        LfoCase { "sampleHold", Lfo::sampleHoldWave, true, 300.0f, 44100.0f, 0.0f },
        LfoCase { "all", Lfo::sineWave | Lfo::squareWave | Lfo::sampleHoldWave, true, 11.0f, 96000.0f, 0.1f },
        LfoCase { "sineSilenced", Lfo::sineWave, false, 6.0f, 88200.0f, 0.25f },
        LfoCase { "stopped", Lfo::squareWave, true, 0.0f, 44100.0f, 0.6f }),
    [] (const testing::TestParamInfo<LfoCase>& info) { return std::string (info.param.name); });

//==============================================================================
// Steps counted by deferBoth and taken later, against as many step calls, with something that
// reads or changes an LFO arriving while steps are due.
struct DeferCase
{
    const char* name;
    std::function<void (Lfo& modulation)> setup;
    std::function<float (Lfo& modulation, Lfo& vibrato)> change; // at the change's step: what it reads
    bool vibratoOnAfter = true;
    // A setter may run on any thread while the audio thread renders: it only writes its value,
    // and the steps due stay due.
    bool setterOnly = true;
};

class LfoDefer : public testing::TestWithParam<DeferCase>
{
};

TEST_P (LfoDefer, TakesTheDueStepsBeforeAnyChange)
{
    const auto& c = GetParam();
    struct Pair
    {
        Lfo modulation { Lfo::sineWave | Lfo::sampleHoldWave };
        Lfo vibrato { Lfo::sineWave };
    };
    Pair stepped, deferred;
    for (auto* pair : { &stepped, &deferred })
    {
        int seed = 5;
        for (auto* lfo : { &pair->modulation, &pair->vibrato })
        {
            lfo->rng.setSeed (seed++);
            lfo->sampleRate = 88200.0f;
            lfo->sampleRateInv = 1.0f / 88200.0f;
            lfo->smoothedOutput = 0.3f;
        }
        pair->modulation.setRateParameter (0.55f);
        pair->vibrato.frequency = 5.1f;
        if (c.setup)
            c.setup (pair->modulation);
    }

    // Stretches of several lengths; the change after 2,700 steps (so due), a short stretch after
    // it (taken step by step on catching up) and long ones, past the most that may wait.
    const int stretches[] = { 512, 37, 1000, 1151, 37, 600, 2048, 3000, 256, 700 };
    int done = 0;
    bool vibratoOn = true;
    for (const int n : stretches)
    {
        if (done == 2700)
        {
            const int due = deferred.modulation.stepsDue();
            ASSERT_GT (due, 0);
            const float phaseBefore = deferred.modulation.phase;
            const float read = c.change (stepped.modulation, stepped.vibrato);
            EXPECT_EQ (bits (c.change (deferred.modulation, deferred.vibrato)), bits (read)) << c.name;
            if (c.setterOnly)
            {
                EXPECT_EQ (deferred.modulation.stepsDue(), due) << c.name;
                EXPECT_EQ (bits (deferred.modulation.phase), bits (phaseBefore)) << c.name;
            }
            vibratoOn = c.vibratoOnAfter;
        }
        for (int k = 0; k < n; ++k)
        {
            stepped.modulation.step (true);
            stepped.vibrato.step (vibratoOn);
        }
        Lfo::deferBoth (deferred.modulation, true, deferred.vibrato, vibratoOn, n);
        done += n;

        SCOPED_TRACE (testing::Message() << c.name << " after " << done << " steps");
        EXPECT_LT (deferred.modulation.stepsDue(), Lfo::maxDueSteps);
        expectSameLfo (stepped.modulation, deferred.modulation);
        expectSameLfo (stepped.vibrato, deferred.vibrato);
    }
    EXPECT_EQ (bits (deferred.modulation.step (true)), bits (stepped.modulation.step (true)));
}

void syncAt (Lfo& m, float bpm)
{
    m.setSynced (true);
    m.syncToHost (bpm, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P (
    Changes, LfoDefer,
    testing::Values (
        DeferCase { "nothing", {}, [] (Lfo&, Lfo&) { return 0.0f; } },
        DeferCase { "waveBits", {}, [] (Lfo& m, Lfo&)
                    {
                        m.setWaveBit (Lfo::squareWave, true);
                        m.setWaveBit (Lfo::sineWave, false);
                        return 0.0f;
                    } },
        DeferCase { "rate", {}, [] (Lfo& m, Lfo&) { m.setRateParameter (0.9f); return 0.0f; } },
        DeferCase { "unsynced", [] (Lfo& m) { syncAt (m, 150.0f); }, [] (Lfo& m, Lfo&) { m.setSynced (false); return 0.0f; } },
        DeferCase { "hostTempo", [] (Lfo& m) { syncAt (m, 150.0f); }, [] (Lfo& m, Lfo&) { m.syncToHost (97.0f, std::nullopt); return 0.0f; } },
        DeferCase { "hostPosition", [] (Lfo& m) { syncAt (m, 150.0f); }, [] (Lfo& m, Lfo&) { m.syncToHost (97.0f, 33.3); return 0.0f; }, true, false },
        DeferCase { "stepRead", {}, [] (Lfo& m, Lfo& v) { return m.step (true) + v.step (true); }, true, false },
        DeferCase { "vibratoSilenced", {}, [] (Lfo&, Lfo&) { return 0.0f; }, false }),
    [] (const testing::TestParamInfo<DeferCase>& info) { return std::string (info.param.name); });

//==============================================================================
// Two engines with the same random draws: one rendered sample by sample, the other the way the
// audio callback does it (a silent stretch in one call, else sample by sample).
struct Twins
{
    Twins()
    {
        for (int i = 0; i < Motherboard::maxVoices; ++i)
            fast->motherboard.voicePool[i] = plain->motherboard.voicePool[i];
        fast->motherboard.modLfo = plain->motherboard.modLfo;
        fast->motherboard.vibratoLfo = plain->motherboard.vibratoLfo;
        for (auto* e : { plain.get(), fast.get() })
            prepareDefaultEngine (*e);
    }

    void apply (const std::function<void (SynthEngine&)>& change)
    {
        change (*plain);
        change (*fast);
    }

    // Renders samples [from, to); the fast engine's stretches end at every multiple of block.
    void render (int from, int to, int block)
    {
        for (int i = from; i < to; ++i)
        {
            const auto [l, r] = renderOne (*plain);
            plainOut.push_back (l);
            plainOut.push_back (r);
        }

        for (int i = from; i < to;)
        {
            const int stretchEnd = std::min (to, (i / block + 1) * block);
            if (fast->isSilent())
            {
                std::vector<float> left ((size_t) (stretchEnd - i)), right (left.size());
                fast->renderSilence (left.data(), right.data(), stretchEnd - i);
                for (size_t k = 0; k < left.size(); ++k)
                {
                    fastOut.push_back (left[k]);
                    fastOut.push_back (right[k]);
                }
                silentSamples += stretchEnd - i;
                i = stretchEnd;
            }
            else
            {
                const auto [l, r] = renderOne (*fast);
                fastOut.push_back (l);
                fastOut.push_back (r);
                ++i;
            }
        }
    }

    std::unique_ptr<SynthEngine> plain = std::make_unique<SynthEngine>();
    std::unique_ptr<SynthEngine> fast = std::make_unique<SynthEngine>();
    std::vector<float> plainOut, fastOut;
    int silentSamples = 0;
};

void expectSameState (const SynthEngine& a, const SynthEngine& b)
{
    const ParamSmoother SynthEngine::*smoothers[] = { &SynthEngine::cutoffSmoother, &SynthEngine::pitchBendSmoother,
                                                      &SynthEngine::modWheelSmoother, &SynthEngine::resonanceSmoother,
                                                      &SynthEngine::volumeSmoother };
    for (auto s : smoothers)
    {
        EXPECT_EQ (bits ((a.*s).current), bits ((b.*s).current));
        EXPECT_EQ (bits ((a.*s).target), bits ((b.*s).target));
    }

    const auto& ma = a.motherboard;
    const auto& mb = b.motherboard;
    for (auto lfo : { &Motherboard::modLfo, &Motherboard::vibratoLfo })
        expectSameLfo (ma.*lfo, mb.*lfo); // the per-sample engine never has steps due

    for (int k = 0; k < 17; ++k)
    {
        EXPECT_EQ (bits (ma.decimatorLeft.state[k]), bits (mb.decimatorLeft.state[k])) << k;
        EXPECT_EQ (bits (ma.decimatorRight.state[k]), bits (mb.decimatorRight.state[k])) << k;
    }

    EXPECT_EQ (bits (ma.outputVolume), bits (mb.outputVolume));
    EXPECT_EQ (bits (ma.vibratoAmount), bits (mb.vibratoAmount));
    EXPECT_EQ (ma.mtsLink.noMaster, mb.mtsLink.noMaster);
    EXPECT_EQ (ma.mtsLink.client != nullptr, mb.mtsLink.client != nullptr);

    for (int i = 0; i < Motherboard::maxVoices; ++i)
    {
        const auto& va = ma.voicePool[i];
        const auto& vb = mb.voicePool[i];
        EXPECT_EQ (bits (va.cutoff), bits (vb.cutoff)) << "voice " << i;
        EXPECT_EQ (bits (va.pitchBend), bits (vb.pitchBend)) << "voice " << i;
        EXPECT_EQ (bits (va.filter.damping2Pole), bits (vb.filter.damping2Pole)) << "voice " << i;
        EXPECT_EQ (bits (va.filter.feedback4Pole), bits (vb.filter.feedback4Pole)) << "voice " << i;
        EXPECT_EQ (va.processing, vb.processing) << "voice " << i;
        EXPECT_EQ (va.ampEnv.state, vb.ampEnv.state) << "voice " << i;
        EXPECT_EQ (va.mtsLinkPtr == &ma.mtsLink, vb.mtsLinkPtr == &mb.mtsLink) << "voice " << i;
    }
}

void expectSameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        if (bits (a[k]) != bits (b[k]))
            FAIL() << "first difference at output sample " << k / 2 << (k % 2 == 0 ? " left: " : " right: ")
                   << a[k] << " plain, " << b[k] << " at once";
}

struct Change
{
    int at; // output sample
    std::function<void (SynthEngine&)> apply;
};

struct IdleCase
{
    const char* name;
    bool twice;
    bool economy;
    std::vector<Change> duringIdle; // the idle stretch starts at idleStart
    int idleSeconds = 6;
};

constexpr int rate = 44100;
constexpr int noteOff = rate / 20;     // a 50 ms note
constexpr int idleStart = rate / 10;   // the release is over by then

class SilentStretch : public testing::TestWithParam<IdleCase>
{
};

TEST_P (SilentStretch, GivesThePlainSamplesAndState)
{
    const auto& c = GetParam();
    const ScopedDenormalModes mode (true, ScopedDenormalModes::flushToZero);
    const int idleEnd = idleStart + c.idleSeconds * rate;
    const int renderEnd = idleEnd + rate / 10;

    Twins twins;
    twins.apply ([&] (SynthEngine& e)
    {
        e.applyParameter (EngineParam::Filter_Warm, c.twice ? 1.0f : 0.0f);
        e.applyParameter (EngineParam::EconomyMode, c.economy ? 1.0f : 0.0f);
        e.motherboard.startNote (60, 0.8f);
        e.pitchBendSmoother.target = 0.25f;
    });

    // The note and its release, then the idle stretch with its changes at their samples.
    std::vector<Change> script = c.duringIdle;
    script.push_back ({ noteOff, [] (SynthEngine& e) { e.motherboard.setNoteOff (60); } });
    script.push_back ({ idleEnd, [] (SynthEngine& e) { e.motherboard.startNote (67, 0.6f); } });
    std::sort (script.begin(), script.end(), [] (const Change& x, const Change& y) { return x.at < y.at; });

    int position = 0;
    int block = 1;
    for (const auto& change : script)
    {
        twins.render (position, change.at, block);
        {
            // Before every change: a part that stops moving (the vibrato switched off) soon
            // forgets a wrong past once it moves again.
            SCOPED_TRACE (testing::Message() << "before the change at sample " << change.at);
            expectSameState (*twins.plain, *twins.fast);
        }
        twins.apply (change.apply);
        position = change.at;
        block = block == 1 ? 4096 : block == 4096 ? 173 : 1 + block * 3; // short, long and odd stretches
    }
    twins.render (position, renderEnd, 256);

    expectSameSamples (twins.plainOut, twins.fastOut);
    expectSameState (*twins.plain, *twins.fast);

    // The note after the stretch sounds, and the stretch really went the fast way.
    float peak = 0.0f;
    for (size_t k = 2 * (size_t) idleEnd; k < twins.plainOut.size(); ++k)
        peak = std::max (peak, std::abs (twins.plainOut[k]));
    EXPECT_GT (peak, 0.01f);

    if (c.economy)
        EXPECT_GT (twins.silentSamples, (idleEnd - idleStart) / 2);
    else
        EXPECT_EQ (twins.silentSamples, 0) << "without economy mode every voice in use is rendered";
}

void setBoth (SynthEngine& e, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto& [index, value] : values)
        e.applyParameter (index, value);
}

const std::vector<Change> movingEverything {
    // Smoother targets, LFO shapes and rate, vibrato off and on again, pans, the mod wheel.
    { idleStart + 1000, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::Cutoff, 0.2f }, { EngineParam::Resonance, 0.9f }, { EngineParam::Volume, 0.9f } }); } },
    { idleStart + 1001, [] (SynthEngine& e) { e.pitchBendSmoother.target = -1.0f; e.modWheelSmoother.target = 0.7f; } },
    { idleStart + rate, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::LfoSineWave, 1.0f }, { EngineParam::LfoSquareWave, 1.0f },
                      { EngineParam::LfoSampleHoldWave, 1.0f }, { EngineParam::LfoFrequency, 0.7f } }); } },
    { idleStart + 2 * rate, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::VibratoRate, 0.02f }, { EngineParam::Pan1, 0.0f }, { EngineParam::Pan2, 1.0f } }); } },
    { idleStart + 3 * rate, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::VibratoRate, 0.9f }, { EngineParam::LfoSineWave, 0.0f },
                      { EngineParam::LfoSquareWave, 0.0f } }); } },
    { idleStart + 4 * rate, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::VoiceCount, 0.0f }, { EngineParam::LfoSampleHoldWave, 0.0f } }); } },
    { idleStart + 5 * rate, [] (SynthEngine& e)
      { setBoth (e, { { EngineParam::VoiceCount, 1.0f }, { EngineParam::Volume, 0.4f } }); } },
};

const std::vector<Change> switchingModes {
    // Economy off for a while (every voice rendered), 2x switched over in the middle of the stretch,
    // then the host's rate.
    { idleStart + rate, [] (SynthEngine& e) { e.applyParameter (EngineParam::EconomyMode, 0.0f); } },
    { idleStart + rate + 3000, [] (SynthEngine& e) { e.applyParameter (EngineParam::EconomyMode, 1.0f); } },
    { idleStart + rate / 2, [] (SynthEngine& e)
      { e.applyParameter (EngineParam::Filter_Warm, e.motherboard.oversample ? 0.0f : 1.0f); } },
    { idleStart + 4 * rate, [] (SynthEngine& e)
      { e.applyParameter (EngineParam::Filter_Warm, e.motherboard.oversample ? 0.0f : 1.0f); } },
    { idleStart + 5 * rate + 77, [] (SynthEngine& e) { e.setSampleRate (48000.0f); } }, // a host's new rate
};

INSTANTIATE_TEST_SUITE_P (
    Engine, SilentStretch,
    testing::Values (IdleCase { "plain2x", true, true, {} },
                     IdleCase { "plain1x", false, true, {} },
                     IdleCase { "changes2x", true, true, movingEverything },
                     IdleCase { "changes1x", false, true, movingEverything },
                     IdleCase { "modes2x", true, true, switchingModes },
                     IdleCase { "modes1x", false, true, switchingModes },
                     // Every voice in use is rendered: a shorter stretch does.
                     IdleCase { "noEconomy2x", true, false, { switchingModes[2] }, 2 },
                     IdleCase { "noEconomy1x", false, false, {}, 1 }),
    [] (const testing::TestParamInfo<IdleCase>& info) { return std::string (info.param.name); });

// A sounding voice in use, or economy mode off, keeps the engine out of the silent way; voices above
// the count are never rendered and do not count.
TEST (SilentStretch, OnlyVoicesInUseCount)
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    auto& mb = engine->motherboard;

    EXPECT_TRUE (engine->isSilent());

    mb.startNote (60, 1.0f);
    EXPECT_FALSE (engine->isSilent());

    engine->applyParameter (EngineParam::EconomyMode, 0.0f);
    mb.allSoundOff();
    EXPECT_FALSE (engine->isSilent()) << "economy mode off";
    engine->applyParameter (EngineParam::EconomyMode, 1.0f);
    EXPECT_TRUE (engine->isSilent());

    // A voice beyond the count with a running envelope (set by hand) is never rendered.
    mb.voicePool[31].ampEnv.state = EnvelopeState::Sustain;
    engine->applyParameter (EngineParam::VoiceCount, 0.0f); // one voice; silences voices 1..31
    mb.voicePool[31].ampEnv.state = EnvelopeState::Sustain;
    EXPECT_TRUE (engine->isSilent());
    mb.voicePool[0].ampEnv.state = EnvelopeState::Release;
    EXPECT_FALSE (engine->isSilent());
}
} // namespace
