#pragma once

// The C library's expf (glibc 2.36, its build for processors with FMA), operation for operation,
// on a pack of lanes (see LanePacks.h): x * 32 / ln 2 = k + r in double, exp(x) = 2^(k/32) *
// 2^(r/32), the first factor from a table of 32 and k's upper bits, the second a cubic in r.
// MulAdd gives a * b + c rounded once, as that build's fused multiply-adds do. The lanes hold
// for |x| < 88; the caller takes the others (huge, not finite) from EngineMath::exp. Include only
// from a file that defines its pack in an unnamed namespace (as TrigLanes.h).
#include <cstdint>

namespace ExpKernel
{
// 2^(i/32) for i = 0..31, less i / 32 in the exponent field, so that k << 47 added makes 2^(k/32).
inline constexpr uint64_t table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
inline constexpr double invLn2N = 0x1.71547652b82fep+0 * 32;
// Added to x * 32 / ln 2, leaves k in the low bits (rounded to nearest, ties to even).
inline constexpr double shift = 0x1.8p+52;
inline constexpr double c0 = 0x1.c6af84b912394p-5 / 32 / 32 / 32;
inline constexpr double c1 = 0x1.ebfce50fac4f3p-3 / 32 / 32;
inline constexpr double c2 = 0x1.62e42ff0c52d6p-1 / 32;
// Top 12 bits of the magnitude from which the lanes stop: 88.
inline constexpr int specialTop = 0x42b;
} // namespace ExpKernel

// P::twoToThe (shifted) gives 2^(k/32) from k + shift, as above.
template <typename P, typename MulAdd>
struct ExpLanes
{
    using F = typename P::F;
    using W = typename P::W;

    static W c (double k) noexcept { return P::set1 (k); }

    __attribute__ ((always_inline)) static inline F exp (F x) noexcept
    {
        const W xd = P::widen (x);
        const W shifted = MulAdd::apply (c (ExpKernel::invLn2N), xd, c (ExpKernel::shift));
        const W kd = P::sub (shifted, c (ExpKernel::shift));
        const W r = MulAdd::apply (c (ExpKernel::invLn2N), xd, P::neg (kd));
        const W s = P::twoToThe (shifted);

        const W p = MulAdd::apply (r, c (ExpKernel::c0), c (ExpKernel::c1));
        const W r2 = P::mul (r, r);
        W y = MulAdd::apply (r, c (ExpKernel::c2), c (1.0));
        y = MulAdd::apply (p, r2, y);
        return P::narrow (P::mul (y, s));
    }
};
