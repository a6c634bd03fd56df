#include <benchmark/benchmark.h>

#include "BenchInputs.h"

#include "Engine/simd/EngineMath.h"

#include <array>
#include <cmath>
#include <cstdint>

// EngineMath's kernels one value at a time against the library calls they replace, as a voice
// sounding alone and the LFOs call them. Per value, over 256 arguments in the ranges the engine feeds.
// The level comes from TAMO_SIMD: with sse2 exp's and sin's fused multiply-adds are emulated, as
// on a processor without FMA.
namespace
{
template <typename Fill>
std::array<float, 256> inputs (Fill fill)
{
    return benchInputs<256> (777u, fill);
}

template <typename Fn>
void oneByOne (benchmark::State& state, const std::array<float, 256>& input, Fn fn)
{
    for (auto _ : state)
        for (float x : input)
        {
            float y = fn (x);
            benchmark::DoNotOptimize (y);
        }
    state.counters["perValue"] = benchmark::Counter (256.0, benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
}

const auto expArguments = inputs ([] (float u) { return -6.0f + 9.0f * u; });
const auto tanArguments = inputs ([] (float u) { return 0.001f + 1.55f * u; });
const auto atanArguments = inputs ([] (float u) { return -3.0f + 6.0f * u; });
const auto sinArguments = inputs ([] (float u) { return -3.14159265f + 6.2831853f * u; });

void oneExpEngine (benchmark::State& s) { oneByOne (s, expArguments, EngineMath::exp); }
void oneExpLibrary (benchmark::State& s) { oneByOne (s, expArguments, [] (float x) { return std::exp (x); }); }
void oneTanEngine (benchmark::State& s) { oneByOne (s, tanArguments, EngineMath::tan); }
void oneTanLibrary (benchmark::State& s) { oneByOne (s, tanArguments, [] (float x) { return std::tan (x); }); }
void oneAtanEngine (benchmark::State& s) { oneByOne (s, atanArguments, EngineMath::atan); }
void oneAtanLibrary (benchmark::State& s) { oneByOne (s, atanArguments, [] (float x) { return std::atan (x); }); }
void oneSinEngine (benchmark::State& s) { oneByOne (s, sinArguments, EngineMath::sin); }
void oneSinLibrary (benchmark::State& s) { oneByOne (s, sinArguments, [] (float x) { return std::sin (x); }); }
} // namespace

BENCHMARK (oneExpEngine);
BENCHMARK (oneExpLibrary);
BENCHMARK (oneTanEngine);
BENCHMARK (oneTanLibrary);
BENCHMARK (oneAtanEngine);
BENCHMARK (oneAtanLibrary);
BENCHMARK (oneSinEngine);
BENCHMARK (oneSinLibrary);
