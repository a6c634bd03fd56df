#pragma once

#include <cmath>
#include <string>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

// The engine's kernels (EngineMath) give GNU libc 2.36's floats, for expf and sinf those of its
// build with fused multiply-adds (the one it picks where the processor has FMA and AVX2). Tests
// compare them with the library call only where it is that library; elsewhere they skip, saying
// why, and the stored values (EngineMathTest) hold on their own.
namespace ReferenceLibrary
{
// Empty where the library call is the reference for expf and sinf (fused: their fused build too),
// tanf and atanf; otherwise why not.
inline std::string mismatch (bool fused)
{
#if defined(__GLIBC__)
    const std::string version = gnu_get_libc_version();
    if (version != "2.36")
        return "the C library is GNU libc " + version + ", not 2.36, whose floats the kernels give";
    // A stored result of each (volatile: not worked out by the compiler), for expf and sinf where
    // the library's two builds differ.
    volatile float tanProbe = 1.0f, atanProbe = 0x1.99999ap-4f, expProbe = -0x1.f8cbb2p+5f, sineProbe = 0x1.ab6152p+5f;
    if (std::tan (tanProbe) != 0x1.8eb246p+0f || std::atan (atanProbe) != 0x1.983e28p-4f)
        return "the C library's tanf or atanf is not GNU libc 2.36's";
    if (fused && (std::exp (expProbe) != 0x1.f45326p-92f || std::sin (sineProbe) != -0x1.fa1152p-7f))
        return "GNU libc 2.36 runs its build without fused multiply-adds here (no FMA or masked)";
    return {};
#else
    (void) fused;
    return "the C library is not GNU libc 2.36, whose floats the kernels give";
#endif
}
} // namespace ReferenceLibrary

// Skips the test where the library call is not the reference.
#define SKIP_UNLESS_REFERENCE_LIBRARY(fused)                                                       \
    if (const auto why = ReferenceLibrary::mismatch (fused); ! why.empty())                        \
    {                                                                                              \
        GTEST_SKIP() << "not compared with the library call: " << why;                             \
    }                                                                                              \
    static_assert (true)
