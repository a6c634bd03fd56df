#include <benchmark/benchmark.h>

#include "../tests/engine/EngineTestSupport.h"
#include "HeavyProgram.h"

#include <memory>

// Whole-engine cost per output sample: smoothers, LFOs, voices, panning, decimation.
// Arguments: held notes (0: the engine's own cost per sample), 2x rate (0/1), economy mode (0/1), program (0 default, 1 heavy).
// Counters: "rtf" is the real-time factor at 44.1 kHz (seconds of audio per second of CPU),
// "perVoice" the time per sounding voice and output sample.
namespace
{
void applyHeavyProgram (SynthEngine& engine)
{
    for (const auto& setting : heavyProgram)
        engine.applyParameter (setting.index, setting.value);
}

void engineRender (benchmark::State& state)
{
    const int notes = static_cast<int> (state.range (0));
    const bool twice = state.range (1) != 0;
    const bool economy = state.range (2) != 0;
    const bool heavy = state.range (3) != 0;

    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    if (heavy)
        applyHeavyProgram (*engine);
    engine->applyParameter (EngineParam::VoiceCount, 1.0f); // 32 voices in use
    engine->applyParameter (EngineParam::Filter_Warm, twice ? 1.0f : 0.0f);
    engine->applyParameter (EngineParam::EconomyMode, economy ? 1.0f : 0.0f);
    settleSmoothers (*engine);

    for (int i = 0; i < notes; ++i)
        engine->motherboard.startNote (36 + (i * 7) % 60, 0.9f);

    constexpr int block = 256;
    for (int i = 0; i < 8192; ++i)
        renderOne (*engine); // envelopes into their sustain

    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            engine->updateSmoothers();
            const auto [l, r] = engine->motherboard.renderSample();
            sink += l + r;
        }
        benchmark::DoNotOptimize (sink);
    }

    const double samples = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    state.counters["rtf"] = benchmark::Counter (samples / 44100.0, benchmark::Counter::kIsRate);
    if (notes > 0)
        state.counters["perVoice"] = benchmark::Counter (samples * notes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (engineRender)
    ->ArgNames ({ "notes", "2x", "economy", "heavy" })
    ->ArgsProduct ({ { 0, 1, 4, 8, 32 }, { 0, 1 }, { 1, 0 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

// Every chord size from 1 to 32 notes, default program, economy mode: the cost should only grow
// with the notes (a chord of five costing more than one of eight shows lanes left idle badly).
BENCHMARK (engineRender)
    ->Name ("engineChord")
    ->ArgNames ({ "notes", "2x", "economy", "heavy" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (1, 32, 1), { 0, 1 }, { 1 }, { 0 } })
    ->Unit (benchmark::kMicrosecond);

namespace
{
// 32 heavy voices with a note event every `every` samples (a key re-struck: off, then on), each
// making the voice bank let go of its lanes and take them again; 0 plays no events.
void engineNoteEvents (benchmark::State& state)
{
    const int every = static_cast<int> (state.range (0));

    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    applyHeavyProgram (*engine);
    engine->applyParameter (EngineParam::VoiceCount, 1.0f);
    engine->applyParameter (EngineParam::Filter_Warm, 1.0f);
    settleSmoothers (*engine);
    for (int i = 0; i < 32; ++i)
        engine->motherboard.startNote (36 + (i * 7) % 60, 0.9f);
    for (int i = 0; i < 8192; ++i)
        renderOne (*engine);

    constexpr int block = 256;
    int sample = 0, key = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i, ++sample)
        {
            if (every > 0 && sample % every == 0)
            {
                const int note = 36 + (key++ % 32 * 7) % 60;
                engine->motherboard.setNoteOff (note);
                engine->motherboard.startNote (note, 0.9f);
            }
            engine->updateSmoothers();
            const auto [l, r] = engine->motherboard.renderSample();
            sink += l + r;
        }
        benchmark::DoNotOptimize (sink);
    }

    const double samples = static_cast<double> (state.iterations()) * block;
    state.counters["rtf"] = benchmark::Counter (samples / 44100.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (engineNoteEvents)->ArgName ("every")->Arg (0)->Arg (256)->Arg (64)->Arg (16)->Unit (benchmark::kMicrosecond);

// An idle engine: one short note, long over, then nothing. Rendered sample by sample, or in
// 256-sample stretches the way the audio callback renders silence. Arguments: 2x (0/1), way
// (0: per sample, 1: stretches).
namespace
{
void engineIdle (benchmark::State& state)
{
    const bool twice = state.range (0) != 0;
    const bool stretches = state.range (1) != 0;

    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine);
    engine->applyParameter (EngineParam::Filter_Warm, twice ? 1.0f : 0.0f);
    settleSmoothers (*engine);
    engine->motherboard.startNote (60, 0.9f);
    for (int i = 0; i < 2205; ++i)
        renderOne (*engine);
    engine->motherboard.setNoteOff (60);
    for (int i = 0; i < 44100; ++i)
        renderOne (*engine);
    if (! engine->isSilent())
    {
        state.SkipWithError ("a voice still sounds");
        return;
    }

    constexpr int block = 256;
    float left[block], right[block];
    float sink = 0.0f;
    for (auto _ : state)
    {
        if (stretches)
        {
            engine->renderSilence (left, right, block);
            sink += left[block - 1] + right[block - 1];
        }
        else
        {
            for (int i = 0; i < block; ++i)
            {
                const auto [l, r] = renderOne (*engine);
                sink += l + r;
            }
        }
        benchmark::DoNotOptimize (sink);
    }

    const double samples = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    state.counters["rtf"] = benchmark::Counter (samples / 44100.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (engineIdle)->ArgNames ({ "2x", "stretches" })->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

// The two LFOs over a silent stretch of 256 output samples. Arguments: 2x (0/1), what the
// smoothers hear (0: vibrato sine only, as the default program; 1: modulation sine and vibrato;
// 2: modulation square and sample-and-hold, vibrato off), and how (0: taken at once; 1: deferred
// as renderSilence does, taken every few blocks).
namespace
{
void lfoIdle (benchmark::State& state)
{
    const bool twice = state.range (0) != 0;
    const int mix = static_cast<int> (state.range (1));
    const bool deferred = state.range (2) != 0;
    const float rate = twice ? 88200.0f : 44100.0f;

    Lfo modulation (mix == 1 ? Lfo::sineWave : mix == 2 ? Lfo::squareWave | Lfo::sampleHoldWave : 0);
    Lfo vibrato (Lfo::sineWave);
    for (auto* lfo : { &modulation, &vibrato })
    {
        lfo->sampleRate = rate;
        lfo->sampleRateInv = 1.0f / rate;
        lfo->rng.setSeed (3);
    }
    modulation.frequency = mix == 0 ? 0.0f : 7.3f;
    vibrato.frequency = 4.8547f;
    const bool vibratoOn = mix != 2;

    constexpr int block = 256;
    const int steps = twice ? 2 * block : block;
    for (auto _ : state)
    {
        if (deferred)
            Lfo::deferBoth (modulation, true, vibrato, vibratoOn, steps);
        else
            Lfo::advanceBoth (modulation, true, vibrato, vibratoOn, steps);
        // Through pointers: the benchmark library's DoNotOptimize on a float itself can change it.
        benchmark::DoNotOptimize (&modulation);
        benchmark::DoNotOptimize (&vibrato);
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / 44100.0,
                                                benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (lfoIdle)->ArgNames ({ "2x", "mix", "deferred" })->ArgsProduct ({ { 1, 0 }, { 0, 1, 2 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
