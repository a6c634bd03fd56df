#pragma once

#include "Engine/filter/FilterSection.h"

// The 4-pole filters of several voices stepped together. One filter is a long chain of dependent
// divisions; the voices' chains are independent, so stepping them side by side keeps the processor
// busy. The step is written once (FourPoleLanes.h) and runs in packs of 8 lanes (AVX2,
// where the processor has it), 4 (SSE2) and single lanes; every lane gives what one filter alone
// gives. FilterSection::process4PoleWarped is this step on a single lane.
class FourPoleBatch
{
public:
    static constexpr int maxLanes = 32;

    // Takes a filter's state with this sample's input and warped gain; returns its lane.
    int add (const FilterSection& filter, float x, float g) noexcept;

    // One whole step of every lane, stage 1's saturation (its atan) included.
    void process() noexcept;

    // A lane's output; writes its new state back.
    float finish (int lane, FilterSection& filter) const noexcept;

    int count = 0; // lanes in use

    // The lanes' fields.
    struct Lanes
    {
        alignas (32) float input[maxLanes];
        alignas (32) float gain[maxLanes];
        alignas (32) float feedback[maxLanes];
        alignas (32) float s1[maxLanes];
        alignas (32) float s2[maxLanes];
        alignas (32) float s3[maxLanes];
        alignas (32) float s4[maxLanes];
        alignas (32) float res4Corr[maxLanes];
        alignas (32) float frac[maxLanes];
        alignas (32) int section[maxLanes];
        alignas (32) float output[maxLanes];
        alignas (32) float saturationInput[maxLanes];
    };

private:
    Lanes lanes;
    float res4CorrInv[maxLanes];
};
