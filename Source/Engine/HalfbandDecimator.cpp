/*
 * Holds the shared half-band coefficient table and builds each decimator's per-state taps from it.
 */
#include "Engine/HalfbandDecimator.h"

#include <algorithm>
#include <iterator>

const float halfbandCoefficients[10] = {
    0.5f,          0.31435624f,    -0.094751589f,  0.046314213f,   -0.02408817f,
    0.012025041f, -0.0054317084f,  0.0020742626f, -0.00057268824f, 0.000051894494f
};

HalfbandDecimator::HalfbandDecimator() noexcept
{
    std::copy (std::begin (halfbandCoefficients), std::end (halfbandCoefficients), coefficients);
    for (int k = 0; k < 8; ++k)
    {
        // Mirrors c[8]..c[1] on both sides, so taps is symmetric: taps[0] and taps[15] both hold
        // c[8].
        taps[k] = coefficients[8 - k];      // states 1 .. 8
        taps[15 - k] = coefficients[8 - k]; // states 16 .. 9
    }
}
