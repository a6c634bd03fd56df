#include "Engine/modulation/SmootherWindow.h"

#include "Engine/filter/OnePoleTpt.h"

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

int64_t SmootherWindow::orderOf (float f) noexcept
{
    const auto b = std::bit_cast<uint32_t> (f);
    return (b & 0x80000000u) != 0 ? -static_cast<int64_t> (b & 0x7fffffffu) - 1 : static_cast<int64_t> (b);
}

float SmootherWindow::floatAt (int64_t order) noexcept
{
    const auto b = order >= 0 ? static_cast<uint32_t> (order) : (static_cast<uint32_t> (-(order + 1)) | 0x80000000u);
    return std::bit_cast<float> (b);
}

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

void SmootherWindow::stepEach (Span& span, float x, float g) noexcept
{
    const int64_t first = orderOf (span.lo), last = orderOf (span.hi);
    int64_t lowest = std::numeric_limits<int64_t>::max(), highest = std::numeric_limits<int64_t>::min();
    for (int64_t o = first; o <= last; ++o)
    {
        const int64_t next = orderOf (onePoleTptNextState (x, floatAt (o), g));
        lowest = std::min (lowest, next);
        highest = std::max (highest, next);
    }
    span = { floatAt (lowest), floatAt (highest) };
}

int SmootherWindow::windowFor (float g) noexcept
{
    // The span starts a few units wide and must come down to a few floats of a state that may be
    // as small as 2^-36 or so, then meet in one float. Measured over sines of 0.1 to 50 Hz (alone
    // and with square and sample-and-hold) at 44.1 and 88.2 kHz, with K = 32: one float at the
    // end in more than 99.9 % of runs. A multiple of 8, for the sines' lanes.
    const double shrink = 1.0 - contractionOf (g);
    if (! (shrink > 0.0 && shrink < 1.0))
        return 0;
    const double steps = std::ceil (44.0 / -std::log2 (shrink)) + 16.0;
    return static_cast<int> (std::ceil (std::min (steps, 4096.0) / 8.0) * 8.0);
}

bool SmootherWindow::settle (double bound, float g, const float* input, int n, float& state, int maxEnumerated) noexcept
{
    Span span = spanWithin (bound);
    if (! std::isfinite (span.lo) || ! std::isfinite (span.hi))
        return false;

    for (int i = 0; i < n; ++i)
    {
        const int64_t spread = orderOf (span.hi) - orderOf (span.lo);
        if (spread == 0)
        {
            // One float: the true state, stepped on exactly.
            float s = span.lo;
            for (; i < n; ++i)
                s = onePoleTptNextState (input[i], s, g);
            state = s;
            return true;
        }
        if (spread < maxEnumerated)
            stepEach (span, input[i], g);
        else if (! std::isfinite (input[i]) || ! enclose (span, input[i], g))
            return false;
    }

    if (orderOf (span.hi) != orderOf (span.lo))
        return false;
    state = span.lo;
    return true;
}
