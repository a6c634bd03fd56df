#pragma once

#include "Engine/filter/FilterSection.h"

// The 4-pole filters of several voices stepped together. One filter is a long chain of dependent
// divisions; the voices' chains are independent, so stepping them side by side keeps the processor
// busy. The step is written once (FourPoleLanes.h) and runs in packs of 8 lanes (AVX2,
// where the processor has it), 4 (SSE2) and single lanes; every lane gives what one filter alone
// gives. FilterSection::process4PoleWarped is this step on a single lane.
//
// A lane holds its filter's state from hold to release, so filters that keep their lanes from
// sample to sample are not copied in and out at every step.
class FourPoleBatch
{
public:
    static constexpr int maxLanes = 32;

    // Takes a filter's state and its fixed settings into a lane.
    void hold (int lane, const FilterSection& filter) noexcept;

    // Writes a lane's state back into its filter.
    void release (int lane, FilterSection& filter) const noexcept;

    // This sample's input, warped gain and feedback of a held lane.
    void setInput (int lane, float x, float g, float feedback) noexcept
    {
        lanes.input[lane] = x;
        lanes.gain[lane] = g;
        lanes.feedback[lane] = feedback;
    }

    // The same fields of all lanes, for stages that write them in place.
    float* inputs() noexcept { return lanes.input; }
    float* gains() noexcept { return lanes.gain; }
    float* feedbacks() noexcept { return lanes.feedback; }

    // One whole step of lanes [0, count), stage 1's saturation (its atan) included.
    void process() noexcept;

    float output (int lane) const noexcept { return lanes.output[lane]; }
    const float* outputs() const noexcept { return lanes.output; }

    int count = 0; // lanes in use

    // The lanes' fields.
    struct Lanes
    {
        alignas (64) float input[maxLanes];
        alignas (64) float gain[maxLanes];
        alignas (64) float feedback[maxLanes];
        alignas (64) float s1[maxLanes];
        alignas (64) float s2[maxLanes];
        alignas (64) float s3[maxLanes];
        alignas (64) float s4[maxLanes];
        alignas (64) float res4Corr[maxLanes];
        alignas (64) float frac[maxLanes];
        alignas (64) int section[maxLanes];
        alignas (64) float output[maxLanes];
        alignas (64) float saturationInput[maxLanes];
        alignas (64) float y1[maxLanes]; // stage outputs, between the parts of the step
        alignas (64) float y2[maxLanes];
        alignas (64) float y3[maxLanes];
        alignas (64) float onePlusG[maxLanes];
    };

private:
    Lanes lanes;
    float res4CorrInv[maxLanes];
};
