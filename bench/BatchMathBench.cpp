#include <benchmark/benchmark.h>

#include "Engine/simd/BatchMath.h"

#include <cmath>
#include <vector>

// BatchMath::sin against the library call, over arrays of LFO phases spread across [-pi, pi].
// Argument: values per array (16 is the LFO's chunk, 32 two LFOs'). The "perValue" counter is the time per value
// (seconds, shown with an SI prefix). Lanes run only where the processor has AVX2 and FMA.
namespace
{
std::vector<float> phases (int count)
{
    std::vector<float> p (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        p[static_cast<size_t> (i)] =
            -3.14159265f + 6.2831853f * static_cast<float> ((i * 37) % count) / static_cast<float> (count);
    return p;
}

void setPerValue (benchmark::State& state, int count)
{
    state.counters["perValue"] =
        benchmark::Counter (static_cast<double> (count),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sineLanes (benchmark::State& state)
{
    const int count = static_cast<int> (state.range (0));
    const auto input = phases (count);
    auto values = input;
    for (auto _ : state)
    {
        values = input;
        BatchMath::sin (values.data(), count);
        benchmark::DoNotOptimize (values.data());
        benchmark::ClobberMemory();
    }
    setPerValue (state, count);
}

void sineLibrary (benchmark::State& state)
{
    const int count = static_cast<int> (state.range (0));
    const auto input = phases (count);
    auto values = input;
    for (auto _ : state)
    {
        values = input;
        for (auto& v : values)
            v = std::sin (v);
        benchmark::DoNotOptimize (values.data());
        benchmark::ClobberMemory();
    }
    setPerValue (state, count);
}
} // namespace

BENCHMARK (sineLanes)->ArgNames ({ "count" })->Arg (16)->Arg (32)->Arg (256);
BENCHMARK (sineLibrary)->ArgNames ({ "count" })->Arg (16)->Arg (32)->Arg (256);
