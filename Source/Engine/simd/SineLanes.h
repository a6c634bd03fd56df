#pragma once

// The C library's sinf (glibc 2.36, its build for processors with FMA), operation for operation,
// on a pack of lanes (see LanePacks.h): in double, x reduced by the nearest multiple n of pi/2,
// then the sine polynomial (n even) or the cosine polynomial (n odd), negated where n & 2. MulAdd
// gives a * b + c rounded once, as that build's fused multiply-adds do.
//
// Keeps a copy of the input in `in` and returns a bit mask of the lanes it does not reproduce
// (120 or more in magnitude, not finite): the caller takes those from EngineMath::sin. Include
// only from a file that defines its pack in an unnamed namespace (as TrigLanes.h).
template <typename P, typename MulAdd> struct SineLanes
{
    using F = typename P::F;
    using I = typename P::I;
    using W = typename P::W;

    static W c (double k) noexcept { return P::set1 (k); }
    static W mulAdd (W a, W b, W c) noexcept { return MulAdd::apply (a, b, c); }

    // Always inlined, so that a caller built for fused multiply-adds gets MulAdd inlined too.
    __attribute__ ((always_inline)) static inline int sin (float* v, float* in) noexcept
    {
        const F y = P::loadu (v);
        P::store (in, y);
        // The library's branches go by the top 12 bits of the argument (sign masked off).
        const auto top = P::andInt (P::shiftRight (P::bits (y), 20), 0x7ff);
        const int fallback = P::moveMask (P::greater (top, 0x42e)); // |y| >= 120, infinity, NaN
        const auto tiny = P::below (top, 0x398);                    // |y| < 2^-12: sin y is y

        // n = round (y * 2 / pi) by the library's fixed-point trick; x = y - n * pi / 2.
        const W yd = P::widen (y);
        const auto n =
            P::shiftRight (P::addInt (P::truncate (P::mul (yd, c (0x1.45f306dc9c883p+23))), 0x800000), 24);
        const W x = mulAdd (P::widenInt (n), c (-0x1.921fb54442d18p+0), yd);
        P::storeu (v, P::select (tiny, y, ofReduced (x, n)));
        return fallback;
    }

    // sin (x + n * pi / 2) from the remainder x. One lane works out only the polynomial it needs.
    __attribute__ ((always_inline)) static inline F ofReduced (W x, I n) noexcept
    {
        if constexpr (P::width == 1)
        {
            const F value = (n & 1) != 0 ? cosine (x) : sine (x);
            return (n & 2) != 0 ? -value : value;
        }
        else
        {
            // Rounding is symmetric: negating the float equals the library's negated sign and coefficients.
            const F negate = P::select (P::equals (P::andInt (n, 2), 2), P::set1 (-0.0f), P::set1 (0.0f));
            return P::bitXor (P::select (P::equals (P::andInt (n, 1), 1), cosine (x), sine (x)), negate);
        }
    }

    __attribute__ ((always_inline)) static inline F sine (W x) noexcept
    {
        const W x2 = P::mul (x, x);
        const W x3 = P::mul (x2, x);
        const W x7 = P::mul (x3, x2);
        const W sinTail = mulAdd (x2, c (-0x1.994eb3774cf24p-13), c (0x1.1107605230bc4p-7));
        const W sinHead = mulAdd (x3, c (-0x1.555545995a603p-3), x);
        return P::narrow (mulAdd (x7, sinTail, sinHead));
    }

    __attribute__ ((always_inline)) static inline F cosine (W x) noexcept
    {
        const W x2 = P::mul (x, x);
        const W x4 = P::mul (x2, x2);
        const W x6 = P::mul (x2, x4);
        const W cosHead =
            mulAdd (x4, c (0x1.55553e1068f19p-5), mulAdd (x2, c (-0x1.ffffffd0c621cp-2), c (1.0)));
        const W cosTail = mulAdd (x2, c (0x1.99343027bf8c3p-16), c (-0x1.6c087e89a359dp-10));
        return P::narrow (mulAdd (x6, cosTail, cosHead));
    }
};
