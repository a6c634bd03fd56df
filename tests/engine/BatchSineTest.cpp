#include <gtest/gtest.h>

#include "Engine/simd/BatchMath.h"
#include "Engine/simd/SimdLevel.h"

#include <algorithm>
#include <iterator>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The LFO's sine comes from BatchMath::sin: it must give the library's floats, bit for bit, over
// the phases an LFO can hold (-pi to a little beyond pi).
namespace
{
bool sameFloat (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

// Every float of one sign from 2^-12 (below it sin x is x) up to 4 in magnitude, through the
// batch in arrays of 1021 (not a multiple of any block) against the library call.
void expectEveryFloatUpTo4 (uint32_t sign)
{
    constexpr int size = 1021;
    std::vector<float> input (size), values (size);
    int failures = 0;
    for (uint32_t u = 0x39800000; u < 0x40800000 && failures < 10;)
    {
        const int n = static_cast<int> (std::min<uint32_t> (size, 0x40800000 - u));
        for (int i = 0; i < n; ++i)
            input[static_cast<size_t> (i)] = std::bit_cast<float> ((u + static_cast<uint32_t> (i)) | sign);
        values = input;
        BatchMath::sin (values.data(), n);
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            if (! sameFloat (values[i], std::sin (input[i])) && ++failures <= 10)
                ADD_FAILURE() << std::hexfloat << "x = " << input[i] << ": " << values[i] << " instead of "
                              << std::sin (input[i]);
        u += static_cast<uint32_t> (n);
    }
}
} // namespace

// With the widest lanes the processor has, then with the baseline lanes; each sign on its own.
class BatchSineLanes : public ::testing::TestWithParam<std::tuple<bool, bool>>
{
protected:
    void SetUp() override { SimdLevel::useBaselineOnlyForTesting (std::get<0> (GetParam())); }
    void TearDown() override { SimdLevel::useBaselineOnlyForTesting (false); }
};

TEST_P (BatchSineLanes, EqualsTheLibraryOverEveryLfoPhase)
{
    expectEveryFloatUpTo4 (std::get<1> (GetParam()) ? 0x80000000u : 0u);
}

INSTANTIATE_TEST_SUITE_P (BatchSine, BatchSineLanes, ::testing::Combine (::testing::Bool(), ::testing::Bool()),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param) ? "BaselineLanes" : "WidestLanes")
                                     + (std::get<1> (info.param) ? "Negative" : "Positive");
                          });

// A value in each branch and quadrant against the correctly rounded sine (worked out in long
// double), which the library gives there too.
TEST (BatchSine, KnownValues)
{
    struct Known
    {
        float x, sine;
    };
    const Known known[] = {
        { 0x1p-1f, 0x1.eaee88p-2f },          { 0x1.8p-1f, 0x1.5cffc2p-1f },        { 0x1p+0f, 0x1.aed548p-1f },
        { 0x1p+1f, 0x1.d18f6ep-1f },          { 0x1.921fb6p+1f, -0x1.777a5cp-24f }, { -0x1.921fb6p+1f, 0x1.777a5cp-24f },
        { -0x1.921fb6p+0f, -0x1p+0f },        { 0x1.fffffep+4f, 0x1.1a5464p-1f },   { 0x1.fffffep-13f, 0x1.fffffep-13f },
        { -0.0f, -0.0f },
    };
    for (const auto& k : known)
    {
        float value = k.x;
        BatchMath::sin (&value, 1);
        float block[8];
        std::fill (std::begin (block), std::end (block), k.x);
        BatchMath::sin (block, 8);
        EXPECT_TRUE (sameFloat (value, k.sine) && sameFloat (block[3], k.sine)) << std::hexfloat << "x = " << k.x << ": "
                                                                                << value << ", " << block[3];
    }
}

// The lanes follow GNU libc 2.36's sinf. It has two builds (with fused multiply-adds, picked where
// the processor has FMA and AVX2, and without), which differ only above 53 in magnitude; one such
// argument tells which build runs. With any other library this fails, and only then may the lanes
// differ from the library call. Run with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA (a test of its
// own), the library must run its build without fused operations.
TEST (BatchSine, TheLibraryIsABuildTheLanesFollow)
{
    volatile float x = 0x1.ab6152p+5f;
    const float library = std::sin (x);
    const float fusedBuild = -0x1.fa1152p-7f, plainBuild = -0x1.fa115p-7f;
    EXPECT_TRUE (sameFloat (library, fusedBuild) || sameFloat (library, plainBuild)) << std::hexfloat << library;

    const char* tunables = std::getenv ("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr (tunables, "-FMA") != nullptr)
    {
        EXPECT_TRUE (sameFloat (library, plainBuild)) << std::hexfloat << library;
    }
}
