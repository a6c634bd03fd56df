#include <gtest/gtest.h>

#include "LaneLevels.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SimdLevel.h"
#include "Engine/voice/EnvelopeLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
struct Start
{
    EnvelopeState state;
    float value;
    float sustain;
    float coef = std::numeric_limits<float>::quiet_NaN(); // NaN: the stage's own
};

// Values on both sides of each stage's end, a few floats apart: the attack's v - 1 against -0.1,
// the decay's v - sustain against 0.00001 (with the sustain at zero the difference is v itself,
// every float near the end), the release's v against 0.00002.
std::vector<Start> startsAtTheStageEnds()
{
    std::vector<Start> starts;
    const auto around = [&starts] (EnvelopeState state, float centre, float sustain)
    {
        float v = centre;
        for (int k = 0; k < 6; ++k)
            v = std::nextafter (v, -1.0f);
        for (int k = 0; k <= 12; ++k, v = std::nextafter (v, 2.0f))
            starts.push_back ({ state, v, sustain });
    };
    around (EnvelopeState::Attack, 0.9f, 0.5f);
    around (EnvelopeState::Decay, 0.25001f, 0.25f);
    around (EnvelopeState::Decay, 0.00001f, 0.0f);
    around (EnvelopeState::Release, 0.00002f, 0.5f);
    starts.push_back ({ EnvelopeState::Sustain, 0.4f, 0.95f }); // held at 0.9
    starts.push_back ({ EnvelopeState::Sustain, 0.4f, 0.3f });
    starts.push_back ({ EnvelopeState::Silent, 0.0f, 0.3f });
    starts.push_back ({ EnvelopeState::Attack, 0.2f, 0.3f });
    starts.push_back ({ EnvelopeState::Release, 0.6f, 0.3f });
    starts.push_back ({ EnvelopeState::Attack, -0.0f, 0.3f, 0.0f }); // stays -0
    return starts;
}

AdsrEnvelope makeEnvelope (const Start& start)
{
    AdsrEnvelope e;
    e.sampleRate = 44100.0f;
    e.setAttack (3.0f);
    e.setDecay (40.0f);
    e.setSustain (start.sustain);
    e.setRelease (25.0f);
    e.value = start.value;
    e.state = start.state;
    switch (start.state)
    {
        case EnvelopeState::Attack:  e.coef = e.attackCoefficient (e.effectiveAttack); break;
        case EnvelopeState::Decay:   e.coef = e.decayCoefficient (start.sustain, e.effectiveDecay); break;
        case EnvelopeState::Release: e.coef = e.releaseCoefficient (e.effectiveRelease); break;
        default:                     break;
    }
    if (! std::isnan (start.coef))
        e.coef = start.coef;
    return e;
}

uint32_t bits (float x)
{
    return std::bit_cast<uint32_t> (x);
}
} // namespace

// Envelopes stepped side by side must step as each envelope alone does, value, stage and output,
// right at the stage ends, in every kind of pack; and report exactly the lanes whose stage ends.
class EnvelopeLanesStep : public LaneLevelTest
{
};

TEST_P (EnvelopeLanesStep, EachLaneStepsAsItsEnvelopeAlone)
{
    const auto starts = startsAtTheStageEnds();
    const float factors[] = { 1.0f, 0.8f, 0.35f };

    for (int n : { 13, 15, 16, 17, 24, 31, 32 }) // every split of sixteen, eight, four and one
    {
        for (size_t first = 0; first < starts.size(); first += (size_t) n)
        {
            std::vector<AdsrEnvelope> inLanes ((size_t) n), alone ((size_t) n);
            EnvelopeLanes lanes;
            alignas (32) float out[EnvelopeLanes::maxLanes] = {};
            lanes.out = out;
            for (int k = 0; k < n; ++k)
            {
                inLanes[(size_t) k] = alone[(size_t) k] = makeEnvelope (starts[(first + (size_t) k) % starts.size()]);
                lanes.take (k, inLanes[(size_t) k], factors[k % 3]);
            }

            for (int sample = 0; sample < 3; ++sample)
            {
                uint32_t releasing = 0;
                for (int k = 0; k < n; ++k)
                    if (alone[(size_t) k].state == EnvelopeState::Release)
                        releasing |= 1u << k;

                // The lanes a step reports ending (one lane at a time, on a copy).
                EnvelopeLanes probe = lanes;
                alignas (32) float probeOut[EnvelopeLanes::maxLanes];
                probe.out = probeOut;
                uint32_t ends = 0;
                for (int k = 0; k < n; ++k)
                    ends |= (uint32_t) EnvelopeKernels::step<ScalarPack> (probe, k) << k;

                lanes.releasing = 0;
                runLanes (lanes, n, SimdLevel::envelopeAvx2, EnvelopeKernels::stepPack<BaselinePack>,
                          EnvelopeKernels::stepPack<ScalarPack>);
                EXPECT_EQ (lanes.releasing, releasing) << "lanes " << n << " sample " << sample;

                for (int k = 0; k < n; ++k)
                {
                    auto& e = alone[(size_t) k];
                    const auto& start = starts[(first + (size_t) k) % starts.size()];
                    const auto before = e.state;
                    const float expected = e.processSample() * factors[k % 3];
                    ASSERT_EQ ((ends >> k) & 1, e.state != before ? 1u : 0u) << "a stage end, lanes " << n << " lane " << k;
                    const auto where = ::testing::Message() << "lanes " << n << " lane " << k << " sample " << sample
                                                            << " from state " << (int) start.state << " value "
                                                            << start.value << " sustain " << start.sustain;
                    ASSERT_EQ (bits (out[k]), bits (expected)) << where;
                    ASSERT_EQ (bits (lanes.value[k]), bits (e.value)) << where;
                    ASSERT_EQ (lanes.state[k], (int) e.state) << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Lanes, EnvelopeLanesStep, laneLevels(), laneLevelName);
