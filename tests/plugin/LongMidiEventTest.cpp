#include <gtest/gtest.h>

#include "PluginProcessor.h"

// Events longer than 8 bytes (system exclusive) are held on the heap by the callback's look-ahead
// messages. Replacing them must neither disturb the notes around them nor lose that memory (the
// sanitizer build's leak check sees the latter).
TEST (LongMidiEvents, PassThroughTheCallbackBetweenNotes)
{
    VornAudioProcessor processor;
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    const juce::uint8 longPayload[] = { 0x7d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };
    const juce::uint8 shortPayload[] = { 0x7d, 1 };
    juce::AudioBuffer<float> buffer (2, 256);
    float peak = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer midi;
        // Long after long, long after short and short after long, in both look-ahead slots.
        midi.addEvent (juce::MidiMessage::createSysExMessage (longPayload, (int) sizeof (longPayload)), 0);
        midi.addEvent (juce::MidiMessage::createSysExMessage (longPayload, (int) sizeof (longPayload)), 1);
        midi.addEvent (juce::MidiMessage::createSysExMessage (shortPayload, (int) sizeof (shortPayload)), 2);
        midi.addEvent (juce::MidiMessage::createSysExMessage (longPayload, (int) sizeof (longPayload)), 3);
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 4);
        midi.addEvent (juce::MidiMessage::createSysExMessage (longPayload, (int) sizeof (longPayload)), 5);

        buffer.clear();
        processor.processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 256));
    }

    EXPECT_GT (peak, 0.01f); // the note between the long events sounds
    processor.releaseResources();
}
