#pragma once

#include "Effects/FirstOrderFilter.h"
#include "Effects/fv3_nrevb.h"

#include <optional>

// The output reverb as the processor drives it: input filters in front of the network, the network
// in chunks of at most 256 samples, and a dry/wet mix with the unfiltered input.
class NRevB : public fv3::nrevb_f
{
public:
    static constexpr int chunkSize = 256;    // samples per network call
    static constexpr float maxPreDelay = 100.0f; // ms

    // The seven parameter values as the parameter tree holds them (range units), read once per block.
    struct RawParameters
    {
        float dryWet = 0.0f;
        float decay = 0.25f;
        float width = 0.5f;
        float damp = 0.5f;     // has no effect on the sound
        float predelay = 10.0f; // ms
        float inputLPF = 20000.0f; // Hz
        float inputHPF = 20.0f;    // Hz
    };

    NRevB();
    ~NRevB() override;

    // Sizes every block for the rate, keeping what is already in the network, and makes room for the
    // longest pre-delay so that blocks never allocate. Allocates; call outside the audio callback.
    void prepare (double sampleRate);

    // One block: when the mix is above 0.001, applies the parameters and processes channels 0 and 1
    // in place; otherwise nothing changes, except that a mix on its way down to the bypass first
    // ramps out over one more processed block.
    void processBlock (float* const* channels, int numChannels, int numSamples, const RawParameters& raw);

    template <typename AudioBufferType>
    void processBlock (AudioBufferType& buffer, const RawParameters& raw)
    {
        processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), raw);
    }

    void applyParameters (const RawParameters& raw);

    // Mixes at dryLevel and wetLevel; when the wet level differs from the one the last processed
    // block ended on, it moves there in a straight line across the block, so a mix change cannot click.
    void process (float* const* channels, int numChannels, int numSamples);

    void setFsFactors() override;
    void mute() override;

    double inputSampleRate = 44100.0; // Hz, for the input filters
    float dryLevel = 0.5f; // gain of the unfiltered input
    float wetLevel = 0.5f; // gain of the network output
    FirstOrderFilter inputLpfLeft, inputLpfRight;
    FirstOrderFilter inputHpfLeft, inputHpfRight;
    float chunkInLeft[chunkSize];
    float chunkInRight[chunkSize];
    float chunkOutLeft[chunkSize];
    float chunkOutRight[chunkSize];

    // Wet level the last processed block ended on (0 once bypassed). The stream's first block has
    // nothing before it to join, so it starts at its own level.
    std::optional<float> previousWetLevel;

private:
    void setCombFeedbackForRoomsize();
    long preDelaySamples (float milliseconds) const;
};
