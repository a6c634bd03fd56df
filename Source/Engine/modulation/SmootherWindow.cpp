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

// Span ends are kept away from the denormal range (a converted denormal could be flushed), which
// only widens a span around zero.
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

// 2g / c with c the float 1 + g the step divides by: the real step is s + k (x - s).
double contractionOf (float g) noexcept
{
    const float c = 1.0f + g;
    return 2.0 * static_cast<double> (g) / static_cast<double> (c);
}
} // namespace

SmootherWindow::Span SmootherWindow::spanWithin (double bound) noexcept
{
    Span span { -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
    if (! floatBelow (-bound, span.lo) || ! floatAbove (bound, span.hi))
        return { -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
    return span;
}

double SmootherWindow::stateBound (float start, float inputBound, int steps) noexcept
{
    // Per step |s'| <= |R(s)| + E(s) with |R(s)| <= m = max (|s|, |x|) and E(s) <= u m + 3u * 2m
    // + flushed (see enclose): m grows at most by 1 + 7u and the flushed term. Taken as 1 + 16u.
    const double m = std::max (std::abs (static_cast<double> (start)), static_cast<double> (inputBound));
    const double n = std::max (steps, 0);
    return (m + n * flushed) * std::exp (n * std::log1p (16.0 * u)) * (1.0 + 0x1p-20);
}

bool SmootherWindow::enclose (Span& span, float x, float g) noexcept
{
    // F(s) = fl (s + fl (v + v)), v = fl (fl (fl (x - s) g) / c). In the reals R(s) = s + k (x - s),
    // increasing in s (k < 1). With each operation's relative error at most u (v + v is exact) and
    // the flushed remainder, |F(s) - R(s)| <= u |R(s)| + ((1 + u)^3 - 1)(1 + u) k |x - s| + flushed,
    // and both |R(s)| and |x - s| are largest at an end of the span. F need not be monotone, so
    // only these bounds are used, never F at the ends.
    const double k = contractionOf (g);
    if (! (k > 0.0 && k < 1.0))
        return false;

    const double xd = x, lo = span.lo, hi = span.hi;
    const double rLo = lo + k * (xd - lo);
    const double rHi = hi + k * (xd - hi);
    const double largestR = std::max (std::abs (rLo), std::abs (rHi));
    const double largestDifference = std::max (std::abs (xd - lo), std::abs (xd - hi));

    // The double arithmetic here rounds too: a margin far above its few units of 2^-53.
    const double error = (u * largestR + 3.01 * u * k * largestDifference + flushed) * (1.0 + 0x1p-30)
                       + 0x1p-48 * (std::abs (xd) + std::max (std::abs (lo), std::abs (hi)));

    Span next {};
    if (! floatBelow (rLo - error, next.lo) || ! floatAbove (rHi + error, next.hi))
        return false;
    span = next;
    return true;
}

int SmootherWindow::windowFor (float g, bool wide) noexcept
{
    // The span must come down from a few units to a few floats of a state that may be as small
    // as 2^-30 or so, then meet in one float. Measured over sines of 0.1 to 50 Hz (alone and with
    // square and sample-and-hold) at 44.1 and 88.2 kHz: the short window settles some 97 % of
    // runs, the wide one more than 99.9 %. After the meeting the chain is stepped one by one,
    // so a window longer than needed costs its full length. A multiple of 8, for the sines' lanes.
    const double shrink = 1.0 - contractionOf (g);
    if (! (shrink > 0.0 && shrink < 1.0))
        return 0;
    const double steps = wide ? std::ceil (44.0 / -std::log2 (shrink)) + 16.0 : std::ceil (30.0 / -std::log2 (shrink)) + 8.0;
    return static_cast<int> (std::ceil (std::min (steps, 4096.0) / 8.0) * 8.0);
}

bool SmootherWindow::settle (double bound, float g, const float* input, int n, float& state, int maxEnumerated) noexcept
{
    const double k = contractionOf (g);
    const double rho = 1.0 - k; // the real step is s -> rho s + k x
    if (! (k > 0.0 && k < 1.0) || ! (bound < 0x1p100) || n > 4096)
        return false;

    // First, while the span is wide, in closed form: with every state and input within m (the
    // bound grows by less than 1 % over 4096 steps), each step's rounding is at most e, so the
    // states after j steps lie within c_j +- (rho^j bound + e / k), c_j the real chain from 0.
    const double m = (bound + n * flushed) * 1.01;
    const double e = (u * m + 3.01 * u * k * 2.0 * m + flushed) * (1.0 + 0x1p-30);
    int closed = 0;
    if (bound * k > e)
        closed = std::min (n, static_cast<int> (std::ceil (std::log (bound * k / e) / -std::log (rho))));

    double c = 0.0;
    const double rho2 = rho * rho;
    int i = 0;
    for (; i + 1 < closed; i += 2) // two steps at a time: half the wait
        c = rho2 * c + (rho * k * input[i] + k * input[i + 1]);
    if (i < closed)
        c = rho * c + k * input[i++];

    // The double arithmetic above rounds too (a few units of 2^-53 of m per step): a wide margin.
    const double half = std::pow (rho, closed) * bound * (1.0 + 0x1p-40) + e / k + (closed + 4) * 0x1p-45 * m;
    double lo = c - half, hi = c + half;

    // Then step by step as an interval, until it holds few floats. From there every one of
    // them is stepped exactly, side by side to the end: the true state is one of them, so where
    // they all end as one float, that is it.
    for (; i < n; ++i)
    {
        if (hi - lo <= 0x1p-19 * std::max (std::abs (lo), std::abs (hi)))
        {
            Span narrow {};
            if (floatBelow (lo, narrow.lo) && floatAbove (hi, narrow.hi))
            {
                const int64_t first = orderOf (narrow.lo), spread = orderOf (narrow.hi) - first;
                if (spread < std::min (maxEnumerated, SmootherLanes::lanes))
                {
                    alignas (32) float states[SmootherLanes::lanes];
                    for (int j = 0; j < SmootherLanes::lanes; ++j)
                        states[j] = floatAt (first + std::min<int64_t> (j, spread));
                    if (SimdLevel::avx2())
                        SmootherLanes::stepSetAvx2 (states, input + i, n - i, g);
                    else
                        SmootherLanes::stepSet<BaselinePack> (states, input + i, n - i, g);

                    const uint32_t end = std::bit_cast<uint32_t> (states[0]);
                    uint32_t differs = 0;
                    for (const float s : states)
                        differs |= std::bit_cast<uint32_t> (s) ^ end;
                    if (differs != 0)
                        return false;
                    state = states[0];
                    return true;
                }
            }
        }

        const double xd = input[i];
        const double rLo = rho * lo + k * xd, rHi = rho * hi + k * xd;
        const double error = (u * std::max (std::abs (rLo), std::abs (rHi))
                              + 3.01 * u * k * std::max (std::abs (xd - lo), std::abs (xd - hi)) + flushed)
                                 * (1.0 + 0x1p-30)
                           + 0x1p-48 * (std::abs (xd) + std::max (std::abs (lo), std::abs (hi)));
        lo = rLo - error;
        hi = rHi + error;
        if (! (hi - lo < 0x1p100))
            return false;
    }
    return false;
}
