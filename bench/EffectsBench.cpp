#include <benchmark/benchmark.h>

#include "Effects/NRevB.h"
#include "Effects/TamoPhaser.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

// Nanoseconds per sample at 44.1 kHz in 256-sample blocks (the phaser also in other lengths), driven
// as the audio callback drives the effects: raw parameter values once per block, then the block in place.
namespace
{
constexpr int blockSize = 256;
constexpr int longestBlock = 4096;
constexpr double sampleRate = 44100.0;

// The effects work in place; each block starts again from the same noise, so that the level
// stays put instead of decaying towards subnormal numbers over the run.
struct NoiseBlock
{
    std::vector<float> sourceLeft, sourceRight, left, right;
    float* channels[2];

    explicit NoiseBlock (int length = blockSize)
        : sourceLeft ((std::size_t) length), sourceRight ((std::size_t) length), left ((std::size_t) length),
          right ((std::size_t) length)
    {
        std::minstd_rand generator (1);
        std::uniform_real_distribution<float> distribution (-0.3f, 0.3f);
        for (std::size_t i = 0; i < (std::size_t) length; ++i)
        {
            sourceLeft[i] = distribution (generator);
            sourceRight[i] = distribution (generator);
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    void refill()
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
    }
};

void reportPerSample (benchmark::State& state, int length = blockSize)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * length);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * length,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: path, stages, block length, and whether the mix moves in every block (so that every
// block glides from one mix to the other).
void phaserBlock (benchmark::State& state)
{
    const bool analog = state.range (0) != 0;
    const auto stages = (float) state.range (1);
    const auto length = (int) state.range (2);
    const bool mixMoves = state.range (3) != 0;
    auto phaser = std::make_unique<TamoPhaser>();
    phaser->prepare ((float) sampleRate, length);
    TamoPhaser::RawParameters raw { 0.7f, 0.866f, 0.7f, 0.283f, stages, analog ? 1.0f : 0.0f };

    NoiseBlock block (length);
    for (auto _ : state)
    {
        if (mixMoves)
            raw.mix = raw.mix == 0.7f ? 0.6f : 0.7f;
        block.refill();
        phaser->processBlock (block.channels, 2, length, raw);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state, length);
}

void reverbBlock (benchmark::State& state)
{
    auto reverb = std::make_unique<NRevB>();
    reverb->prepare (sampleRate);
    NRevB::RawParameters raw;
    raw.dryWet = 0.3f;

    NoiseBlock block;
    for (auto _ : state)
    {
        block.refill();
        reverb->processBlock (block.channels, 2, blockSize, raw);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}

// Small blocks at a high rate, where the per-block work weighs most: the pre-delay (in tenths of a
// millisecond) must not add to it while it stays put.
void reverbSmallBlocks (benchmark::State& state)
{
    constexpr double highRate = 192000.0;
    constexpr int smallBlock = 16;
    auto reverb = std::make_unique<NRevB>();
    reverb->prepare (highRate);
    NRevB::RawParameters raw;
    raw.dryWet = 0.3f;
    raw.predelay = (float) state.range (0) / 10.0f;

    NoiseBlock block (smallBlock);
    for (auto _ : state)
    {
        block.refill();
        reverb->processBlock (block.channels, 2, smallBlock, raw);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state, smallBlock);
}
} // namespace

BENCHMARK (phaserBlock)
    ->ArgNames ({ "analog", "stages", "block", "mixMoves" })
    ->Args ({ 0, 3, blockSize, 0 })
    ->Args ({ 0, 12, blockSize, 0 })
    ->Args ({ 1, 3, blockSize, 0 })
    ->Args ({ 1, 12, blockSize, 0 })
    ->Args ({ 0, 3, 16, 0 })
    ->Args ({ 1, 3, 16, 0 })
    ->Args ({ 0, 3, longestBlock, 0 })
    ->Args ({ 1, 3, longestBlock, 0 })
    ->Args ({ 0, 3, blockSize, 1 })
    ->Args ({ 1, 3, blockSize, 1 });
BENCHMARK (reverbBlock);
BENCHMARK (reverbSmallBlocks)->ArgName ("predelay_tenth_ms")->Arg (1)->Arg (1000);
