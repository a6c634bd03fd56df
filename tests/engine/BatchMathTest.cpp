#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "ReferenceLibrary.h"
#include "Engine/simd/BatchMath.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/SimdLevel.h"

#include <algorithm>
#include <iterator>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The batched functions must give exactly the kernels' floats, the C library's where it is the one
// they reproduce: the filters' sound depends on them sample by sample.
namespace
{
std::vector<float> testValues()
{
    std::vector<float> values;

    // A sweep through all bit patterns of both signs, denser where the filters work.
    for (uint32_t u = 0; u < 0x7f800000u; u += 40961)
        for (uint32_t sign : { 0u, 0x80000000u })
            values.push_back (std::bit_cast<float> (u | sign));
    for (float x = -2.0f; x < 2.0f; x += 0.000731f)
        values.push_back (x);

    // Branch bounds of the algorithms, their neighbours and the special values.
    const uint32_t bounds[] = { 0x31000000, 0x39000000, 0x3ee00000, 0x3f2ca140, 0x3f300000, 0x3f490fda,
                                0x3f490fdb, 0x3f980000, 0x3fc90fdb, 0x401c0000, 0x42800000, 0x42f00000,
                                0x4c000000, 0x7f7fffff, 0x00000001, 0x007fffff,
                                0x42b00000, 0x42b17218, 0x42cff1b5, 0x39800000, 0x3f400000, 0x40490fdb,
                                0x42000000 };
    for (uint32_t b : bounds)
        for (uint32_t u : { b - 1, b, b + 1 })
            for (uint32_t sign : { 0u, 0x80000000u })
                values.push_back (std::bit_cast<float> (u | sign));

    for (float x : { 0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), 1.5707963f, 1.5707964f, 0.7853982f })
        values.push_back (x);

    values.push_back (0.25f); // an odd count leaves a partial block
    return values;
}

bool sameFloat (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

struct Case
{
    const char* name;
    void (*batch) (float*, int);
    float (*library) (float);
    float (*one) (float) noexcept; // the kernel one value at a time
};

const Case cases[] = {
    { "exp", BatchMath::exp, [] (float x) { return std::exp (x); }, EngineMath::exp },
    { "tan", BatchMath::tan, [] (float x) { return std::tan (x); }, EngineMath::tan },
    { "atan", BatchMath::atan, [] (float x) { return std::atan (x); }, EngineMath::atan },
    { "sin", BatchMath::sin, [] (float x) { return std::sin (x); }, EngineMath::sin },
};
} // namespace

// With the widest lanes the processor has, then with the baseline lanes every x86-64 has.
class BatchMathLanes : public LaneLevelTest
{
};

TEST_P (BatchMathLanes, EqualsTheLibraryBitForBit)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (true);
    const auto input = testValues();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto values = input;
        c.batch (values.data(), static_cast<int> (values.size()));

        int failures = 0;
        for (size_t i = 0; i < input.size() && failures < 10; ++i)
        {
            const float expected = c.library (input[i]);
            if (! sameFloat (values[i], expected))
            {
                ADD_FAILURE() << std::hexfloat << "x = " << input[i] << ": " << values[i] << " instead of " << expected;
                ++failures;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BatchMath, BatchMathLanes, laneLevels(), laneLevelName);

TEST (BatchMath, ShortAndEmptyArrays)
{
    // Every length up to four blocks of eight and one more, so each mix of wide blocks, blocks of
    // four and single values runs; values past the length stay as they were. Two values the lanes
    // leave to the kernel one value at a time sit inside blocks.
    constexpr int size = 33;
    float original[size];
    for (int i = 0; i < size; ++i)
        original[i] = 0.37f * static_cast<float> (i) - 5.1f;
    original[6] = 100.0f;
    original[13] = -1.0e-5f;
    for (const auto& c : cases)
    {
        for (int count = 0; count <= size; ++count)
        {
            float values[size];
            std::copy (std::begin (original), std::end (original), values);
            c.batch (values, count);
            for (int i = 0; i < size; ++i)
                EXPECT_TRUE (sameFloat (values[i], i < count ? c.one (original[i]) : original[i])) << c.name << ", " << count << " values, value " << i;
        }
    }
}

// The filters' tan arguments lie in (0, pi/2), mostly in (0, pi/4), and with an open cutoff all
// near pi/2: whole packs or blocks of them take a shorter way. Arrays of such values, alone and
// with one lane outside that range in turn, in every third position of a block of 32 (the AVX2
// code's block), with both lane widths.
TEST_P (BatchMathLanes, TanOfWarpArgumentsEqualsTheLibrary)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (false);
    const auto warps = [] (std::initializer_list<uint32_t> bounds, float top, float bottom = 0x1p-13f)
    {
        std::vector<float> values;
        for (uint32_t u : bounds)
            values.push_back (std::bit_cast<float> (u));
        uint32_t seed = 777;
        while (values.size() < 64)
        {
            seed = seed * 1664525u + 1013904223u;
            values.push_back (bottom + static_cast<float> (seed >> 8) * 0x1p-24f * (top - bottom));
        }
        return values;
    };
    const std::vector<float> bases[] = {
        warps ({ 0x39000000u, 0x39000001u, 0x3f2ca13fu, 0x3f2ca140u, 0x3f490fdau, 0x3f490fdbu, 0x3f490fdcu, 0x3f657d4bu,
                 0x3f657d4cu, 0x3f657d4du, 0x3fc90fd0u, 0x3fc90fd9u, 0x3fc90fdau, 0x3fc90fdbu },
               1.5707f),
        warps ({ 0x39000000u, 0x39000001u, 0x3f2ca13fu, 0x3f2ca140u, 0x3f490fd9u, 0x3f490fdau }, 0.785398f),
        // From 0.9 up, within 2^-13 of pi/2 from 0x3fc90bdb (the kernel one value at a time).
        warps ({ 0x3f666666u, 0x3f666667u, 0x3f800000u, 0x3fc90bdau, 0x3fc90bdbu, 0x3fc90fd0u, 0x3fc90fdau, 0x3fc90fdbu },
               1.5707f, 0.9f),
    };

    const float outsiders[] = { std::bit_cast<float> (0x3f490fdbu), std::bit_cast<float> (0x3f666665u), 0.9f, 1.2f, 1.5f, std::bit_cast<float> (0x3fc90fdcu),
                                std::bit_cast<float> (0x38ffffffu), 2.0f, 2.36f, 2.5f, 2.7f, 2.9f, 3.1f, 3.5f, 3.9f,
                                -0.5f, -1.2f, 0.0f, std::numeric_limits<float>::quiet_NaN() };
    std::vector<std::vector<float>> arrays;
    for (const auto& base : bases)
    {
        arrays.push_back (base);
        for (float outsider : outsiders)
            for (size_t position = 0; position < 32; position += 3)
            {
                auto values = base;
                values[position] = outsider;
                values[position + 32] = outsider;
                arrays.push_back (values);
            }
    }

    for (const auto& input : arrays)
        for (int count : { 8, 12, 16, 24, 32, 64 })
        {
            auto values = input;
            BatchMath::tan (values.data(), count);
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE (sameFloat (values[size_t (i)], std::tan (input[size_t (i)])))
                    << std::hexfloat << "x = " << input[size_t (i)] << ": " << values[size_t (i)] << " instead of "
                    << std::tan (input[size_t (i)]) << " (" << count << " values)";
        }
}

// An open cutoff's warps, every float from 1.48 to just past pi/2: near pi/2 the kernel's
// polynomials reduce to their last coefficients, which holds only above about 1.5494 (and the
// results stay the library's only above about 1.519), so blocks from below must take the whole
// polynomial. Blocks of 32, 24 and 8.
TEST_P (BatchMathLanes, TanOfEveryOpenCutoffWarpEqualsTheLibrary)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (false);
    std::vector<float> all;
    for (uint32_t u = std::bit_cast<uint32_t> (1.48f); u <= 0x3fc90fdcu; ++u)
        all.push_back (std::bit_cast<float> (u));
    for (int count : { 32, 24, 8 })
    {
        auto values = all;
        for (size_t start = 0; start + size_t (count) <= values.size(); start += size_t (count))
            BatchMath::tan (values.data() + start, count);
        const size_t taken = values.size() / size_t (count) * size_t (count);
        int wrong = 0;
        for (size_t i = 0; i < taken; ++i)
            if (! sameFloat (values[i], std::tan (all[i])) && ++wrong <= 3)
                ADD_FAILURE() << std::hexfloat << "x = " << all[i] << ": " << values[i] << " instead of " << std::tan (all[i])
                              << " (blocks of " << count << ")";
        EXPECT_EQ (wrong, 0) << "blocks of " << count;
    }
}

// The warps above pi/4, every float from there to just past pi/2, in packs of eight (those from 0.9
// up, as near an open cutoff, take a shorter way still): pi/2 is taken off in floats, which must
// round as the library's double difference for each of them.
TEST_P (BatchMathLanes, TanOfEveryWarpAboveQuarterPiEqualsTheLibrary)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (false);
    std::vector<float> all;
    for (uint32_t u = 0x3f490fdbu; u <= 0x3fc90fdcu; ++u)
        all.push_back (std::bit_cast<float> (u));
    auto values = all;
    for (size_t start = 0; start + 8 <= values.size(); start += 8)
        BatchMath::tan (values.data() + start, 8);
    int wrong = 0;
    for (size_t i = 0; i < values.size() / 8 * 8; ++i)
        if (! sameFloat (values[i], std::tan (all[i])) && ++wrong <= 3)
            ADD_FAILURE() << std::hexfloat << "x = " << all[i] << ": " << values[i] << " instead of "
                          << std::tan (all[i]);
    EXPECT_EQ (wrong, 0);
}

// Lanes the vector code leaves to the kernel one value at a time, in every position of arrays of
// the lengths the voice bank passes, among ordinary values: each must come back as the kernel's,
// and its neighbours untouched by the detour.
TEST_P (BatchMathLanes, ScalarLanesInEveryPosition)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const Case& function;
        std::vector<float> scalarLanes;
    } table[] = {
        { cases[0], { 100.0f, -100.0f, inf, std::numeric_limits<float>::quiet_NaN() } },
        { cases[1], { 1e-5f, 100.0f, -inf, std::numeric_limits<float>::quiet_NaN() } },
        { cases[2], { 1e-10f, -1e30f, inf, std::numeric_limits<float>::quiet_NaN() } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.function.name);
        for (int count : { 8, 13, 16, 24, 32, 40 })
            for (float special : row.scalarLanes)
                for (int position = 0; position < count; ++position)
                {
                    std::vector<float> input;
                    for (int i = 0; i < count; ++i)
                        input.push_back (0.05f + 0.037f * float (i));
                    input[size_t (position)] = special;
                    auto values = input;
                    row.function.batch (values.data(), count);
                    for (int i = 0; i < count; ++i)
                        EXPECT_TRUE (sameFloat (values[size_t (i)], row.function.one (input[size_t (i)])))
                            << std::hexfloat << "x = " << input[size_t (i)] << " at " << i << " of " << count
                            << ", the kernel's lane at " << position;
                }
    }
}

// The three arrays of a sample's exponentials in one pass: each as the kernel gives it, every
// length up to four packs and one more, values the lanes leave to the kernel one at a time in each
// array at different places, nothing written past the length.
TEST_P (BatchMathLanes, ExpOfThreeArraysEqualsTheKernel)
{
    constexpr int size = 33;
    float original[3][size];
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < size; ++i)
            original[a][i] = 0.41f * static_cast<float> (i) - 6.3f + 1.7f * static_cast<float> (a);
    original[0][2] = 100.0f;
    original[1][9] = -std::numeric_limits<float>::infinity();
    original[1][17] = std::numeric_limits<float>::quiet_NaN();
    original[2][8] = -95.0f;
    original[2][28] = 1.0e10f; // the only such lane of its pack in any array
    original[2][31] = 88.5f;
    original[0][32] = std::numeric_limits<float>::infinity();

    for (int count = 0; count <= size; ++count)
    {
        float values[3][size];
        std::copy (&original[0][0], &original[0][0] + 3 * size, &values[0][0]);
        BatchMath::exp (values[0], values[1], values[2], count);
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < size; ++i)
                EXPECT_TRUE (sameFloat (values[a][i], i < count ? EngineMath::exp (original[a][i]) : original[a][i]))
                    << "array " << a << ", " << count << " values, value " << i;
    }
}
