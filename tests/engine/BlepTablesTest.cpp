/*
 * Checks the four BLEP tables against values worked out independently in double precision, once
 * ensureBuilt has filled them. It also checks that each table mirrors around index 1024 and is
 * near zero at entries 0 and 2048.
 */
#include <gtest/gtest.h>

#include "Engine/oscillators/BlepTables.h"

#include <cmath>

namespace
{
struct TableValue
{
    const char* name;
    const float* table;
    int index;
    float expected;
};

// Reference values of the windowed-sinc rule, evaluated independently in double precision.
TEST (BlepTables, MatchReferenceValues)
{
    // Fills the tables before any entry is read.
    BlepTables::ensureBuilt();
    const TableValue cases[] = {
        { "blep", blep, 0, 0.0f },
        { "blep", blep, 960, -0.0878675f },
        { "blep", blep, 896, 0.0454546f },
        { "blep", blep, 1008, 0.2585058f },
        { "blep", blep, 1024, 0.5f },
        { "blepd2", blepd2, 960, 0.0657387f },
        { "blepd2", blepd2, 896, -0.0831105f },
        { "blamp", blamp, 1024, 0.0063599f },
        { "blamp", blamp, 960, -0.0007554f },
        { "blampd2", blampd2, 1024, 0.0128666f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.table[c.index], c.expected, 2e-7) << c.name << "[" << c.index << "]";
}

TEST (BlepTables, SymmetricAndVanishingAtBothEnds)
{
    for (const float* table : { blep, blamp, blepd2, blampd2 })
    {
        // Each j from 0 to 1024 is compared with its mirror 2048 - j; for example, 960 pairs with
        // 1088.
        for (int j = 0; j <= 1024; ++j)
            ASSERT_NEAR (table[j], table[2048 - j], 1e-7f) << j;
        EXPECT_NEAR (table[0], 0.0f, 1e-7f);
        EXPECT_NEAR (table[2048], 0.0f, 1e-7f);
    }
}

} // namespace
