#pragma once

// exp, tan, atan and sin of float arrays, in lanes: EngineMath's floats (GNU libc 2.36's, on any
// system), at the width SimdLevel chose. Eight lanes at a time with AVX2 and FMA (exp in one
// AVX-512 register of doubles where the processor has AVX-512F), tan and atan in fours otherwise,
// exp and sin one value at a time there (their fused multiply-adds are emulated then). The lanes leave the rare arguments (huge, tiny, not finite) to EngineMath. Arrays are
// updated in place; any length.
struct BatchMath
{
    static void exp (float* values, int count) noexcept;
    // exp of three arrays of count values each, as three calls would give: one pass over their
    // packs side by side, so that the three chains overlap.
    static void exp (float* first, float* second, float* third, int count) noexcept;
    static void tan (float* values, int count) noexcept;
    static void atan (float* values, int count) noexcept;

    static void sin (float* values, int count) noexcept;
};
