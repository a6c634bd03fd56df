#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "VornBank.h"

#include <memory>

// The stored state: the bank block (every program, the current program number and the effect
// settings) and the current-program block, both XML in JUCE's binary wrapper.
namespace StateFormat
{
// The effect parameters' IDs, which also name their attributes in the bank block.
extern const char* const effectParameterIds[13];

// The XML of a state block, or nothing when the block is damaged or could not be a state at all.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

// The bank block's root element, with the effect values the tree holds.
juce::XmlElement writeBank (const VornBank& bank, juce::AudioProcessorValueTreeState& tree);

// Reads the programs into the bank and the effect values into the tree; returns the program to
// select (0 when the stored one is missing or outside the bank). The bank's current program does
// not move.
int readBank (const juce::XmlElement& root, VornBank& bank, juce::AudioProcessorValueTreeState& tree);

// The current-program block's root element.
juce::XmlElement writeProgram (const VornParams& program);

// One stored program, from a "program" element or a current-program root: values and name.
void readProgram (const juce::XmlElement& element, VornParams& program);
} // namespace StateFormat
