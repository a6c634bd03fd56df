#pragma once

// VoiceBank's stages of one internal sample, in their order, written once for every way of
// running them: VoiceBank.cpp runs each stage through its entry for the processor's lanes,
// LanesAvx2.cpp compiles all of them into one function for eight lanes, so that eight voices enter
// the wide code once a sample instead of once per stage. Include only from those two files.
#include "Engine/oscillators/OscillatorLanes.h"
#include "Engine/simd/BatchMath.h"
#include "Engine/simd/VoiceLanes.h"
#include "Engine/voice/EnvelopeLanes.h"
#include "Engine/voice/VoiceBank.h"

// Each stage by name: its kernel on the pack of lanes P from lane i. A runner (VoiceBank::stages'
// Run) hands it the packs, or runs a faster form of the same kernel in their place.
namespace VoiceStages
{
struct EnvelopeStep
{
    template <typename P>
    void pack (EnvelopeLanes& l, int i) const noexcept
    {
        EnvelopeKernels::stepPack<P> (l, i);
    }
};

struct Modulation
{
    VoiceLanes::ModulationShared shared;
    template <typename P>
    void pack (VoiceLanes::ModulationLanes& l, int i) const noexcept
    {
        VoiceLanes::modulation<P> (l, i, shared);
    }
};

struct OscillatorDraw
{
    template <typename P>
    void pack (OscillatorLanes& l, int i) const noexcept
    {
        OscillatorKernels::draw<P> (l, i);
    }
};

struct OscillatorArguments
{
    template <typename P>
    void pack (OscillatorLanes& l, int i) const noexcept
    {
        OscillatorKernels::arguments<P> (l, i);
    }
};

struct Oscillators
{
    OscillatorKernels::Switches switches;
    template <typename P>
    void pack (OscillatorLanes& l, int i) const noexcept
    {
        // The slots found again for each pack: kept, their fields' addresses would each take a
        // register, spilled around the events' calls.
        OscillatorKernels::oscillators<P> (l, l.slots(), switches, i);
    }
};

struct ShapeInput
{
    template <typename P>
    void pack (VoiceLanes::ShapeLanes& l, int i) const noexcept
    {
        VoiceLanes::shapeInput<P> (l, i);
    }
};

struct CutoffWarp
{
    template <typename P>
    void pack (VoiceLanes::CutoffLanes& l, int i) const noexcept
    {
        VoiceLanes::cutoffWarp<P> (l, i);
    }
};

// The amp gain times the filter's output, lane k to out[k].
struct Output
{
    const float* filtered;
    float* out;
    template <typename P>
    void pack (const VoiceLanes::ModulationLanes& l, int i) const noexcept
    {
        const auto v = P::mul (P::load (l.gain + i), P::load (filtered + i));
        if constexpr (P::width == 1)
            out[i] = v;
        else
            P::storeu (out + i, v);
    }
};

struct TwoPole
{
    template <typename P>
    void pack (VoiceLanes::TwoPoleLanes& l, int i) const noexcept
    {
        VoiceLanes::twoPole<P> (l, i);
    }
};
} // namespace VoiceStages

// VornVoice::ProcessSample's stages, in its order; each voice's own order is all that counts. The
// caller has written this sample's LFO, vibrato, controls and notes into the modulation lanes and
// the resonance into the filter lanes. Lane k's output goes to out[k]. Run::run (stage, lanes,
// count) runs a stage over lanes [0, count), Run::tan the filters' tan.
template <typename Run, bool gainsFirst>
inline void VoiceBank::stages (int n, float* out) noexcept
{
    for (auto* envelopes : { &filterEnvelopes, &ampEnvelopes })
    {
        if (envelopes->resting (n))
            continue;
        envelopes->releasing = 0;
        Run::run (VoiceStages::EnvelopeStep {}, *envelopes, n);
        envelopes->publish();
    }

    auto& m = modulationLanes;
    Run::run (VoiceStages::Modulation { VoiceLanes::modulationShared (m) }, m, n);
    m.ringIndex = (m.ringIndex - 1) & (VoiceLanes::ModulationLanes::ringSize - 1);

    // Pulse width and pitch modulation enter the oscillators undelayed.
    auto& o = oscillatorLanes;
    Run::run (VoiceStages::OscillatorDraw {}, o, n);
    Run::run (VoiceStages::OscillatorArguments {}, o, n);
    BatchMath::exp (m.cutoffArgument, o.exp1, o.exp2, n); // now the cutoff's exponential and the oscillators'

    // The filters' gains: only the filters wait for them. Before the oscillators, so that these
    // overlap tan's long chain, for the two samples of an oversampled output sample; otherwise,
    // and on the sixteen-lane entries, last (each measured the faster there).
    const auto filterGains = [this, n]
    {
        Run::run (VoiceStages::CutoffWarp {}, cutoffLanes, n);
        Run::tan (cutoffLanes.warp, n); // now the filters' gains
    };
    if constexpr (gainsFirst)
        filterGains();
    Run::run (VoiceStages::Oscillators { OscillatorKernels::switches (o) }, o, n);
    o.countSample();
    Run::run (VoiceStages::ShapeInput {}, shapeLanes, n);
    if constexpr (! gainsFirst)
        filterGains();

    // With one filter type for all (the usual case) the stages above wrote the filters' inputs in
    // place.
    if (fourPoles.count != 0 && twoPoleCount != 0)
        feedMixedFilters();
    if (fourPoles.count != 0)
        fourPoles.process();
    if (twoPoleCount != 0)
        Run::run (VoiceStages::TwoPole {}, twoPoleLanes, twoPoleCount);

    if (filterOutput != nullptr)
        Run::run (VoiceStages::Output { filterOutput, out }, m, n);
    else
        outputMixedFilters (out);
}

// One copy of the stages, run twice: the LFO value and vibrato are all that differ between the two
// samples.
template <typename Run>
bool VoiceBank::stagesTwice (int n, float lfo2, float vibrato2, bool stopIfSilent, float* out1, float* out2) noexcept
{
    const uint32_t lanes = heldCount >= maxVoices ? ~0u : (1u << heldCount) - 1; // not the idle lanes
    for (float* out = out1;; out = out2)
    {
        stages<Run, true> (n, out);
        if (out == out2)
            return true;
        if (stopIfSilent && (ampEnvelopes.silent & lanes) != 0)
            return false;
        modulationLanes.lfo = lfo2;
        modulationLanes.vibrato = vibrato2;
    }
}
