#include <benchmark/benchmark.h>

#include "BenchInputs.h"

#include "Engine/simd/BatchMath.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// BatchMath's functions on one array of sounding voices' values, as the voice bank calls them once
// per internal sample. Argument: the array's length. Inputs in the ranges the engine feeds: exp's
// pitch and cutoff arguments, tan's filter warps (0 to almost pi/2, and below pi/4), atan's
// saturation inputs.
namespace
{
template <typename Fill>
std::array<float, 32> inputs (Fill fill)
{
    return benchInputs<32> (12345u, fill);
}

// The engine's lane kernels write the arrays in stores as wide as the lanes, and the functions read
// them in loads as wide: a copy in narrower stores would stall every load on store forwarding.
#if defined(__x86_64__)
__attribute__ ((target ("avx"))) void copyWide (const float* from, float* to) noexcept
{
    for (int i = 0; i < 32; i += 8)
        _mm256_store_ps (to + i, _mm256_loadu_ps (from + i));
}

void copyLanes (const float* from, float* to) noexcept
{
    static const bool wide = __builtin_cpu_supports ("avx2");
    if (wide)
        copyWide (from, to);
    else
        std::copy (from, from + 32, to);
}
#else
void copyLanes (const float* from, float* to) noexcept
{
    std::copy (from, from + 32, to);
}
#endif

void run (benchmark::State& state, void (*batch) (float*, int), const std::array<float, 32>& input)
{
    const int n = static_cast<int> (state.range (0));
    alignas (32) std::array<float, 32> values;
    for (auto _ : state)
    {
        copyLanes (input.data(), values.data());
        batch (values.data(), n);
        benchmark::DoNotOptimize (values.data());
        benchmark::ClobberMemory();
    }
}

void batchExp (benchmark::State& state)
{
    static const auto input = inputs ([] (float u) { return -6.0f + 9.0f * u; });
    run (state, BatchMath::exp, input);
}

void batchTan (benchmark::State& state)
{
    static const auto input = inputs ([] (float u) { return 0.001f + 1.55f * u; });
    run (state, BatchMath::tan, input);
}

// Below pi/4, as in 2x mode and most of 1x.
void batchTanLowWarps (benchmark::State& state)
{
    static const auto input = inputs ([] (float u) { return 0.001f + 0.78f * u; });
    run (state, BatchMath::tan, input);
}

// Near pi/2, as with an open cutoff.
void batchTanHighWarps (benchmark::State& state)
{
    static const auto input = inputs ([] (float u) { return 0.9f + 0.67f * u; });
    run (state, BatchMath::tan, input);
}

void batchAtan (benchmark::State& state)
{
    static const auto input = inputs ([] (float u) { return -3.0f + 6.0f * u; });
    run (state, BatchMath::atan, input);
}
} // namespace

BENCHMARK (batchExp)->ArgName ("n")->Arg (8)->Arg (16)->Arg (32);
BENCHMARK (batchTan)->ArgName ("n")->Arg (8)->Arg (16)->Arg (32);
BENCHMARK (batchTanLowWarps)->ArgName ("n")->Arg (8)->Arg (16)->Arg (32);
BENCHMARK (batchTanHighWarps)->ArgName ("n")->Arg (8)->Arg (16)->Arg (32);
BENCHMARK (batchAtan)->ArgName ("n")->Arg (8)->Arg (16)->Arg (32);
