#include "Engine/voice/EnvelopeLanes.h"

void EnvelopeLanes::take (int k, AdsrEnvelope& e, float factor) noexcept
{
    envelope[k] = &e;
    value[k] = e.value;
    coef[k] = e.coef;
    sustain[k] = e.effectiveSustain;
    state[k] = static_cast<int> (e.state);
    velocityFactor[k] = factor;
}

void EnvelopeLanes::give (int k) const noexcept
{
    auto& e = *envelope[k];
    e.value = value[k];
    e.coef = coef[k];
    e.state = static_cast<EnvelopeState> (state[k]);
}

void EnvelopeLanes::stageEnds (int k) noexcept
{
    give (k);
    auto& e = *envelope[k];
    out[k] = e.processSample() * velocityFactor[k];
    value[k] = e.value;
    coef[k] = e.coef;
    state[k] = static_cast<int> (e.state);
}
