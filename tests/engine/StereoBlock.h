/*
 * Test helper that owns two channel vectors, fills them with seeded noise or a sine, and hands
 * them to effect templates as an array of channel pointers, the way an audio buffer would.
 * `energy` sums squares over one channel's samples.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

// A two-channel block in the shape the effects take (array of channel pointers).
struct StereoBlock
{
    std::vector<float> left, right;
    // Filled only by getArrayOfWritePointers, so it stays null until that call and goes stale if
    // either vector reallocates.
    std::array<float*, 2> channels {};

    explicit StereoBlock (int numSamples = 0) : left ((std::size_t) numSamples), right ((std::size_t) numSamples) {}

    static StereoBlock noise (int numSamples, unsigned seed, float level = 0.5f)
    {
        StereoBlock block (numSamples);
        // A fixed seed gives the same block on every run; left and right draw alternately from one
        // generator, so the two channels differ.
        std::minstd_rand generator (seed);
        std::uniform_real_distribution<float> distribution (-level, level);
        for (int i = 0; i < numSamples; ++i)
        {
            block.left[(std::size_t) i] = distribution (generator);
            block.right[(std::size_t) i] = distribution (generator);
        }
        return block;
    }

    static StereoBlock sine (int numSamples, double frequency, double sampleRate)
    {
        StereoBlock block (numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            // Both channels get the same sine, amplitude 0.5 and starting at phase zero; 1000 Hz
            // at 48000 advances 2π·1000/48000 ≈ 0.131 rad per sample.
            const auto value = (float) (0.5 * std::sin (2.0 * 3.14159265358979323846 * frequency * i / sampleRate));
            block.left[(std::size_t) i] = value;
            block.right[(std::size_t) i] = value;
        }
        return block;
    }

    // The shape of juce::AudioBuffer that the effects' processBlock templates use.
    float* const* getArrayOfWritePointers()
    {
        // Rebuilt on each call, so the pointers follow the vectors' current storage even after the
        // block has been copied or moved.
        channels = { left.data(), right.data() };
        return channels.data();
    }
    int getNumChannels() const { return 2; }
    // The length is taken from left alone; the constructor sizes right the same.
    int getNumSamples() const { return (int) left.size(); }
};

// Sum of squares from sample `from` to the end.
inline double energy (const std::vector<float>& samples, std::size_t from = 0)
{
    double sum = 0.0;
    // A start at or past the end gives 0; products are summed in double.
    for (auto i = from; i < samples.size(); ++i)
        sum += (double) samples[i] * samples[i];
    return sum;
}
