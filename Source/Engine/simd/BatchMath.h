#pragma once

// exp, tan and atan of float arrays, eight values at a time with AVX2 (exp in one AVX-512
// register of doubles where the processor has AVX-512F), four otherwise. Each
// lane runs the algorithm of GNU libc 2.36's expf, tanf and atanf (Debian 12's library; for expf
// the build the library picks for the processor; for tanf the float kernel and the
// double-precision reduction by pi/2) with the same constants and the same order of operations,
// so the results equal those calls bit for bit (checked over every float below 88 in magnitude for
// exp, up to 64 for tan and every finite float for atan). BatchMathTest compares them with the
// library the build links: with another library it fails, and the engine still runs, only its
// rounding may differ. Values outside the ranges the lanes handle (huge, tiny, not finite) go
// through the library call. Arrays are updated in place; any length.
struct BatchMath
{
    static void exp (float* values, int count) noexcept;
    // exp of three arrays of count values each, as three calls would give: one pass over their
    // packs side by side, so that the three chains overlap.
    static void exp (float* first, float* second, float* third, int count) noexcept;
    static void tan (float* values, int count) noexcept;
    static void atan (float* values, int count) noexcept;

    // sin in lanes (SineLanes.h) only where the processor has AVX2 and FMA, for arguments below 32
    // in magnitude; otherwise the library call. Checked over every float, against both of the
    // library's builds (with and without fused multiply-adds).
    static void sin (float* values, int count) noexcept;
};
