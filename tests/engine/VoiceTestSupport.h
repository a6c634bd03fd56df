#pragma once

#include "EngineTestSupport.h"

#include <memory>
#include <utility>
#include <vector>

// A voice as the default program leaves it (taken from an engine set up the way the processor
// does), with the given parameter changes applied first. The engine's rate fields and table
// pointers come with the copy; its MTS link does not (null: equal temperament).
inline VornVoice makeProgramVoice (std::initializer_list<std::pair<int, float>> changes = {}, float hostRate = 44100.0f)
{
    auto engine = std::make_unique<SynthEngine>();
    prepareDefaultEngine (*engine, hostRate);
    for (const auto& [index, value] : changes)
        engine->applyParameter (index, value);
    settleSmoothers (*engine);
    VornVoice voice = engine->motherboard.voicePool[0];
    voice.mtsLinkPtr = nullptr;
    return voice;
}

inline std::vector<float> renderVoice (VornVoice& voice, size_t n)
{
    std::vector<float> out (n);
    for (auto& x : out)
        x = voice.ProcessSample();
    return out;
}
