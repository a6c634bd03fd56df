#pragma once

#include "Effects/TamoPhaserLFO.h"

#include <array>

// Stereo phaser: a chain of first-order all-passes per channel, either digital (2 x stages sections
// on one swept coefficient) or modelled on JFET-controlled RC stages (stages sections), with feedback
// and a wet/dry mix.
class TamoPhaser
{
public:
    static constexpr int maxStages = 12;
    // Samples between two readings of the LFO: the sweep targets are renewed at this steady rate,
    // whatever the host's block size, and the coefficients glide between them.
    static constexpr int controlInterval = 64;

    // The six parameter values as the parameter tree holds them (range units), read once per block.
    struct RawParameters
    {
        float mix = 0.0f;
        float depth = 0.866f;
        float feedback = 0.5f;
        float rate = 0.283f;
        float stages = 3.0f;
        float analog = 0.0f;
    };

    TamoPhaser();

    void prepare (float sampleRate, int blockSize);

    // One block: when the mix is above 0.001, applies the parameters and processes channels 0 and 1
    // in place. At or below it nothing changes and the LFO stands still, except that the block which
    // leaves a processed one still fades the wet share out to 0.
    void processBlock (float* const* channels, int numChannels, int numSamples, const RawParameters& raw);

    template <typename AudioBufferType>
    void processBlock (AudioBufferType& buffer, const RawParameters& raw)
    {
        processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), raw);
    }

    void applyParameters (const RawParameters& raw);

    // Channels 0 and 1 in place, in one pass without work buffers; the wet share glides across the
    // block from the last block's mix to this one. A channel whose filter state picked up a NaN or
    // infinity during the block has that state cleared at the end of it.
    void process (float* const* channels, int numChannels, int numSamples);

    // n is limited to 1..maxStages.
    void setStages (int n);
    void cleanup();

    float applyPhaseAnalog (float x, float g, float feedbackIn, float& node, float* y1, float* x1);

    TamoPhaserLFO lfo;
    float depth = 0.5f;        // 0..1
    float feedback = 0.0f;     // -1..1
    float sweepPhase = 0.157f; // shape of the digital coefficient curve
    float analogWidth = 0.157f;
    float distortion = 0.0f;
    float offsetAmount = 0.0f;
    float crossMix = 0.0f;
    float outVolume = 1.0f;
    float mix = 1.0f; // wet share
    int stages = 4;
    bool analog = false;
    // Fixed storage for the most stages: a stage change never allocates. Only the first
    // 2 x stages (digital) or stages (analog) elements are in use.
    std::array<float, 2 * maxStages> digitalStateLeft {}, digitalStateRight {};
    std::array<float, maxStages> analogX1Left {}, analogX1Right {};
    std::array<float, maxStages> analogY1Left {}, analogY1Right {};
    float gainStep[2] = { 0.0f, 0.0f }; // per sample
    float gain[2] = { 0.0f, 0.0f };     // target of the running control interval
    float feedbackState[2] = { 0.0f, 0.0f };
    float stageFactor = 1.0f;
    float rMin = 625.0f;          // ohms
    float rMax = 22000.0f;        // ohms
    float rRatio = 0.028409092f;  // rMin / rMax
    float ratioTerm = 1.0284091f;
    float capacitance = 5e-8f;    // farads
    float cFs = 0.00441f;         // siemens: 2 x sample rate x capacitance
    float stageOffsets[maxStages] = { -0.2509303f, 0.9408924f, 0.998f,     -0.3486182f, -0.2762545f, -0.5215785f,
                                      0.2509303f,  -0.9408924f, -0.998f,   0.3486182f,  0.2762545f,  0.5215785f };
    float invBlockSize = 1.0f / 256.0f; // 1 / samples named by the host; the sweep does not depend on it
    float rampFrom[2] = { 0.0f, 0.0f }; // digital coefficient at the start of the running interval
    float control[2] = { 0.0f, 0.0f };  // analog control value of the last sample
    int controlCountdown = 0;           // samples left in the running interval; 0 reads the LFO next
    float mixUsed = -1.0f;              // wet share the last block ended on; negative before the first

private:
    // The wet share of the block's sample i is from + step x (i + 1): it reaches the block's mix on
    // the block's last sample, and with an unchanged mix it is that mix exactly. `first` is where
    // the stretch being processed starts in the block.
    struct MixRamp
    {
        float from, step;
        int first;
    };

    void startControlInterval();
    void processDigital (float* left, float* right, int numSamples, MixRamp wet);
    void processAnalog (float* left, float* right, int numSamples, MixRamp wet, float (&nodes)[2]);
    void clearNonFiniteState();
};
