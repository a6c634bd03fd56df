#pragma once

#include <juce_core/juce_core.h>

namespace DocumentFolder
{
// "Quenlabs/Vorn" in the user's documents folder, created with its sub-folders when missing; a
// symbolic link there is followed to its target. Asked afresh at every call.
juce::File locate();

// A file in its "MIDI" sub-folder.
juce::File midiFile (const juce::String& name);
} // namespace DocumentFolder
