#pragma once

#include "Engine/simd/EngineMath.h"

#include <cmath>

// Natural logarithms of (steepness + 1) for the steepness values the engine uses, rounded once to
// float so that every caller (setters and value texts) walks exactly the same curve.
namespace ExpScaleLog
{
    inline constexpr float ln20 = 2.9957323f;  // r = 19
    inline constexpr float ln36 = 3.583519f;   // r = 35
    inline constexpr float ln41 = 3.713572f;   // r = 40
    inline constexpr float ln61 = 4.1108737f;  // r = 60
    inline constexpr float ln11 = 2.3978953f;  // r = 10
    inline constexpr float ln121 = 4.7957907f; // r = 120
    inline constexpr float ln151 = 5.0172796f; // r = 150
    inline constexpr float ln901 = 6.8035054f; // r = 900
}

// The float constant ln(r + 1) for a steepness r; the listed values are the nearest floats, other
// steepness values fall back to the same rounding.
inline float expScaleLogOf (float r) noexcept
{
    if (r == 19.0f)  return ExpScaleLog::ln20;
    if (r == 35.0f)  return ExpScaleLog::ln36;
    if (r == 40.0f)  return ExpScaleLog::ln41;
    if (r == 60.0f)  return ExpScaleLog::ln61;
    if (r == 10.0f)  return ExpScaleLog::ln11;
    if (r == 120.0f) return ExpScaleLog::ln121;
    if (r == 150.0f) return ExpScaleLog::ln151;
    if (r == 900.0f) return ExpScaleLog::ln901;
    return static_cast<float> (std::log (static_cast<double> (r) + 1.0));
}

// Maps 0..1 onto min..max along an exponential curve; r sets the steepness. All in float.
inline float expScale (float v, float min, float max, float r) noexcept
{
    const float e = EngineMath::exp (v * expScaleLogOf (r));
    return ((e - 1.0f) / r) * (max - min) + min;
}
