#include "Engine/simd/EngineMath.h"

#include "Engine/simd/ExpLanes.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/simd/SineLanes.h"
#include "Engine/simd/TrigLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// a * b + c rounded once, by the instruction: only in functions built for FMA.
struct FusedMulAdd
{
    static double apply (double a, double b, double c) noexcept { return std::fma (a, b, c); }
};

// The same in plain double operations, for processors without FMA (the C library's fma is some
// hundred times slower there): Boldo and Melquiond's emulation. The product and the sum are split
// exactly into pairs, their low parts added with rounding to odd, and the whole rounded once to
// nearest. Exact while nothing overflows and no product's low part falls below the normal range,
// as for every argument the kernels keep (each float checked against the instruction).
struct EmulatedMulAdd
{
    // x + y - s exactly, s = x + y rounded.
    static double sumError (double x, double y, double s) noexcept
    {
        const double z = s - x;
        return (x - (s - z)) + (y - z);
    }
    // a * b - p exactly, p = a * b rounded, by halves of 26 bits.
    static double productError (double a, double b, double p) noexcept
    {
        constexpr double splitter = 0x1p27 + 1.0;
        const double ta = splitter * a, tb = splitter * b;
        const double ah = ta - (ta - a), bh = tb - (tb - b);
        const double al = a - ah, bl = b - bh;
        return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    }
    // x + y rounded to odd: where inexact, the neighbour whose last bit is 1.
    static double sumToOdd (double x, double y) noexcept
    {
        const double s = x + y;
        const double e = sumError (x, y, s);
        const auto bits = std::bit_cast<uint64_t> (s);
        if (e == 0.0 || (bits & 1) != 0)
            return s;
        return std::bit_cast<double> ((s > 0.0) == (e > 0.0) ? bits + 1 : bits - 1);
    }
    static double apply (double a, double b, double c) noexcept
    {
        const double ph = a * b;
        const double sh = ph + c;
        return sh + sumToOdd (productError (a, b, ph), sumError (ph, c, sh));
    }
};

using Trig = TrigLanes<ScalarPack>;

uint32_t bitsOf (float x) noexcept
{
    return std::bit_cast<uint32_t> (x);
}

// Top 12 bits of |x|: the library's branches go by them.
int topOf (float x) noexcept
{
    return static_cast<int> ((bitsOf (x) >> 20) & 0x7ff);
}

//==============================================================================
template <typename MulAdd>
[[gnu::always_inline]] inline float expOf (float x) noexcept
{
    if (topOf (x) >= ExpKernel::specialTop) [[unlikely]]
    {
        if (bitsOf (x) == bitsOf (-std::numeric_limits<float>::infinity()))
            return 0.0f;
        if (topOf (x) >= 0x7f8)
            return x + x; // infinity, NaN
        if (x > 0x1.62e42ep6f) // beyond the largest float
            return std::numeric_limits<float>::infinity();
        if (x < -0x1.9fe368p6f) // below half the least subnormal
            return 0.0f;
    }
    return ExpLanes<ScalarPack, MulAdd>::exp (x);
}


//==============================================================================
// |x| reduced by the nearest multiple n of pi/2 for |x| >= 120 (finite), as the library does it:
// with the bits of 4/pi around x's exponent in integers. Returns the remainder in double.
double reduceLarge (uint32_t xi, int& n) noexcept
{
    static constexpr uint32_t invPio4[24] = {
        0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
        0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
        0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
    };
    const uint32_t* arr = &invPio4[(xi >> 26) & 15];
    const uint32_t shift = (xi >> 23) & 7;
    xi = ((xi & 0xffffff) | 0x800000) << shift;

    uint64_t res0 = xi * arr[0];
    const uint64_t res1 = static_cast<uint64_t> (xi) * arr[4];
    const uint64_t res2 = static_cast<uint64_t> (xi) * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;

    const uint64_t quadrant = (res0 + (1ull << 61)) >> 62;
    res0 -= quadrant << 62;
    n = static_cast<int> (quadrant);
    return static_cast<double> (static_cast<int64_t> (res0)) * 0x1.921fb54442d18p-62;
}

//==============================================================================
template <typename MulAdd>
[[gnu::always_inline]] inline float sinOf (float y) noexcept
{
    using Sine = SineLanes<ScalarPack, MulAdd>;
    if (topOf (y) < 0x42f) // |y| < 120
    {
        float v = y, in;
        Sine::sin (&v, &in);
        return v;
    }
    if (topOf (y) >= 0x7f8)
        return (y - y) / (y - y); // infinity, NaN
    int n = 0;
    const double x = reduceLarge (bitsOf (y), n);
    const float s = Sine::ofReduced (x, n);
    return y < 0.0f ? -s : s;
}


//==============================================================================
// tan where the lanes leave it: tiny, huge or not finite arguments, and the kernel's branches
// for a remainder within 2^-13 of 0 or of pi/4.
[[gnu::noinline]] float tanOther (float x) noexcept
{
    const uint32_t ix = bitsOf (x) & 0x7fffffff;
    if (ix < 0x39000000)
        return x;
    if (ix >= 0x7f800000)
        return x - x;

    int fallback = 0;
    Trig::TanPack pack;
    if (ix < 0x42f00000)
        pack = Trig::tanReduce<Trig::TanArguments::any> (&x, fallback);
    else
    {
        int n = 0;
        double d = reduceLarge (bitsOf (x), n);
        d = x < 0.0f ? -d : d;
        const auto y0 = static_cast<float> (d);
        const auto y1 = static_cast<float> (d - static_cast<double> (y0));
        pack = Trig::tanStart (x, true, y0, y1, (n & 1) != 0, fallback);
    }
    if (fallback == 0)
        return Trig::tanKernel (pack);

    const int iy = pack.iyNeg ? -1 : 1;
    if (pack.big) // within 2^-13 of pi/4
    {
        const int sign = std::signbit (pack.sign) ? -1 : 1;
        return static_cast<float> (sign * iy) * (1.0f - static_cast<float> (2 * iy) * pack.x);
    }
    // A remainder within 2^-13 of 0 (never 0: no float is a multiple of pi/2).
    return iy == 1 ? pack.x : -1.0f / pack.x;
}

[[gnu::noinline]] float atanOther (float x) noexcept
{
    const uint32_t ix = bitsOf (x) & 0x7fffffff;
    if (ix > 0x7f800000)
        return x + x; // NaN
    if (ix >= 0x4c000000) // |x| >= 2^25
        return x > 0.0f ? 1.5707962513e+00f + 7.5497894159e-08f : -1.5707962513e+00f - 7.5497894159e-08f;
    return x; // |x| < 2^-29
}
} // namespace

__attribute__ ((target ("fma"))) float EngineMath::expFused (float x) noexcept
{
    return expOf<FusedMulAdd> (x);
}

float EngineMath::expEmulated (float x) noexcept
{
    return expOf<EmulatedMulAdd> (x);
}

__attribute__ ((target ("fma"))) float EngineMath::sinFused (float y) noexcept
{
    return sinOf<FusedMulAdd> (y);
}

float EngineMath::sinEmulated (float y) noexcept
{
    return sinOf<EmulatedMulAdd> (y);
}

float EngineMath::tan (float x) noexcept
{
    const uint32_t ix = bitsOf (x) & 0x7fffffff;
    if (ix >= 0x39000000 && ix < 0x42f00000)
    {
        int fallback = 0;
        const auto pack = Trig::tanReduce<Trig::TanArguments::any> (&x, fallback);
        if (fallback == 0)
            return Trig::tanKernel (pack);
    }
    return tanOther (x);
}

float EngineMath::atan (float x) noexcept
{
    const uint32_t ix = bitsOf (x) & 0x7fffffff;
    if (ix >= 0x31000000 && ix < 0x4c000000)
    {
        Trig::AtanPack pack;
        Trig::atanReduce (&x, pack);
        return Trig::atanKernel (pack);
    }
    return atanOther (x);
}
