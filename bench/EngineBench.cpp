#include <benchmark/benchmark.h>

#include "Engine/SynthEngine.h"

static void engineConstruct (benchmark::State& state)
{
    for (auto _ : state)
    {
        SynthEngine engine;
        benchmark::DoNotOptimize (engine);
    }
}
BENCHMARK (engineConstruct);
