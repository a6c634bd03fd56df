#pragma once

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
        const float* c = coefficients;
        float* s = state;

        const float y = s[16] + c[9] * first;

        for (int k = 16; k >= 10; --k)
            s[k] = s[k - 1] + c[k - 8] * first; // s[16] takes c[8] ... s[10] c[2]

        s[9] = s[8] + c[1] * first;
        s[8] = s[7] + c[1] * first + c[0] * second;

        for (int k = 7; k >= 1; --k)
            s[k] = s[k - 1] + c[9 - k] * first;

        s[0] = c[9] * first;
        return y;
    }

    float coefficients[10];
    float state[17] = {};
};
