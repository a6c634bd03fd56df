#include "Engine/voice/EnvelopeLanes.h"

#include <algorithm>
#include <limits>

void EnvelopeLanes::take (int k, AdsrEnvelope& e, float factor) noexcept
{
    envelope[k] = &e;
    value[k] = e.value;
    coef[k] = e.coef;
    sustain[k] = e.effectiveSustain;
    state[k] = static_cast<int> (e.state);
    velocityFactor[k] = factor;
    formStage (k);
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
    formStage (k);
}

void EnvelopeLanes::formStage (int k) noexcept
{
    // The ends compare a float with a double threshold that no float equals: each is the compare
    // with the threshold's float neighbour on the near side. The attack's value - (1 - value) *
    // coef is value + (value - 1) * coef, the release's value * coef + value the other way round,
    // and -0 added changes nothing: the same floats.
    constexpr float never = -std::numeric_limits<float>::infinity();
    settled &= ~(1u << k);
    silent &= ~(1u << k);
    from[k] = 0.0f;
    sign[k] = 1.0f;
    end[k] = never;
    base[k] = 0.0f;
    offset[k] = -0.0f;
    stillValue[k] = 0.0f;
    still[k] = 0;
    releases[k] = 0;
    switch (static_cast<EnvelopeState> (state[k]))
    {
        case EnvelopeState::Attack: // value - 1 > -0.1
            from[k] = 1.0f;
            sign[k] = -1.0f;
            end[k] = 0x1.99999ap-4f; // minus the largest float below -0.1
            base[k] = 1.0f;
            break;
        case EnvelopeState::Decay: // value - sustain < 0.00001
            from[k] = sustain[k];
            end[k] = 0x1.4f8b5ap-17f; // the smallest float above 0.00001
            break;
        case EnvelopeState::Sustain:
            still[k] = -1;
            stillValue[k] = std::min (0.9f, sustain[k]);
            break;
        case EnvelopeState::Release: // not value > 0.00002
            sign[k] = -1.0f;
            end[k] = -0x1.4f8b58p-16f; // minus the largest float below 0.00002
            offset[k] = 1e-18f;
            releases[k] = -1;
            break;
        case EnvelopeState::Silent:
            silent |= 1u << k;
            [[fallthrough]];
        default:
            still[k] = -1;
            break;
    }
}
