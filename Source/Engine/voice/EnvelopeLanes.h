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

    alignas (64) float value[maxLanes];
    alignas (64) float coef[maxLanes];
    alignas (64) float sustain[maxLanes];        // effectiveSustain
    alignas (64) float velocityFactor[maxLanes]; // 1 - (1 - velocity) * velocity amount
    alignas (64) int state[maxLanes];            // EnvelopeState
    // This sample's values times their factors: the same array at every step, since a settled
    // lane's is not written again.
    float* out = nullptr;
    uint32_t releasing = 0; // lanes in their release stage (bit k for lane k)
    // Lanes in a still stage that have stepped in it already: their value and out stay as they
    // are until the stage changes, so a pack of them all is not stepped.
    uint32_t settled = 0;
    // Lanes in silence, kept wherever a stage is formed: the engine asks for them every sample.
    uint32_t silent = 0;
    // All lanes [0, n) settled: nothing releases and a step would change nothing.
    bool resting (int n) const noexcept
    {
        const uint32_t lanes = n >= maxLanes ? ~0u : (1u << n) - 1;
        return (settled & lanes) == lanes;
    }
    AdsrEnvelope* envelope[maxLanes];

    // Each lane's running stage in one form, so that a step needs no per-stage branches: the
    // stage ends where (value - from) * sign < end, or where it does not for a release; a moving
    // stage's next value is (value + (value - base) * coef) + offset, a still stage's is
    // stillValue. Formed from state and sustain whenever the stage changes.
    void formStage (int k) noexcept;
    alignas (64) float from[maxLanes];
    alignas (64) float sign[maxLanes];
    alignas (64) float end[maxLanes];
    alignas (64) float base[maxLanes];
    alignas (64) float offset[maxLanes];
    alignas (64) float stillValue[maxLanes];
    alignas (64) int still[maxLanes];    // -1 in sustain and silence, else 0
    alignas (64) int releases[maxLanes]; // -1 in release, else 0
};

namespace EnvelopeKernels
{
// Returns the lanes whose stage ends; their value stays for stageEnds.
template <typename P>
inline int step (EnvelopeLanes& l, int i) noexcept
{
    using F = typename P::F;
    const F v = P::load (l.value + i);
    const auto releases = P::loadInt (l.releases + i);
    const auto below = P::less (P::mul (P::sub (v, P::load (l.from + i)), P::load (l.sign + i)), P::load (l.end + i));
    const auto ends = P::either (P::butNot (below, releases), P::butNot (releases, below));

    const F moved = P::add (P::add (v, P::mul (P::sub (v, P::load (l.base + i)), P::load (l.coef + i))), P::load (l.offset + i));
    F next = P::select (P::loadInt (l.still + i), P::load (l.stillValue + i), moved);
    next = P::select (ends, v, next);
    P::store (l.value + i, next);
    P::store (l.out + i, P::mul (next, P::load (l.velocityFactor + i)));
    l.releasing |= static_cast<uint32_t> (P::moveMask (releases)) << i;
    return P::moveMask (ends);
}

template <typename P>
inline void stepPack (EnvelopeLanes& l, int i) noexcept
{
    constexpr uint32_t pack = P::width == 32 ? ~0u : (1u << P::width) - 1;
    if (((l.settled >> i) & pack) == pack)
        return;
    const int ends = step<P> (l, i);
    l.settled |= static_cast<uint32_t> (P::moveMask (P::loadInt (l.still + i)) & ~ends) << i;
    for (int end = ends; end != 0; end &= end - 1)
        l.stageEnds (i + __builtin_ctz (static_cast<unsigned> (end)));
}
} // namespace EnvelopeKernels
