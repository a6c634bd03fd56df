#include "Engine/SynthEngine.h"
#include "Engine/SameBits.h"

#include "Engine/tuning/MTSClient.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

namespace
{
// n steps of a smoother; a step that changes nothing would change nothing again, so the rest are
// skipped.
void stepSmoother (ParamSmoother& smoother, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float before = smoother.current;
        smoother.step();
        if (sameBits (smoother.current, before))
            return;
    }
}

// A decimator whose state is all +0 returns +0 for silent input and stays so.
bool isDrained (const HalfbandDecimator& decimator) noexcept
{
    return std::all_of (std::begin (decimator.state), std::end (decimator.state),
                        [] (float s) { return std::bit_cast<uint32_t> (s) == 0; });
}
} // namespace

bool SynthEngine::isSilent() const noexcept
{
    const auto& mb = motherboard;
    if (! mb.economyMode)
        return false;

    const int count = std::clamp (static_cast<int> (mb.voiceCount), 1, Motherboard::maxVoices);
    for (int i = 0; i < count; ++i)
        if (mb.voicePool[i].ampEnv.state != EnvelopeState::Silent)
            return false;
    return true;
}

void SynthEngine::renderSilence (float* left, float* right, int n)
{
    if (n <= 0)
        return;

    auto& mb = motherboard;

    // The tuning link as the first rendered sample leaves it; the voices read it only when they
    // sound, so one question for the run is enough.
    mb.refreshTuningLink();

    for (auto* s : { &cutoffSmoother, &pitchBendSmoother, &modWheelSmoother, &resonanceSmoother })
        stepSmoother (*s, n);

    const bool twice = mb.oversample;
    const int internalSteps = twice ? 2 * n : n;
    Lfo::deferBoth (mb.modLfo, true, mb.vibratoLfo, mb.vibratoEnabled, internalSteps);

    const int count = std::clamp (static_cast<int> (mb.voiceCount), 1, Motherboard::maxVoices);
    mb.linkVoicesInUse (count);
    for (int i = 0; i < count; ++i)
        mb.voicePool[i].processing = false; // what the economy test leaves on a silent voice
    mb.checkAllVoices();

    // No voice adds to the sums, which stay +0; at 2x the decimators still give out the tail of the
    // last sound until their state has drained to +0. The volume scales every sample.
    bool drained = ! twice || (isDrained (mb.decimatorLeft) && isDrained (mb.decimatorRight));
    bool volumeResting = false;
    int i = 0;

    for (; i < n && ! (drained && volumeResting); ++i)
    {
        const float before = volumeSmoother.current;
        volumeSmoother.step();
        volumeResting = sameBits (volumeSmoother.current, before);

        float l = 0.0f, r = 0.0f;
        if (! drained)
        {
            l = mb.decimatorLeft.decimate (0.0f, 0.0f);
            r = mb.decimatorRight.decimate (0.0f, 0.0f);
            drained = isDrained (mb.decimatorLeft) && isDrained (mb.decimatorRight);
        }
        left[i] = l * volumeSmoother.current;
        right[i] = r * volumeSmoother.current;
    }

    const float rest = 0.0f * volumeSmoother.current;
    std::fill (left + i, left + n, rest);
    std::fill (right + i, right + n, rest);

    // What updateSmoothers copies every sample, copied once.
    mb.setVoiceControls (cutoffSmoother.current, pitchBendSmoother.current, resonanceSmoother.current);
    mb.vibratoAmount = modWheelSmoother.current;
    mb.outputVolume = volumeSmoother.current;
}
