#pragma once

#include "Engine/FilterSection.h"

// The 4-pole filters of several voices stepped together, lane by lane the same arithmetic as
// FilterSection::process4PoleWarped. One filter is a long chain of dependent divisions; the
// voices' chains are independent, so stepping them side by side keeps the processor busy.
class FourPoleBatch
{
public:
    static constexpr int maxLanes = 32;

    // Takes a filter's state with this sample's input and warped gain; returns its lane.
    int add (const FilterSection& filter, float x, float g) noexcept;

    void process() noexcept;

    // A lane's output; writes its state back, leaving the saturation pending as
    // process4PoleWarped does.
    float finish (int lane, FilterSection& filter) const noexcept;

    int count = 0; // lanes in use

private:
    alignas (16) float input[maxLanes];
    alignas (16) float gain[maxLanes];
    alignas (16) float feedback[maxLanes];
    alignas (16) float s1[maxLanes];
    alignas (16) float s2[maxLanes];
    alignas (16) float s3[maxLanes];
    alignas (16) float s4[maxLanes];
    alignas (16) float res4Corr[maxLanes];
    alignas (16) float frac[maxLanes];
    alignas (16) int section[maxLanes];
    alignas (16) float output[maxLanes];
    alignas (16) float saturationInput[maxLanes];
};
