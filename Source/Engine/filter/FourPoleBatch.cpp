/*
 * Moves filter states into lanes and back, and steps every lane in [0, count) at once. For each
 * lane, hold comes first, then setInput before each process, and release copies the four states
 * back afterwards. The settings taken by hold are only read by the step, so release returns just
 * the states.
 */
#include "Engine/filter/FourPoleBatch.h"

#include "Engine/simd/BatchMath.h"
#include "Engine/simd/EngineMath.h"
#include "Engine/filter/FourPoleLanes.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"

#include <cmath>

void FourPoleBatch::hold (int lane, const FilterSection& filter) noexcept
{
    lanes.s1[lane] = filter.s1;
    lanes.s2[lane] = filter.s2;
    lanes.s3[lane] = filter.s3;
    lanes.s4[lane] = filter.s4;
    lanes.res4Corr[lane] = filter.res4Corr;
    lanes.frac[lane] = filter.multimodeFrac;
    lanes.section[lane] = filter.multimodeSection;
    res4CorrInv[lane] = filter.res4CorrInv;
}

void FourPoleBatch::release (int lane, FilterSection& filter) const noexcept
{
    filter.s1 = lanes.s1[lane];
    filter.s2 = lanes.s2[lane];
    filter.s3 = lanes.s3[lane];
    filter.s4 = lanes.s4[lane];
}

void FourPoleBatch::process() noexcept
{
    // The three parts run in this order over all lanes, because each one reads the y values and
    // onePlusG that the previous part stored.
    runLanes (lanes, count, SimdLevel::fourPoleLoopAvx2, FourPoleLanes::feedbackLoop<BaselinePack>,
              FourPoleLanes::feedbackLoop<ScalarPack>);
    runLanes (lanes, count, SimdLevel::fourPoleMiddleAvx2, FourPoleLanes::middleStages<BaselinePack>,
              FourPoleLanes::middleStages<ScalarPack>);
    runLanes (lanes, count, SimdLevel::fourPoleLastAvx2, FourPoleLanes::lastStage<BaselinePack>,
              FourPoleLanes::lastStage<ScalarPack>);

    if (count < 4) // too few for the batch's lanes
        for (int i = 0; i < count; ++i)
            lanes.saturationInput[i] = EngineMath::atan (lanes.saturationInput[i]);
    else
        BatchMath::atan (lanes.saturationInput, count);
    // The result is res4CorrInv * atan(res4Corr * s), which stays close to s while s is small, so
    // the saturation bends only large stage-1 states.
    for (int i = 0; i < count; ++i)
        lanes.s1[i] = res4CorrInv[i] * lanes.saturationInput[i];
}
