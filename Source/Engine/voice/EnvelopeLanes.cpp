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

// Only the value: the stage and its coefficient change in the envelope itself (stageEnds, or a
// setter), so the envelope's own are the current ones.
void EnvelopeLanes::publish (int count) const noexcept
{
    for (int k = 0; k < count; ++k)
        envelope[k]->value = value[k];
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
