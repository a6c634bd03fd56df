#pragma once

#include "PluginProcessor.h"

namespace tamo::test
{
// Gives a fresh processor the random draws of another fresh one (per-voice deviations, oscillator
// phases, LFO generators), so both render the same samples from the same MIDI and settings.
inline void copyRandomDraws (VornAudioProcessor& to, const VornAudioProcessor& from)
{
    auto& target = to.synth.motherboard;
    const auto& source = from.synth.motherboard;
    for (int i = 0; i < Motherboard::maxVoices; ++i)
        target.voicePool[i] = source.voicePool[i];
    target.modLfo = source.modLfo;
    target.vibratoLfo = source.vibratoLfo;
}
} // namespace tamo::test
