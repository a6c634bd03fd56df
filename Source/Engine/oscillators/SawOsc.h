#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/voice/DelayRing.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Sawtooth generator state: the naive wave delayed 15 samples and the ring of pending
// band-limited step corrections. OscillatorSection drives it.
struct SawOsc
{
    DelayRing<float> naiveDelay;                      // naive wave, delayed 15 samples
    float residual[ResidualInsertion::taps] {};       // pending corrections
    static constexpr int residualSize = ResidualInsertion::taps; // slots in residual, a power of two
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate
    int residualIndex = 0;                            // current slot of residual

    // Adds a step correction (scale -h for a jump of h) at offset samples after the event.
    void mixInImpulseCenter (float* buffer, int index, float offset, float scale) const noexcept
    {
        ResidualInsertion::insertStep (buffer, index, stepTable, offset, scale);
    }

    float nextResidual() noexcept { return ResidualInsertion::next (residual, residualIndex); }
};
