#include <benchmark/benchmark.h>

#include "../tests/engine/VoiceTestSupport.h"

// One voice holding a note with the default program's settings, per internal sample.
// Arguments: 4-pole filter (0/1), 2x rate with its tables (0/1). The "perSample" counter is the
// time per internal sample (seconds, shown with an SI prefix).
namespace
{
void voiceRender (benchmark::State& state)
{
    const bool fourPole = state.range (0) != 0;
    const bool twice = state.range (1) != 0;

    auto voice = makeProgramVoice ({ { 49, fourPole ? 1.0f : 0.0f }, { 47, twice ? 1.0f : 0.0f } });
    voice.noteOn (57, 0.8f);
    renderVoice (voice, 8192); // envelopes into their sustain

    constexpr int block = 256;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            sink += voice.ProcessSample();
        benchmark::DoNotOptimize (sink);
    }
    state.counters["perSample"] = benchmark::Counter (static_cast<double> (block),
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (voiceRender)->ArgNames ({ "fourPole", "twice" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
