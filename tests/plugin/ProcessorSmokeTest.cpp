#include <gtest/gtest.h>

#include "PluginProcessor.h"

TEST (ProcessorSmoke, ConstructsPreparesAndProcessesABlock)
{
    VornAudioProcessor processor;
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    processor.releaseResources();
}

TEST (PluginBundles, Lv2ManifestCarriesTheStableUri)
{
    const juce::File manifest = juce::File (TAMO_LV2_BUNDLE).getChildFile ("manifest.ttl");
    ASSERT_TRUE (manifest.existsAsFile()) << manifest.getFullPathName();
    EXPECT_TRUE (manifest.loadFileAsString().contains ("<urn:quenlabs:tamo-synth-2>"));
}
