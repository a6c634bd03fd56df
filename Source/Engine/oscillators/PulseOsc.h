#pragma once

#include "Engine/oscillators/BlepTables.h"
#include "Engine/voice/DelayRing.h"
#include "Engine/oscillators/ResidualInsertion.h"

// Pulse generator state: like SawOsc, plus whether the wave is in its high part.
struct PulseOsc
{
    DelayRing<float> naiveDelay;                      // naive wave, delayed 15 samples
    bool high = false;                                // the pulse is in its high part
    float residual[ResidualInsertion::taps] {};       // pending corrections
    static constexpr int residualSize = ResidualInsertion::taps; // slots in residual, a power of two
    const float* stepTable = blep;                    // blep, or blepd2 at the 2x rate
    int residualIndex = 0;                            // current slot of residual

    void mixInImpulseCenter (float* buffer, int index, float offset, float scale) const noexcept
    {
        ResidualInsertion::insertStep (buffer, index, stepTable, offset, scale);
    }

    float nextResidual() noexcept { return ResidualInsertion::next (residual, residualIndex); }
};
