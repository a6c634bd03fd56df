#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "ReferenceLibrary.h"
#include "Engine/simd/BatchMath.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/simd/SimdLevel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The engine's kernels against stored exact values: GNU libc 2.36's expf, tanf, atanf and sinf (for
// expf and sinf its build with fused multiply-adds) on a processor with FMA, taken once. Each
// kernel's branches: reduction ranges and their bounds, the lanes' limits, tiny, subnormal, huge
// and not finite arguments, and arguments where the library's build without fused multiply-adds
// rounds otherwise. One value at a time and in arrays through every lane width.
namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct Stored
{
    float x, expected;
};

const Stored expValues[] = {
    { 0.0f, 0x1p+0f },
    { -0.0f, 0x1p+0f },
    { 0x1p-149f, 0x1p+0f },
    { -0x1p-149f, 0x1p+0f },
    { 0x1p-126f, 0x1p+0f },
    { 0x1p-24f, 0x1.000002p+0f },
    { 0x1p-1f, 0x1.a61298p+0f },
    { 0x1p+0f, 0x1.5bf0a8p+1f },
    { -0x1p+0f, 0x1.78b564p-2f },
    { 0x1.62e43p-1f, 0x1p+1f },
    { 0x1.4p+3f, 0x1.5829dcp+14f },
    { -0x1.4p+3f, 0x1.7cd79cp-15f },
    { -0x1.f8cbb2p+5f, 0x1.f45326p-92f },
    { 0x1.5ffffep+6f, 0x1.f10476p+126f },
    { 0x1.6p+6f, 0x1.f1056ep+126f },
    { 0x1.62e42ep+6f, 0x1.ffff08p+127f },
    { 0x1.62e43p+6f, inf },
    { -0x1.5d58ap+6f, 0x1.ffff98p-127f },
    { -0x1.6p+6f, 0x1.07b71p-127f },
    { -0x1.9p+6f, 0x1.bp-145f },
    { -0x1.9d1dap+6f, 0x1p-149f },
    { -0x1.9fe368p+6f, 0x1p-149f },
    { -0x1.9fe36ap+6f, 0.0f },
    { -0x1.f4p+9f, 0.0f },
    { 0x1.f4p+9f, inf },
    { inf, inf },
    { -inf, 0.0f },
    { nan, nan },
};

const Stored tanValues[] = {
    { 0.0f, 0.0f },
    { -0.0f, -0.0f },
    { 0x1p-149f, 0x1p-149f },
    { 0x1p-14f, 0x1p-14f },
    { 0x1.fffffep-14f, 0x1.fffffep-14f },
    { 0x1p-13f, 0x1p-13f },
    { 0x1p-1f, 0x1.17b4f6p-1f },
    { 0x1.59427ep-1f, 0x1.994276p-1f },
    { 0x1.59428p-1f, 0x1.994278p-1f },
    { 0x1.91fffep-1f, 0x1.ffc096p-1f },
    { 0x1.921fb4p-1f, 0x1.fffffep-1f },
    { 0x1.921fb6p-1f, 0x1p+0f },
    { 0x1p+0f, 0x1.8eb246p+0f },
    { 0x1.9217b6p+0f, 0x1.00177ap+13f },
    { 0x1.921fb6p+0f, -0x1.5d1496p+24f },
    { -0x1.921fb6p+0f, 0x1.5d1496p+24f },
    { 0x1.921fb6p+1f, 0x1.777a5cp-24f },
    { 0x1.2d97c8p+2f, -0x1.3fe4dap+26f },
    { 0x1.2d97c8p+1f, -0x1p+0f },
    { -0x1.2d97c8p+1f, 0x1p+0f },
    { 0x1p+1f, -0x1.17af62p+1f },
    { 0x1.ff3334p+5f, 0x1.d1ab82p+0f },
    { 0x1p+6f, 0x1.2c86bp+1f },
    { 0x1.9p+6f, -0x1.2ca74ep-1f },
    { 0x1.dffffep+6f, 0x1.6d1cf4p-1f },
    { 0x1.ep+6f, 0x1.6d1e76p-1f },
    { -0x1.f4p+9f, -0x1.78672ap+0f },
    { 0x1.e848p+19f, -0x1.7e9768p-2f },
    { 0x1p+30f, -0x1.91c3c2p-1f },
    { 0x1.fffffep+127f, -0x1.393d94p-1f },
    { inf, nan },
    { nan, nan },
};

const Stored atanValues[] = {
    { 0.0f, 0.0f },
    { -0.0f, -0.0f },
    { 0x1p-149f, 0x1p-149f },
    { 0x1p-30f, 0x1p-30f },
    { 0x1.fffffep-30f, 0x1.fffffep-30f },
    { 0x1p-29f, 0x1p-29f },
    { 0x1.99999ap-4f, 0x1.983e28p-4f },
    { 0x1.bffffep-2f, 0x1.a64eeap-2f },
    { 0x1.cp-2f, 0x1.a64eecp-2f },
    { -0x1.5ffffep-1f, -0x1.345fp-1f },
    { 0x1.6p-1f, 0x1.345f02p-1f },
    { 0x1.2ffffep+0f, 0x1.bde70cp-1f },
    { 0x1.3p+0f, 0x1.bde70ep-1f },
    { 0x1.37fffep+1f, 0x1.2e7572p+0f },
    { 0x1.38p+1f, 0x1.2e7572p+0f },
    { -0x1.4p+3f, -0x1.789bd2p+0f },
    { 0x1.fffffep+24f, 0x1.921fb4p+0f },
    { 0x1p+25f, 0x1.921fb6p+0f },
    { -0x1.93e594p+99f, -0x1.921fb6p+0f },
    { inf, 0x1.921fb6p+0f },
    { -inf, -0x1.921fb6p+0f },
    { nan, nan },
};

const Stored sinValues[] = {
    { 0.0f, 0.0f },
    { -0.0f, -0.0f },
    { 0x1p-149f, 0x1p-149f },
    { 0x1p-13f, 0x1p-13f },
    { 0x1.fffffep-13f, 0x1.fffffep-13f },
    { 0x1p-12f, 0x1p-12f },
    { 0x1p-1f, 0x1.eaee88p-2f },
    { 0x1.7ffffep-1f, 0x1.5cffcp-1f },
    { 0x1.8p-1f, 0x1.5cffc2p-1f },
    { 0x1.921fb6p-1f, 0x1.6a09e6p-1f },
    { 0x1p+0f, 0x1.aed548p-1f },
    { -0x1p+1f, -0x1.d18f6ep-1f },
    { 0x1.921fb6p+1f, -0x1.777a5cp-24f },
    { -0x1.921fb6p+0f, -0x1p+0f },
    { 0x1.8p+1f, 0x1.210386p-3f },
    { 0x1.fffffep+4f, 0x1.1a5464p-1f },
    { 0x1p+5f, 0x1.1a549ap-1f },
    { 0x1.ab6152p+5f, -0x1.fa1152p-7f },
    { -0x1.46b80ep+6f, 0x1.b54768p-10f },
    { 0x1.d0f4aap+6f, -0x1.a44af8p-20f },
    { 0x1.dffffep+6f, 0x1.29450ep-1f },
    { 0x1.ep+6f, 0x1.2945dep-1f },
    { -0x1.f4p+9f, -0x1.a75cc2p-1f },
    { 0x1.e848p+19f, -0x1.6664b2p-2f },
    { 0x1p+30f, -0x1.3c1236p-1f },
    { -0x1.fffffep+127f, 0x1.0b3366p-1f },
    { -inf, nan },
    { nan, nan },
};

struct Kernel
{
    const char* name;
    float (*one) (float) noexcept;
    void (*batch) (float*, int) noexcept;
    std::vector<Stored> values;
    uint64_t sweepDigest; // see sweep()
};

const Kernel kernels[] = {
    { "exp", EngineMath::exp, BatchMath::exp, { std::begin (expValues), std::end (expValues) }, 0xd9b65cb15230bdf1ull },
    { "tan", EngineMath::tan, BatchMath::tan, { std::begin (tanValues), std::end (tanValues) }, 0xec14b6459d2c7951ull },
    { "atan", EngineMath::atan, BatchMath::atan, { std::begin (atanValues), std::end (atanValues) }, 0x6d9551f3b93ede05ull },
    { "sin", EngineMath::sin, BatchMath::sin, { std::begin (sinValues), std::end (sinValues) }, 0x87fefa187345b659ull },
};

// Every 4099th float of each sign (about a million), in that order: +u, -u, +(u + 4099), ...
std::vector<float> sweep()
{
    std::vector<float> values;
    for (uint64_t u = 0; u < 0x80000000ull; u += 4099)
        for (uint32_t sign : { 0u, 0x80000000u })
            values.push_back (std::bit_cast<float> (static_cast<uint32_t> (u) | sign));
    return values;
}

// FNV-1a over the results' bits, little end first, every NaN as 0x7fc00000: the stored digests
// are those of the library's results over sweep().
uint64_t digestOf (const std::vector<float>& results)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (float y : results)
    {
        const uint32_t b = std::isnan (y) ? 0x7fc00000u : std::bit_cast<uint32_t> (y);
        for (int i = 0; i < 4; ++i)
        {
            h ^= (b >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

bool sameFloat (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

std::string describe (float x, float got, float expected)
{
    char text[160];
    std::snprintf (text, sizeof text, "x = %a: %a instead of %a", double (x), double (got), double (expected));
    return text;
}
} // namespace

class EngineMathLevels : public LaneLevelTest
{
};

TEST_P (EngineMathLevels, OneValueGivesTheStoredFloats)
{
    for (const auto& k : kernels)
        for (const auto& v : k.values)
        {
            const float got = k.one (v.x);
            EXPECT_TRUE (sameFloat (got, v.expected)) << k.name << ", " << describe (v.x, got, v.expected);
        }
}

// Each value alone in packs of every width (21 copies: sixteen, four and one at a time, or eight,
// eight, four and one), and all of a kernel's values in one array, shifted so that each passes
// through several lane positions beside the others.
TEST_P (EngineMathLevels, ArraysGiveTheStoredFloats)
{
    for (const auto& k : kernels)
    {
        for (const auto& v : k.values)
        {
            std::vector<float> copies (21, v.x);
            k.batch (copies.data(), static_cast<int> (copies.size()));
            for (size_t i = 0; i < copies.size(); ++i)
                EXPECT_TRUE (sameFloat (copies[i], v.expected)) << k.name << ", copy " << i << ", " << describe (v.x, copies[i], v.expected);
        }
        for (size_t shift = 0; shift < 8; ++shift)
        {
            std::vector<float> input (shift, 0.25f);
            for (const auto& v : k.values)
                input.push_back (v.x);
            auto values = input;
            k.batch (values.data(), static_cast<int> (values.size()));
            for (size_t i = shift; i < values.size(); ++i)
            {
                const float expected = k.values[i - shift].expected;
                EXPECT_TRUE (sameFloat (values[i], expected)) << k.name << ", shifted by " << shift << ", " << describe (input[i], values[i], expected);
            }
        }
    }
}

// The three arrays of a sample's exponentials, each a rotation of the stored arguments.
TEST_P (EngineMathLevels, ExpOfThreeArraysGivesTheStoredFloats)
{
    const int n = static_cast<int> (std::size (expValues));
    std::vector<float> arrays[3];
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < n; ++i)
            arrays[a].push_back (expValues[(i + 5 * a) % n].x);
    BatchMath::exp (arrays[0].data(), arrays[1].data(), arrays[2].data(), n);
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < n; ++i)
        {
            const auto& v = expValues[(i + 5 * a) % n];
            EXPECT_TRUE (sameFloat (arrays[a][size_t (i)], v.expected)) << "array " << a << ", " << describe (v.x, arrays[a][size_t (i)], v.expected);
        }
}

// A million arguments spread over every exponent, one at a time and in arrays of 1021 (no whole
// number of any pack), against the digest of the library's results.
TEST_P (EngineMathLevels, SweepGivesTheStoredDigest)
{
    const auto input = sweep();
    for (const auto& k : kernels)
    {
        std::vector<float> one (input.size());
        std::transform (input.begin(), input.end(), one.begin(), k.one);
        EXPECT_EQ (digestOf (one), k.sweepDigest) << k.name << ", one value at a time";

        auto batch = input;
        for (size_t i = 0; i < batch.size(); i += 1021)
            k.batch (batch.data() + i, static_cast<int> (std::min<size_t> (1021, batch.size() - i)));
        EXPECT_EQ (digestOf (batch), k.sweepDigest) << k.name << ", in arrays";
    }
}

INSTANTIATE_TEST_SUITE_P (EngineMath, EngineMathLevels, laneLevels(), laneLevelName);

// The stored values are the library's own where it is the library they come from.
TEST (EngineMath, StoredValuesAreTheLibrarys)
{
    SKIP_UNLESS_REFERENCE_LIBRARY (true);
    const struct
    {
        const char* name;
        float (*library) (float);
        const Kernel& kernel;
    } libraries[] = {
        { "expf", [] (float x) { return std::exp (x); }, kernels[0] },
        { "tanf", [] (float x) { return std::tan (x); }, kernels[1] },
        { "atanf", [] (float x) { return std::atan (x); }, kernels[2] },
        { "sinf", [] (float x) { return std::sin (x); }, kernels[3] },
    };
    const auto input = sweep();
    for (const auto& l : libraries)
    {
        for (const auto& v : l.kernel.values)
        {
            const float got = l.library (v.x);
            EXPECT_TRUE (sameFloat (got, v.expected)) << l.name << ", " << describe (v.x, got, v.expected);
        }
        std::vector<float> results (input.size());
        std::transform (input.begin(), input.end(), results.begin(), l.library);
        EXPECT_EQ (digestOf (results), l.kernel.sweepDigest) << l.name;
    }
}

// TAMO_SIMD names the level; one the processor lacks, or a name of none, leaves the widest it
// has, and says so.
TEST (SimdLevel, TamoSimdNamesTheLevel)
{
    using L = SimdLevel::Level;
    const struct
    {
        const char* wanted;
        L widest, expected;
        bool refused;
    } cases[] = {
        { nullptr, L::avx2, L::avx2, false },  { "", L::avx512, L::avx512, false },
        { "sse2", L::avx2, L::baseline, false }, { "avx2", L::avx512, L::avx2, false },
        { "avx512", L::avx512, L::avx512, false }, { "avx2", L::avx2, L::avx2, false },
        { "avx512", L::avx2, L::avx2, true },  { "avx2", L::baseline, L::baseline, true },
        { "AVX2", L::avx2, L::avx2, true },    { "neon", L::baseline, L::baseline, true },
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        const L got = SimdLevel::levelNamed (c.wanted, c.widest);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string name = c.wanted == nullptr ? "(unset)" : c.wanted;
        EXPECT_EQ (got, c.expected) << name;
        EXPECT_EQ (! said.empty(), c.refused) << name << ": " << said;
        if (c.refused)
        {
            EXPECT_NE (said.find (name), std::string::npos) << said;
        }
    }
}

// The level the tests run at is the one the environment asks for, where the processor has it.
TEST (SimdLevel, StartsAtTheNamedLevel)
{
    const char* wanted = std::getenv ("TAMO_SIMD");
    const std::string name = wanted == nullptr ? "" : wanted;
    EXPECT_EQ (SimdLevel::avx2(), SimdLevel::startLevel() >= SimdLevel::Level::avx2);
    EXPECT_EQ (SimdLevel::avx512(), SimdLevel::startLevel() >= SimdLevel::Level::avx512);
    if (name == "sse2")
    {
        EXPECT_EQ (SimdLevel::startLevel(), SimdLevel::Level::baseline);
    }
    else if (name == "avx2")
    {
        EXPECT_LE (SimdLevel::startLevel(), SimdLevel::Level::avx2);
    }
}
