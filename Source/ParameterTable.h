#pragma once

#include "Engine/EngineParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// IDs of engine indexes 1..79; entry i - 1 belongs to index i. Index 0 has no entry.
extern const char* const engineParameterIds[EngineParam::count - 1];

// The parameter ID of an engine index; "Undefined" for 0 and for any index outside 1..79.
const char* getEngineParameterId (int index) noexcept;

// The value text of engine index `index` for a normalised value, as shown by hosts and generic
// displays. The length limit the framework passes is ignored: texts are never shortened.
std::function<juce::String (float value, int maximumStringLength)> engineValueToText (int index);

// The 80 engine parameters (index order) followed by the 7 reverb and 6 phaser parameters.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
