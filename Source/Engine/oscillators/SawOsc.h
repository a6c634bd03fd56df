#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Sawtooth generator state: the naive wave delayed 15 samples and the ring of pending
// band-limited step corrections. OscillatorSection drives it.
struct SawOsc
{
    ResidualInsertion::Rings rings;                   // naive wave and pending corrections
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate

    // Adds a step correction (scale -h for a jump of h) at offset samples after the event.
    void mixInImpulseCenter (float offset, float scale) noexcept
    {
        ResidualInsertion::insertStep (rings.residual, rings.residualIndex(), stepTable, offset, scale);
    }

    // This sample's naive value in, the band-limited output of 15 samples ago out.
    float output (float naive) noexcept { return rings.next (naive); }
};
