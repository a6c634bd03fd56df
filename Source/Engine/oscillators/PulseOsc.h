#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Pulse generator state: like SawOsc, plus whether the wave is in its high part.
struct PulseOsc
{
    ResidualInsertion::Rings rings;                   // naive wave and pending corrections
    bool high = false;                                // the pulse is in its high part
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate

    void mixInImpulseCenter (float offset, float scale) noexcept
    {
        ResidualInsertion::insertStep (rings.residual, rings.residualIndex(), stepTable, offset, scale);
    }

    float output (float naive) noexcept { return rings.next (naive); }
};
