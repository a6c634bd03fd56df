#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/voice/DelayRing.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Triangle generator state: corners get ramp corrections, hard-sync jumps get step corrections.
struct TriangleOsc
{
    DelayRing<float> naiveDelay;                      // naive wave, delayed 15 samples
    float residual[ResidualInsertion::taps] {};       // pending corrections
    static constexpr int residualSize = ResidualInsertion::taps; // slots in residual, a power of two
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate
    const float* rampTable = blamp;                   // blamp, or blampd2 at the 2x rate
    int residualIndex = 0;                            // current slot of residual

    void mixInImpulseCenter (float* buffer, int index, float offset, float scale) const noexcept
    {
        ResidualInsertion::insertStep (buffer, index, stepTable, offset, scale);
    }

    // Adds a slope-change correction (scale -16 * change of slope per sample).
    void mixInRampResidual (float offset, float scale) noexcept
    {
        ResidualInsertion::insertRamp (residual, residualIndex, rampTable, offset, scale);
    }

    float nextResidual() noexcept { return ResidualInsertion::next (residual, residualIndex); }
};
