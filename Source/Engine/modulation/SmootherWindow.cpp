#include "Engine/modulation/SmootherWindow.h"

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SmootherLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// Unit roundoff of float arithmetic, rounding to nearest.
constexpr double u = 0x1p-24;

// What flushing adds per step, beyond the relative roundings: each of the four operations may
// flush a result below 2^-126 (flush-to-zero), and state and input may be read as zero when
// denormal (denormals-are-zero); together less than 16 * 2^-126. Taken with room to spare.
constexpr double flushed = 0x1p-118;

// Interval ends are kept away from the denormal range (a converted denormal could be flushed),
// which only widens an interval around zero.
constexpr double smallest = 0x1p-100;
constexpr double largest = 0x1p126;

// A float at or below d, and one at or above: conversion rounds to within one float of d, so one
// further step outward is on the right side in any rounding mode.
bool floatBelow (double d, float& out) noexcept
{
    if (! (std::abs (d) < largest))
        return false;
    if (std::abs (d) < smallest)
        d = -smallest;
    out = SmootherWindow::floatAt (SmootherWindow::orderOf (static_cast<float> (d)) - 1);
    return true;
}

bool floatAbove (double d, float& out) noexcept
{
    if (! (std::abs (d) < largest))
        return false;
    if (std::abs (d) < smallest)
        d = smallest;
    out = SmootherWindow::floatAt (SmootherWindow::orderOf (static_cast<float> (d)) + 1);
    return true;
}

// x^n by squaring: a few multiplications, each within 2^-53.
double powerOf (double x, int n) noexcept
{
    double result = 1.0;
    for (; n > 0; n >>= 1, x *= x)
        if ((n & 1) != 0)
            result *= x;
    return result;
}

// 2g / c with c the float 1 + g the step divides by: the real step is s + k (x - s).
double contractionOf (float g) noexcept
{
    const float c = 1.0f + g;
    return 2.0 * static_cast<double> (g) / static_cast<double> (c);
}
} // namespace

double SmootherWindow::stateBound (float start, float inputBound, int steps) noexcept
{
    // Per step |s'| <= |R(s)| + E(s) with |R(s)| <= m = max (|s|, |x|) and E(s) <= u m + 3u * 2m
    // + flushed (see enclose): m grows at most by 1 + 7u and the flushed term. Taken as 1 + 16u.
    const double m = std::max (std::abs (static_cast<double> (start)), static_cast<double> (inputBound));
    const double n = std::max (steps, 0);
    return (m + n * flushed) * std::exp (n * std::log1p (16.0 * u)) * (1.0 + 0x1p-20);
}

SmootherWindow::Interval SmootherWindow::enclose (Interval states, float x, float g) noexcept
{
    // F(s) = fl (s + fl (v + v)), v = fl (fl (fl (x - s) g) / c). In the reals R(s) = s + k (x - s),
    // increasing in s (k < 1). With each operation's relative error at most u (v + v is exact) and
    // the flushed remainder, |F(s) - R(s)| <= u |R(s)| + ((1 + u)^3 - 1)(1 + u) k |x - s| + flushed,
    // and both |R(s)| and |x - s| are largest at an end of the interval. F need not be monotone,
    // so only these bounds are used, never F at the ends.
    const double k = contractionOf (g);
    if (! (k > 0.0 && k < 1.0))
        return { 0.0, std::numeric_limits<double>::infinity() };

    const double xd = x, lo = states.lo, hi = states.hi;
    const double rLo = (1.0 - k) * lo + k * xd, rHi = (1.0 - k) * hi + k * xd;

    // The double arithmetic here rounds too: a margin far above its few units of 2^-53.
    const double error = (u * std::max (std::abs (rLo), std::abs (rHi))
                          + 3.01 * u * k * std::max (std::abs (xd - lo), std::abs (xd - hi)) + flushed)
                             * (1.0 + 0x1p-30)
                       + 0x1p-48 * (std::abs (xd) + std::max (std::abs (lo), std::abs (hi)));
    return { rLo - error, rHi + error };
}

SmootherWindow::Interval SmootherWindow::fromBound (double bound, float g, const float* input, int n) noexcept
{
    // With every state and input within m (the bound grows by less than 1 % over 4096 steps),
    // each step's rounding is at most e (enclose), so the states after j steps lie within
    // c_j +- (rho^j bound + e / k), c_j the real chain from 0.
    const double k = contractionOf (g);
    const double rho = 1.0 - k;
    if (! (k > 0.0 && k < 1.0) || ! (bound < 0x1p100) || n > 4096)
        return { 0.0, std::numeric_limits<double>::infinity() };

    const double m = (bound + n * flushed) * 1.01;
    const double e = (u * m + 3.01 * u * k * 2.0 * m + flushed) * (1.0 + 0x1p-30);
    double c = 0.0;
    const double rho2 = rho * rho;
    int i = 0;
    for (; i + 1 < n; i += 2) // two steps at a time: half the wait
        c = rho2 * c + (rho * k * input[i] + k * input[i + 1]);
    if (i < n)
        c = rho * c + k * input[i];

    // The double arithmetic above rounds too (a few units of 2^-53 of m per step): a wide margin.
    const double half = powerOf (rho, n) * bound * (1.0 + 0x1p-40) + e / k + (n + 4) * 0x1p-45 * m;
    return { c - half, c + half };
}

bool SmootherWindow::floatsWithin (Interval states, int maxCount, float* lanes) noexcept
{
    float lo = 0.0f, hi = 0.0f;
    if (! floatBelow (states.lo, lo) || ! floatAbove (states.hi, hi))
        return false;
    const int64_t first = orderOf (lo), spread = orderOf (hi) - first;
    if (! (spread < std::min (maxCount, SmootherLanes::lanes)))
        return false;
    for (int j = 0; j < SmootherLanes::lanes; ++j)
        lanes[j] = floatAt (first + std::min<int64_t> (j, spread));
    return true;
}

int SmootherWindow::windowFor (float g, bool wide) noexcept
{
    // The interval must come down from a few units to a few floats of a state that may be as
    // small as 2^-30 or so, then these must meet in one float. Measured over sines of 0.1 to 50 Hz
    // (alone and with square and sample-and-hold) at 44.1 and 88.2 kHz: the short window settles
    // 97 to 99.5 % of runs, the wide one more than 99.9 %. The floats are stepped to the end
    // however early they meet, so a window longer than needed costs its full length. A multiple
    // of 8, for the sines' lanes.
    const double shrink = 1.0 - contractionOf (g);
    if (! (shrink > 0.0 && shrink < 1.0))
        return 0;
    const double steps = wide ? std::ceil (44.0 / -std::log2 (shrink)) + 16.0 : std::ceil (30.0 / -std::log2 (shrink)) + 8.0;
    return static_cast<int> (std::ceil (std::min (steps, 4096.0) / 8.0) * 8.0);
}

int SmootherWindow::closedStepsFor (float g) noexcept
{
    const double k = contractionOf (g);
    if (! (k > 0.0 && k < 1.0))
        return 0;
    const double share = k / (u * (1.0 + 3.01 * k * 2.0));
    return share > 1.0 ? static_cast<int> (std::ceil (std::log (share) / -std::log (1.0 - k))) : 0;
}

bool SmootherWindow::settle (double bound, float g, const float* input, int n, float& state, int maxEnumerated,
                             int closedSteps) noexcept
{
    const double k = contractionOf (g);
    if (! (k > 0.0 && k < 1.0) || ! (bound < 0x1p100) || n > 4096)
        return false;

    // First, while the interval is wide, in closed form.
    const int closed = std::min (n, closedSteps >= 0 ? closedSteps : closedStepsFor (g));
    Interval states = fromBound (bound, g, input, closed);

    // Then step by step, until it holds few floats. From there every one of them is stepped
    // exactly, side by side to the end: the true state is one of them, so where they all end as
    // one float, that is it.
    for (int i = closed; i < n; ++i)
    {
        if (! (states.hi - states.lo < 0x1p100))
            return false;

        alignas (32) float lanes[SmootherLanes::lanes];
        if (states.hi - states.lo <= 0x1p-19 * std::max (std::abs (states.lo), std::abs (states.hi))
            && floatsWithin (states, maxEnumerated, lanes))
        {
            if (SimdLevel::avx2())
                SmootherLanes::stepSetAvx2 (lanes, input + i, n - i, g);
            else
                SmootherLanes::stepSet<BaselinePack> (lanes, input + i, n - i, g);

            const uint32_t end = std::bit_cast<uint32_t> (lanes[0]);
            uint32_t differs = 0;
            for (const float s : lanes)
                differs |= std::bit_cast<uint32_t> (s) ^ end;
            if (differs != 0)
                return false;
            state = lanes[0];
            return true;
        }
        states = enclose (states, input[i], g);
    }
    return false;
}
