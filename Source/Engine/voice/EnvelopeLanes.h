#pragma once

#include "Engine/voice/AdsrEnvelope.h"

#include <cstdint>

// The envelopes of one kind (amp or filter) of the held voices side by side: what
// AdsrEnvelope::processSample does, times the voice's velocity factor. A stage that ends goes
// through the voice's own envelope one lane at a time, which computes the next stage's
// coefficient and keeps the voice's stage current (the engine reads the amp envelope's stage to
// skip silent voices). The value goes back at settle, and while a lane releases every sample
// (publish): a release-time setter, on any thread, computes its coefficient from it.
struct EnvelopeLanes
{
    static constexpr int maxLanes = 32;

    void take (int k, AdsrEnvelope& envelope, float velocityFactor) noexcept;
    void give (int k) const noexcept { envelope[k]->value = value[k]; }
    void publish() const noexcept; // the releasing lanes'

    // A lane whose stage ends this sample, through its envelope.
    void stageEnds (int k) noexcept;

    alignas (32) float value[maxLanes];
    alignas (32) float coef[maxLanes];
    alignas (32) float sustain[maxLanes];        // effectiveSustain
    alignas (32) float plateau[maxLanes];        // the sustain stage's value, std::min (0.9f, sustain)
    alignas (32) float velocityFactor[maxLanes]; // 1 - (1 - velocity) * velocity amount
    alignas (32) int state[maxLanes];            // EnvelopeState
    float* out = nullptr;                        // this sample's values times their factors
    uint32_t releasing = 0;                      // lanes in their release stage (bit k for lane k)
    AdsrEnvelope* envelope[maxLanes];
};

namespace EnvelopeKernels
{
// Returns the lanes whose stage ends; their value stays for stageEnds.
template <typename P>
inline int step (EnvelopeLanes& l, int i) noexcept
{
    using F = typename P::F;
    const F one = P::set1 (1.0f);
    const F attackEnd = P::set1 (-0x1.99999ap-4f); // largest float below -0.1
    const F decayEnd = P::set1 (0x1.4f8b5ap-17f);  // smallest float above 0.00001
    const F releaseEnd = P::set1 (0x1.4f8b58p-16f); // largest float below 0.00002
    const F v = P::load (l.value + i);
    const F c = P::load (l.coef + i);
    const F es = P::load (l.sustain + i);
    const auto st = P::loadInt (l.state + i);
    const auto attack = P::equals (st, static_cast<int> (EnvelopeState::Attack));
    const auto decay = P::equals (st, static_cast<int> (EnvelopeState::Decay));
    const auto sustain = P::equals (st, static_cast<int> (EnvelopeState::Sustain));
    const auto release = P::equals (st, static_cast<int> (EnvelopeState::Release));

    // The stage ends compare a float with a double threshold that no float equals; each is the
    // float compare with the threshold's float neighbour on the near side.
    const auto ends = P::either (P::either (P::both (attack, P::less (attackEnd, P::sub (v, one))),
                                            P::both (decay, P::less (P::sub (v, es), decayEnd))),
                                 P::butNot (release, P::less (releaseEnd, v)));

    const F attackValue = P::sub (v, P::mul (P::sub (one, v), c));
    const F decayValue = P::add (v, P::mul (v, c));
    const F sustainValue = P::load (l.plateau + i);
    const F releaseValue = P::add (P::add (P::mul (v, c), v), P::set1 (1e-18f));
    F next = P::select (attack, attackValue,
                        P::select (decay, decayValue, P::select (sustain, sustainValue, P::select (release, releaseValue, P::set1 (0.0f)))));
    next = P::select (ends, v, next);
    P::store (l.value + i, next);
    P::store (l.out + i, P::mul (next, P::load (l.velocityFactor + i)));
    l.releasing |= static_cast<uint32_t> (P::moveMask (release)) << i;
    return P::moveMask (ends);
}

template <typename P>
inline void stepPack (EnvelopeLanes& l, int i) noexcept
{
    for (int ends = step<P> (l, i); ends != 0; ends &= ends - 1)
        l.stageEnds (i + __builtin_ctz (static_cast<unsigned> (ends)));
}
} // namespace EnvelopeKernels
