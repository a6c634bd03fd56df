#pragma once

// The engine's exp, tan, atan and sin of one float. Every voice, filter and LFO takes these (one
// at a time here, in lanes through BatchMath), never the C library's: they give GNU libc 2.36's
// expf, tanf, atanf and sinf floats (for expf and sinf its build for processors with FMA) on any
// x86-64 processor and with any C library, so a render is the same float for float everywhere.
// The ordinary arguments run the lanes' own algorithms (ExpLanes.h, TrigLanes.h, SineLanes.h) on a
// pack of one; the rest (huge, tiny, not finite) the library's other branches, written out here.
namespace SimdLevel
{
extern bool avx2Enabled; // SimdLevel.h: FMA there
}

struct EngineMath
{
    static float exp (float x) noexcept { return SimdLevel::avx2Enabled ? expFused (x) : expEmulated (x); }
    static float tan (float x) noexcept;
    static float atan (float x) noexcept;
    static float sin (float x) noexcept { return SimdLevel::avx2Enabled ? sinFused (x) : sinEmulated (x); }

    // exp and sin with the instruction's fused multiply-adds (only where the processor has FMA),
    // and with their emulation. The *Avx2/*Avx512 files call these, never the inline ones above:
    // the linker could keep their AVX build of an inline function for every caller.
    static float expFused (float x) noexcept;
    static float expEmulated (float x) noexcept;
    static float sinFused (float y) noexcept;
    static float sinEmulated (float y) noexcept;
};
