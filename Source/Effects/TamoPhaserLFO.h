#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// The phaser's sweep LFO: a cosine per channel whose cycle amplitude is renewed at every wrap.
class TamoPhaserLFO
{
public:
    TamoPhaserLFO();

    // Re-derives the step, the randomness and the right phase from the byte settings.
    void update();

    // Writes one value per channel (0..1) and advances both phases by one step.
    void effectlfoout (float* left, float* right, float unused);

    // The values at the current phases (0..1), without moving.
    void values (float* left, float* right) const;

    // Moves both phases on by the steps of that many samples.
    void advance (int samples);

    std::uint8_t rateByte = 40;      // 0..127
    std::uint8_t randomnessByte = 0; // 0..127
    std::uint8_t stereoByte = 64;    // 64: both channels in phase
    float phaseLeft = 0.0f;          // 0..1
    float phaseRight = 0.0f;         // 0..1
    float phaseStep = 0.0f;          // cycles per sample
    float ampPrevLeft = 0.0f, ampNextLeft = 0.0f;
    float ampPrevRight = 0.0f, ampNextRight = 0.0f;
    float randomness = 0.0f; // 0..1
    float sampleRate = 44100.0f; // Hz
    juce::Random rng;

private:
    void advance (float& phase, float& ampPrev, float& ampNext, int samples);
};
