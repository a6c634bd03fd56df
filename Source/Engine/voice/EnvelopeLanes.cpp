#include "Engine/voice/EnvelopeLanes.h"

#include <algorithm>

void EnvelopeLanes::take (int k, AdsrEnvelope& e, float factor) noexcept
{
    envelope[k] = &e;
    value[k] = e.value;
    coef[k] = e.coef;
    sustain[k] = e.effectiveSustain;
    plateau[k] = std::min (0.9f, e.effectiveSustain);
    state[k] = static_cast<int> (e.state);
    velocityFactor[k] = factor;
}

void EnvelopeLanes::publish() const noexcept
{
    for (uint32_t lanes = releasing; lanes != 0; lanes &= lanes - 1)
        give (__builtin_ctz (lanes));
}

void EnvelopeLanes::stageEnds (int k) noexcept
{
    auto& e = *envelope[k];
    e.value = value[k];
    out[k] = e.processSample() * velocityFactor[k];
    value[k] = e.value;
    coef[k] = e.coef;
    state[k] = static_cast<int> (e.state);
}
