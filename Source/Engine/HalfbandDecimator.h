#pragma once

#include <algorithm>

// Half-band coefficients of the 2x decimator, centre tap first; taps at even distances from the
// centre are zero and not stored.
extern const float halfbandCoefficients[10];

// 35-tap half-band low-pass in transposed form that turns two internal samples into one output
// sample. Group delay: 9 output samples.
class HalfbandDecimator
{
public:
    HalfbandDecimator() noexcept;

    float decimate (float first, float second) noexcept
    {
        float* s = state;
        const float y = s[16] + coefficients[9] * first;

        // Every state moves up one place, taking its tap's share of the first sample: read
        // whole first, so the loop runs in vectors.
        float before[16];
        std::copy (s, s + 16, before);
        for (int k = 0; k < 16; ++k)
            s[k + 1] = before[k] + taps[k] * first;
        s[8] = s[8] + coefficients[0] * second; // the centre tap, the only one the second reaches
        s[0] = coefficients[9] * first;
        return y;
    }

    float coefficients[10];
    float state[17] = {};

private:
    // The first sample's tap of state k + 1: c[8] .. c[1] on the way in, c[1] .. c[8] on the way out.
    float taps[16];
};
