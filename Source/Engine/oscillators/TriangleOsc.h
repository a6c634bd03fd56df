#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Triangle generator state: corners get ramp corrections, hard-sync jumps get step corrections.
struct TriangleOsc
{
    ResidualInsertion::Rings rings;                   // naive wave and pending corrections
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate
    const float* rampTable = blamp;                   // blamp, or blampd2 at the 2x rate

    void mixInImpulseCenter (float offset, float scale) noexcept
    {
        ResidualInsertion::insertStep (rings.residual, rings.residualIndex(), stepTable, offset, scale);
    }

    // Adds a slope-change correction (scale -16 * change of slope per sample).
    void mixInRampResidual (float offset, float scale) noexcept
    {
        ResidualInsertion::insertRamp (rings.residual, rings.residualIndex(), rampTable, offset, scale);
    }

    float output (float naive) noexcept { return rings.next (naive); }
};
