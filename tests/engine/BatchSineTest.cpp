#include <gtest/gtest.h>

#include "ReferenceLibrary.h"
#include "Engine/simd/BatchMath.h"

#include <algorithm>
#include <iterator>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The LFO's sine comes from BatchMath::sin: it must give the library's floats (where it is the
// library the kernels reproduce), bit for bit, over the phases an LFO can hold (-pi to a little
// beyond pi) and up to 32.
namespace
{
bool sameFloat (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

// Every float of one sign from 2^-12 (below it sin x is x) up to 32 in magnitude, through the batch in arrays of 1021 (not a multiple of any block) against the library call.
void expectEveryFloatTheLanesTake (uint32_t sign)
{
    constexpr int size = 1021;
    std::vector<float> input (size), values (size);
    int failures = 0;
    for (uint32_t u = 0x39800000; u < 0x42000000 && failures < 10;)
    {
        const int n = static_cast<int> (std::min<uint32_t> (size, 0x42000000 - u));
        for (int i = 0; i < n; ++i)
            input[static_cast<size_t> (i)] = std::bit_cast<float> ((u + static_cast<uint32_t> (i)) | sign);
        values = input;
        BatchMath::sin (values.data(), n);
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            if (!sameFloat (values[i], std::sin (input[i])) && ++failures <= 10)
                ADD_FAILURE() << std::hexfloat << "x = " << input[i] << ": " << values[i] << " instead of "
                               << std::sin (input[i]);
        u += static_cast<uint32_t> (n);
    }
}
} // namespace

// Each sign on its own, to keep each test short.
class BatchSineLanes : public ::testing::TestWithParam<bool>
{
};

TEST_P (BatchSineLanes, EqualsTheLibraryForEveryFloatTheLanesTake)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (true);
    expectEveryFloatTheLanesTake (GetParam() ? 0x80000000u : 0u);
}

INSTANTIATE_TEST_SUITE_P (BatchSine, BatchSineLanes, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Negative" : "Positive"; });

#if defined(__SSE2__)
// The audio thread runs with denormals flushed (flush to zero, denormals are zero). The library
// hands tiny arguments back untouched, denormal ones too; so must the lanes.
TEST (BatchSine, EqualsTheLibraryWithDenormalsFlushed)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (true);
    std::vector<float> input;
    for (uint32_t u : { 0x00000001u, 0x00000123u, 0x007fffffu, 0x00800000u, 0x2f000000u, 0x397fffffu,
                       0x39800000u, 0x3f000000u, 0x40490fdbu })
        for (uint32_t sign : { 0u, 0x80000000u })
            input.push_back (std::bit_cast<float> (u | sign));

    const unsigned int mxcsr = _mm_getcsr();
    _mm_setcsr (mxcsr | 0x8040); // flush to zero, denormals are zero
    auto values = input;
    BatchMath::sin (values.data(), static_cast<int> (values.size()));
    std::vector<float> expected;
    for (float x : input)
        expected.push_back (std::sin (x));
    _mm_setcsr (mxcsr);

    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_TRUE (sameFloat (values[i], expected[i]))
            << std::hexfloat << "x = " << input[i] << ": " << values[i] << " instead of " << expected[i];
}
#endif

// A value in each branch and quadrant against the correctly rounded sine (worked out in long
// double), which the library gives there too.
TEST (BatchSine, KnownValues)
{
    struct Known
    {
        float x, sine;
    };
    const Known known[] = {
        { 0x1p-1f, 0x1.eaee88p-2f },          { 0x1.8p-1f, 0x1.5cffc2p-1f },
        { 0x1p+0f, 0x1.aed548p-1f },          { 0x1p+1f, 0x1.d18f6ep-1f },
        { 0x1.921fb6p+1f, -0x1.777a5cp-24f }, { -0x1.921fb6p+1f, 0x1.777a5cp-24f },
        { -0x1.921fb6p+0f, -0x1p+0f },        { 0x1.fffffep+4f, 0x1.1a5464p-1f },
        { 0x1.fffffep-13f, 0x1.fffffep-13f }, { -0.0f, -0.0f },
    };
    for (const auto& k : known)
    {
        float value = k.x;
        BatchMath::sin (&value, 1);
        float block[8];
        std::fill (std::begin (block), std::end (block), k.x);
        BatchMath::sin (block, 8);
        EXPECT_TRUE (sameFloat (value, k.sine) && sameFloat (block[3], k.sine))
            << std::hexfloat << "x = " << k.x << ": " << value << ", " << block[3];
    }
}
