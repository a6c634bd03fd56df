/*
 * Measuring tools for checking engine output: a frequency from rising zero crossings, the
 * amplitude at one given frequency, a test sine generator, a Blackman-Harris windowed FFT power
 * spectrum, and a decibel conversion. The functions share no state and can be called in any order.
 */
#pragma once

#include <cmath>
#include <complex>
#include <vector>

// Small measuring tools for the engine tests.
namespace SignalAnalysis
{
// Mean frequency from rising zero crossings, interpolated to sub-sample precision.
inline double risingCrossingFrequency (const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between samples i-1 and i: with -0.25 then 0.75, the crossing
            // lies a quarter of the way, at t = i - 0.75.
            const double t = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    // count crossings span count-1 periods: three crossings 200 samples apart end to end at 44100
    // Hz give 2 * 44100 / 200 = 441 Hz. Fewer than two crossings give 0.
    return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
}

// Amplitude of the component at freq (Hz), by correlation over whole cycles.
inline double amplitudeAt (const std::vector<float>& x, double freq, double rate, size_t start = 0)
{
    const double period = rate / freq;
    // Only whole cycles are correlated, so other components cancel: at period 44.1 over 1000
    // samples, 22 cycles make n = 970.
    const size_t cycles = (size_t) ((double) (x.size() - start) / period);
    const size_t n = (size_t) std::floor ((double) cycles * period);
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 2.0 * M_PI * freq * (double) i / rate;
        re += x[start + i] * std::cos (w);
        im += x[start + i] * std::sin (w);
    }
    // A sine of amplitude A correlates to a magnitude of A*n/2, so 2/n scales the result back to
    // A.
    return 2.0 * std::sqrt (re * re + im * im) / (double) n;
}

inline std::vector<float> sine (double freq, double rate, size_t n, double amplitude)
{
    std::vector<float> s (n);
    for (size_t i = 0; i < n; ++i)
        s[i] = (float) (amplitude * std::sin (2.0 * M_PI * freq * (double) i / rate));
    return s;
}

// Magnitude spectrum (power, linear) of a Blackman-Harris windowed block; size a power of two.
inline std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double p = 2.0 * M_PI * (double) i / (double) n;
        const double w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        a[i] = x[i] * w;
    }
    // In-place bit-reversal permutation; j holds the bit-reversed index of i, so each pair is
    // swapped once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Radix-2 butterflies over spans of 2, 4 … n; wl is the span's root of unity.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> wl = std::polar (1.0, -2.0 * M_PI / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    // A real input's spectrum is mirrored, so only bins 0 to n/2 are kept.
    std::vector<double> p (n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i)
        p[i] = std::norm (a[i]);
    return p;
}

// This takes a power ratio, hence a factor of 10: a ratio of 100 gives 20 dB.
inline double toDb (double powerRatio) { return 10.0 * std::log10 (powerRatio); }
} // namespace SignalAnalysis
