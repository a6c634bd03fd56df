#pragma once

// The C library's tanf and atanf (glibc 2.36), operation for operation, on a pack of lanes (see
// LanePacks.h). Each returns a bit mask of the lanes it leaves out (tiny, huge or not finite
// arguments), for the caller to take from EngineMath one value at a time: tan and atan keep a copy
// of the input in `in` for that; their parts read the input in the first and write the result in
// the second, so a caller can take those lanes' values in between. Include only
// from a file that defines its pack in an unnamed namespace: the files are compiled for
// different processors, and a shared instantiation would mix their code.
#include "Engine/simd/EngineMath.h"

#include <cstdint>

template <typename P>
struct TrigLanes
{
    using F = typename P::F;
    using M = typename P::M;

    // Shorthands for the polynomials.
    static F c (float k) noexcept { return P::set1 (k); }
    static F add (F a, F b) noexcept { return P::add (a, b); }
    static F mul (F a, F b) noexcept { return P::mul (a, b); }
    static F sub (F a, F b) noexcept { return P::sub (a, b); }
    static F maskBits (F a) noexcept { return P::floats (P::andInt (P::bits (a), static_cast<int> (0xfffff000))); }

    // tan's state between its two parts: for one pack, and stored for up to 32 lanes (a batch runs
    // each part over all its packs in turn, so that the packs' long chains overlap).
    struct TanPack
    {
        F x, y;
        F iy;   // 1, or -1 (odd quadrant)
        F sign; // the kernel input's sign bit
        M big;  // |x| >= 0.6744
        M iyNeg;
    };
    struct TanSplit
    {
        alignas (32) float x[32];
        alignas (32) float y[32];
        alignas (32) float iy[32];    // 1, or -1 (odd quadrant)
        alignas (32) float sign[32];  // the kernel input's sign bit
        alignas (32) float big[32];   // mask: |x| >= 0.6744
        alignas (32) float iyNeg[32]; // mask: iy is -1
    };

    // What all lanes from v hold, for a shorter reduction where the filters' warps allow it.
    enum class TanArguments
    {
        any,
        warp,       // 2^-13 <= x <= pi/2 (rounded up to float): pi/2 taken off once or not at all
        firstOctant // 2^-13 <= x <= pi/4: nothing taken off (2x mode's warps, most 1x ones)
    };
    static TanArguments tanArguments (const float* v) noexcept
    {
        const auto ix = P::bits (P::loadu (v));
        if (P::moveMask (P::either (P::below (ix, 0x39000000), P::greater (ix, 0x3fc90fdb))) != 0)
            return TanArguments::any;
        return P::moveMask (P::greater (ix, 0x3f490fda)) == 0 ? TanArguments::firstOctant : TanArguments::warp;
    }

    // tanf: |x| <= pi/4 directly, otherwise reduced by the nearest multiple of pi/2 in double.
    static int tan (float* v, float* in) noexcept
    {
        P::store (in, P::loadu (v));
        int fallback = 0;
        P::storeu (v, tanKernel (tanReduce (v, fallback)));
        return fallback;
    }

    // tan's first part, the lanes v[0..) into split at lane i.
    static int tanReduce (const float* v, TanSplit& split, int i) noexcept
    {
        int fallback = 0;
        const TanPack pack = tanReduce (v, fallback);
        P::store (split.x + i, pack.x);
        P::store (split.y + i, pack.y);
        P::store (split.iy + i, pack.iy);
        P::store (split.sign + i, pack.sign);
        P::store (split.big + i, P::floats (pack.big));
        P::store (split.iyNeg + i, P::floats (pack.iyNeg));
        return fallback;
    }

    // The same for one pack; the lanes to recompute into fallback.
    static TanPack tanReduce (const float* v, int& fallback) noexcept
    {
        switch (tanArguments (v))
        {
            case TanArguments::firstOctant:
                return tanReduce<TanArguments::firstOctant> (v, fallback);
            case TanArguments::warp:
                return tanReduce<TanArguments::warp> (v, fallback);
            case TanArguments::any:
                break;
        }
        return tanReduce<TanArguments::any> (v, fallback);
    }

    // The same, for lanes that hold `arguments`.
    template <TanArguments arguments>
    static TanPack tanReduce (const float* v, int& fallback) noexcept
    {
        const F x0 = P::loadu (v);
        const auto ix0 = P::andInt (P::bits (x0), 0x7fffffff);
        const M reduce = P::greater (ix0, 0x3f490fda);

        // Argument reduction for the lanes beyond pi/4: y0 + y1, quadrant n.
        F y0r = x0, y1r = c (0.0f);
        M iyNeg = reduce; // iy = -1
        if constexpr (arguments == TanArguments::warp)
            halfPiOff (x0, y0r, y1r); // n is 1: x - 1 * pi/2 is x - pi/2
        else if constexpr (arguments == TanArguments::any)
        {
            // Tiny, large (beyond the fast reduction's range) or not finite: EngineMath's.
            fallback |= P::moveMask (P::either (P::below (ix0, 0x39000000), P::greater (ix0, 0x42f00000 - 1)));
            const auto dx = P::widen (x0);
            const auto n = P::shiftRight (P::addInt (P::truncate (P::mul (dx, P::set1 (0x1.45F306DC9C883p+23))), 0x800000), 24);
            const auto d = P::sub (dx, P::mul (P::widenInt (n), P::set1 (0x1.921FB54442D18p0)));
            y0r = P::narrow (d);
            y1r = P::narrow (P::sub (d, P::widen (y0r)));
            iyNeg = P::both (reduce, P::equals (P::andInt (n, 1), 1));
        }
        return tanStart (x0, reduce, y0r, y1r, iyNeg, fallback);
    }

    // The kernel's first steps on x0, or on y0r + y1r where reduce (iyNeg: an odd multiple of
    // pi/2 taken off). The lanes the kernel's tiny branches take go into fallback.
    [[gnu::always_inline]] static TanPack tanStart (F x0, M reduce, F y0r, F y1r, M iyNeg, int& fallback) noexcept
    {
        F x = P::select (reduce, y0r, x0);
        F y = P::select (reduce, y1r, c (0.0f));
        const F iyF = P::select (iyNeg, c (-1.0f), c (1.0f));

        // Kernel.
        const auto hx = P::bits (x);
        const auto ix = P::andInt (hx, 0x7fffffff);
        fallback |= P::moveMask (P::both (reduce, P::below (ix, 0x39000000)));
        const M big = P::greater (ix, 0x3f2ca140 - 1);
        const M negative = P::negative (hx);

        {
            const F signBit = P::select (P::both (big, negative), c (-0.0f), c (0.0f));
            const F xa = P::bitXor (x, signBit);
            const F ya = P::bitXor (y, signBit);
            const F z = sub (c (7.8539812565e-01f), xa);
            const F w = sub (c (3.7748947079e-08f), ya);
            const F xb = add (z, w);
            x = P::select (big, xb, x);
            y = P::select (big, c (0.0f), y);
            const F absXb = P::floats (P::andInt (P::bits (xb), 0x7fffffff));
            fallback |= P::moveMask (P::both (big, P::less (absXb, c (0x1p-13f))));
        }

        return { x, y, iyF, P::floats (P::andInt (hx, static_cast<int> (0x80000000))), big, iyNeg };
    }

    // x + y = v - pi/2 as the library forms it in double, for v in (pi/4, pi/2 (rounded up)], in
    // floats: pi/2 is 0x1.921fb6p0 + hLow + hRest exactly, v less the first is exact (v within a
    // factor of two of it), and for every such v (each one checked) the steps below round as the
    // double difference and its remainder do. Shorter, on the chain's first steps.
    static void halfPiOff (F v, F& x, F& y) noexcept
    {
        constexpr float hLow = -0x1.777a5cp-25f, hRest = -0x1p-49f;
        const F t = sub (v, c (0x1.921fb6p0f));
        x = sub (t, c (hLow));
        y = sub (sub (sub (t, x), c (hLow)), c (hRest));
    }

    // Whether all lanes from v lie in [0.9, pi/2 (rounded up to float)]: pi/2 taken off leaves less
    // than 0.6744, so tan is -1 / tan of the remainder (the filters' warps near an open cutoff).
    static bool tanNearHalfPi (const float* v) noexcept
    {
        const auto ix = P::bits (P::loadu (v));
        return P::moveMask (P::either (P::below (ix, 0x3f666666), P::greater (ix, 0x3fc90fdb))) == 0;
    }

    // Whether all lanes from v lie in [1.5534, pi/2 (rounded up)], as with an open cutoff: pi/2
    // taken off leaves |x| <= 0.0174, so x^4 <= 9.2e-8, and every Horner step of the kernel's two
    // polynomials adds less than half a unit in the last place of its coefficient (the tightest
    // step allows x^4 < 1.02e-7): both give their last coefficient exactly.
    static bool tanOpen (const float* v) noexcept
    {
        const auto ix = P::bits (P::loadu (v));
        return P::moveMask (P::either (P::below (ix, 0x3fc6d5d0), P::greater (ix, 0x3fc90fdb))) == 0;
    }

    // tan of lanes that pass tanNearHalfPi (with open, tanOpen), `packs` packs in step so that their
    // chains overlap, as tanReduce and tanKernel take them: v the inputs, then the results. Returns
    // the lanes to recompute (within 2^-13 of pi/2) at bit P::width * pack + lane.
    template <int packs, bool open = false>
    static int tanNearHalfPi (F (&v)[packs]) noexcept
    {
        F x[packs], y[packs], r[packs];
        int fallback = 0;
        for (int j = 0; j < packs; ++j)
        {
            halfPiOff (v[j], x[j], y[j]);
            fallback |= P::moveMask (P::below (P::andInt (P::bits (x[j]), 0x7fffffff), 0x39000000)) << (P::width * j);
        }
        tanRemainder<packs, open> (x, y, r);
        for (int j = 0; j < packs; ++j)
        {
            const F w = add (x[j], r[j]);
            v[j] = tanNegativeInverse (x[j], r[j], w, P::div (c (-1.0f), w));
        }
        return fallback;
    }

    // The kernel's r, tan (x + y) - x less its last addition, for packs in step; with open (lanes
    // that pass tanOpen) the polynomials are their last coefficients.
    template <int packs, bool open = false>
    static void tanRemainder (const F (&x)[packs], const F (&y)[packs], F (&r)[packs]) noexcept
    {
        // Horner's steps from the highest coefficient, both polynomials in w = x^4.
        static constexpr float rc[] = { -1.8558637748e-05f, 7.8179444245e-05f, 5.8804126456e-04f,
                                        3.5920790397e-03f,  2.1869488060e-02f, 1.3333334029e-01f };
        static constexpr float vc[] = { 2.5907305826e-05f, 7.1407252108e-05f, 2.4646313977e-04f,
                                        1.4562094584e-03f, 8.8632395491e-03f, 5.3968254477e-02f };
        F z[packs], w[packs], vv[packs];
        for (int j = 0; j < packs; ++j)
        {
            z[j] = mul (x[j], x[j]);
            w[j] = mul (z[j], z[j]);
            r[j] = mul (w[j], c (rc[0]));
            vv[j] = mul (w[j], c (vc[0]));
        }
        for (int k = 1; k < 6 && ! open; ++k)
            for (int j = 0; j < packs; ++j)
            {
                r[j] = add (c (rc[k]), r[j]);
                vv[j] = add (c (vc[k]), vv[j]);
                if (k < 5)
                {
                    r[j] = mul (w[j], r[j]);
                    vv[j] = mul (w[j], vv[j]);
                }
            }
        if constexpr (open)
            for (int j = 0; j < packs; ++j)
            {
                r[j] = c (rc[5]);
                vv[j] = c (vc[5]);
            }
        for (int j = 0; j < packs; ++j)
        {
            const F s = mul (z[j], x[j]);
            r[j] = add (y[j], mul (z[j], add (mul (s, add (r[j], mul (z[j], vv[j]))), y[j])));
            r[j] = add (r[j], mul (c (3.3333334327e-01f), s));
        }
    }

    // iy = -1 below 0.6744: -1 / (x + r) with the split division, q the plain quotient -1 / w.
    static F tanNegativeInverse (F x, F r, F w, F q) noexcept
    {
        const F zm = maskBits (w);
        const F vm = sub (r, sub (zm, x));
        const F t = maskBits (q);
        const F sm = add (c (1.0f), mul (t, zm));
        return add (t, mul (q, add (sm, mul (t, vm))));
    }

    // tan's second part: the polynomial and the result, from split at lane i into v[0..).
    static void tanKernel (float* v, const TanSplit& split, int i) noexcept
    {
        P::storeu (v, tanKernel ({ P::load (split.x + i), P::load (split.y + i), P::load (split.iy + i),
                                   P::load (split.sign + i), P::bits (P::load (split.big + i)),
                                   P::bits (P::load (split.iyNeg + i)) }));
    }

    static F tanKernel (const TanPack& pack) noexcept
    {
        const F x = pack.x;
        const F y = pack.y;
        const F iyF = pack.iy;
        const M big = pack.big;
        const M iyNeg = pack.iyNeg;

        F remainder[1];
        tanRemainder<1> ({ x }, { y }, remainder);
        const F r = remainder[0];
        const F w = add (x, r);

        // One division serves both branches: w * w / (w + iy) where |x| >= 0.6744, -1 / w below.
        const F q = P::div (P::select (big, mul (w, w), c (-1.0f)), P::select (big, add (w, iyF), w));

        // |x| >= 0.6744: sign * (iy - 2 * (x - (w * w / (w + iy) - r))), sign from the kernel's
        // input (the product with +-1 flips the sign bit, nothing else).
        const F bigResult = P::bitXor (pack.sign, sub (iyF, mul (c (2.0f), sub (x, sub (q, r)))));

        return P::select (big, bigResult, P::select (iyNeg, tanNegativeInverse (x, r, w, q), w));
    }

    // atan's state between its two parts: for one pack, and stored for up to 32 lanes, as tan's.
    struct AtanPack
    {
        F x;      // the polynomial's argument
        F hi, lo; // atan of the reduction's centre, high and low parts
        F plain;  // mask: not reduced
        F sign;   // the input's sign bit
    };
    struct AtanSplit
    {
        alignas (32) float x[32];
        alignas (32) float hi[32];
        alignas (32) float lo[32];
        alignas (32) float plain[32];
        alignas (32) float sign[32];
    };

    // atanf: reduced around 0.5, 1, 1.5 or infinity, then an odd polynomial.
    static int atan (float* v, float* in) noexcept
    {
        AtanPack pack;
        P::store (in, P::loadu (v));
        const int fallback = atanReduce (v, pack);
        P::storeu (v, atanKernel (pack));
        return fallback;
    }

    // The two parts over the lanes v[0..), with split at lane i between them.
    static int atanReduce (const float* v, AtanSplit& split, int i) noexcept
    {
        AtanPack pack;
        const int fallback = atanReduce (v, pack);
        P::store (split.x + i, pack.x);
        P::store (split.hi + i, pack.hi);
        P::store (split.lo + i, pack.lo);
        P::store (split.plain + i, pack.plain);
        P::store (split.sign + i, pack.sign);
        return fallback;
    }
    static void atanKernel (float* v, const AtanSplit& split, int i) noexcept
    {
        const AtanPack pack { P::load (split.x + i), P::load (split.hi + i), P::load (split.lo + i),
                              P::load (split.plain + i), P::load (split.sign + i) };
        P::storeu (v, atanKernel (pack));
    }

    // atan's first part: the reduction of the lanes from v.
    static int atanReduce (const float* v, AtanPack& pack) noexcept
    {
        const F x0 = P::loadu (v);
        const auto ix = P::andInt (P::bits (x0), 0x7fffffff);
        const int fallback = P::moveMask (P::either (P::below (ix, 0x31000000), P::greater (ix, 0x4c000000 - 1)));

        const M plain = P::below (ix, 0x3ee00000); // id -1
        const M id0 = P::below (ix, 0x3f300000);
        const M id1 = P::below (ix, 0x3f980000);
        const M id2 = P::below (ix, 0x401c0000);
        const F ax = P::floats (ix);

        // The interval's constant of four: looked up by the interval's slot where the pack can.
        const auto pick = [&] (float a0, float a1, float a2, float a3)
        {
            if constexpr (requires { P::slot (id0, id1, id2); })
                return P::lookup4 (P::slot (id0, id1, id2), a0, a1, a2, a3);
            else
                return P::select (id0, c (a0), P::select (id1, c (a1), P::select (id2, c (a2), c (a3))));
        };

        // (a|x| - b) / (c|x| + d) rounds as each interval's own quotient: (2x - 1) / (2 + x),
        // (x - 1) / (x + 1), (x - 1.5) / (1 + 1.5x) and -1 / x (0x - 1 and 1x + 0 are exact).
        const F num = sub (mul (pick (2.0f, 1.0f, 1.0f, 0.0f), ax), pick (1.0f, 1.0f, 1.5f, 1.0f));
        const F den = add (mul (pick (1.0f, 1.0f, 1.5f, 1.0f), ax), pick (2.0f, 1.0f, 1.0f, 0.0f));
        pack.x = P::select (plain, x0, P::div (num, den));
        pack.hi = pick (4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f);
        pack.lo = pick (5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f);
        pack.plain = P::floats (plain);
        pack.sign = P::floats (P::andInt (P::bits (x0), static_cast<int> (0x80000000)));
        return fallback;
    }

    // atan's second part: the polynomial and the result.
    static F atanKernel (const AtanPack& pack) noexcept
    {
        const F x = pack.x;
        const F z = mul (x, x);
        const F w = mul (z, z);
        const F s1 = mul (z, add (c (3.3333334327e-01f), mul (w, add (c (1.4285714924e-01f), mul (w, add (c (9.0908870101e-02f),
                     mul (w, add (c (6.6610731184e-02f), mul (w, add (c (4.9768779427e-02f), mul (w, c (1.6285819933e-02f))))))))))));
        const F s2 = mul (w, add (c (-2.0000000298e-01f), mul (w, add (c (-1.1111110449e-01f), mul (w, add (c (-7.6918758452e-02f),
                     mul (w, add (c (-5.8335702866e-02f), mul (w, c (-3.6531571299e-02f))))))))));
        const F sum = add (s1, s2);

        const F plainResult = sub (x, mul (x, sum));
        const F reduced = sub (pack.hi, sub (sub (mul (x, sum), pack.lo), x));
        return P::select (P::bits (pack.plain), plainResult, P::bitXor (reduced, pack.sign));
    }

    // Whole arrays in blocks of up to 32 lanes (count a multiple of P::width), for the wide lanes:
    // each part over all packs of a block in turn, so that the packs' chains overlap. The lanes
    // the vector code leaves out come from EngineMath one value at a time.
    struct ScalarLanes
    {
        alignas (64) float value[32];
        uint32_t mask = 0; // bit k: lane k

        // The lanes of lanesMask, v still the inputs. No copy of the inputs: the compiler turns
        // that into a block move, slow to start for a few dozen floats.
        void take (const float* v, uint32_t lanesMask, float (*kernel) (float) noexcept) noexcept
        {
            mask |= lanesMask;
            for (int lane = 0; lane < 32; ++lane)
                if ((lanesMask & (1u << lane)) != 0)
                    value[lane] = kernel (v[lane]);
        }
        void put (float* v) const noexcept
        {
            for (int lane = 0; lane < 32; ++lane)
                if ((mask & (1u << lane)) != 0)
                    v[lane] = value[lane];
        }
    };

    static void tanBlocks (float* v, int count) noexcept
    {
        if (count == P::width) // one pack: a shorter path where the count is known, and no frame
        {
            if (! tanBlockInRegisters (v, P::width))
                tanBlockChecked (v, P::width);
            return;
        }
        tanWholeBlocks (v, count);
    }

    [[gnu::noinline]] static void tanWholeBlocks (float* v, int count) noexcept
    {
        for (int start = 0; start < count; start += 32)
        {
            float* block = v + start;
            const int n = count - start < 32 ? count - start : 32;
            if (! tanBlockInRegisters (block, n))
                tanBlockChecked (block, n);
        }
    }

    // A block of n lanes, one pack or all near pi/2, in registers alone: false, with nothing
    // written, where it is neither or a lane needs EngineMath's. No memory for the rare
    // cases here, so this path keeps a plain frame.
    [[gnu::always_inline]] static bool tanBlockInRegisters (float* block, int n) noexcept
    {
        bool nearHalfPi = true;
        for (int i = 0; i < n && nearHalfPi; i += P::width)
            nearHalfPi = tanNearHalfPi (block + i);
        bool open = nearHalfPi;
        for (int i = 0; i < n && open; i += P::width)
            open = tanOpen (block + i);
        if (open)
            return tanNearHalfPiBlock<true> (block, n);
        if (nearHalfPi)
            return tanNearHalfPiBlock<false> (block, n);
        if (n != P::width)
            return false;
        int fallback = 0;
        const TanPack pack = tanReduce (block, fallback);
        if (fallback != 0)
            return false;
        P::storeu (block, tanKernel (pack));
        return true;
    }

    // A block of n lanes that pass tanNearHalfPi (with open, tanOpen), packs its packs in step;
    // false, with nothing written, where a lane needs EngineMath's.
    template <bool open, int packs = 32 / P::width>
    [[gnu::always_inline]] static bool tanNearHalfPiBlock (float* block, int n) noexcept
    {
        if constexpr (packs > 1)
        {
            if (n < packs * P::width)
                return tanNearHalfPiBlock<open, packs - 1> (block, n);
        }
        F t[packs];
        for (int j = 0; j < packs; ++j)
            t[j] = P::loadu (block + P::width * j);
        if (tanNearHalfPi<packs, open> (t) != 0)
            return false;
        for (int j = 0; j < packs; ++j)
            P::storeu (block + P::width * j, t[j]);
        return true;
    }

    // Any block, the lanes the vector code leaves out from EngineMath.
    [[gnu::noinline]] static void tanBlockChecked (float* block, int n) noexcept
    {
        ScalarLanes scalar;
        bool nearHalfPi = true;
        for (int i = 0; i < n && nearHalfPi; i += P::width)
            nearHalfPi = tanNearHalfPi (block + i);
        if (nearHalfPi)
        {
            for (int i = 0; i < n; i += P::width)
            {
                F t[1] = { P::loadu (block + i) };
                if (const int fallback = tanNearHalfPi<1> (t); fallback != 0)
                    scalar.take (block, static_cast<uint32_t> (fallback) << i, EngineMath::tan);
                P::storeu (block + i, t[0]);
            }
        }
        else
        {
            TanSplit split;
            uint32_t fallback = 0;
            for (int i = 0; i < n; i += P::width)
                fallback |= static_cast<uint32_t> (tanReduce (block + i, split, i)) << i;
            if (fallback != 0)
                scalar.take (block, fallback, EngineMath::tan);
            for (int i = 0; i < n; i += P::width)
                tanKernel (block + i, split, i);
        }
        if (scalar.mask != 0)
            scalar.put (block);
    }

    // The same for atan: up to two packs one after the other (the processor overlaps them by
    // itself), more each part over all packs in turn.
    static void atanBlocks (float* v, int count) noexcept
    {
        for (int start = 0; start < count; start += 32)
        {
            float* block = v + start;
            const int n = count - start < 32 ? count - start : 32;
            ScalarLanes scalar;
            if (n <= 2 * P::width)
            {
                for (int i = 0; i < n; i += P::width)
                {
                    AtanPack pack;
                    if (const int fallback = atanReduce (block + i, pack); fallback != 0)
                        scalar.take (block, static_cast<uint32_t> (fallback) << i, EngineMath::atan);
                    P::storeu (block + i, atanKernel (pack));
                }
            }
            else
            {
                AtanSplit split;
                uint32_t fallback = 0;
                for (int i = 0; i < n; i += P::width)
                    fallback |= static_cast<uint32_t> (atanReduce (block + i, split, i)) << i;
                if (fallback != 0)
                    scalar.take (block, fallback, EngineMath::atan);
                for (int i = 0; i < n; i += P::width)
                    atanKernel (block + i, split, i);
            }
            if (scalar.mask != 0)
                scalar.put (block);
        }
    }
};
