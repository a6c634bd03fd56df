#pragma once

#include "Engine/simd/SimdLevel.h"

#include <gtest/gtest.h>
#include <string>

// The lane widths a suite runs in on this processor: the widest it has (sixteen lanes where it
// has AVX-512), capped at AVX2 (eight), and the baseline packs.
inline auto laneLevels()
{
    return testing::Values (SimdLevel::Level::avx512, SimdLevel::Level::avx2, SimdLevel::Level::baseline);
}

inline std::string laneLevelName (const testing::TestParamInfo<SimdLevel::Level>& info)
{
    switch (info.param)
    {
        case SimdLevel::Level::avx512:
            return "WidestLanes";
        case SimdLevel::Level::avx2:
            return "Avx2Lanes";
        case SimdLevel::Level::baseline:
            break;
    }
    return "BaselineLanes";
}

// Runs each test at its level, and the start-up level again after.
class LaneLevelTest : public testing::TestWithParam<SimdLevel::Level>
{
protected:
    void SetUp() override { SimdLevel::choose (GetParam()); }
    void TearDown() override { SimdLevel::choose (SimdLevel::startLevel()); }
};
