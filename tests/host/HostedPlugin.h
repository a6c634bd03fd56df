#pragma once

// The built VST3 and LV2, loaded through JUCE's own hosting classes as a host loads them.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace tamo::test
{
enum class Format
{
    vst3,
    lv2
};

std::string formatName (const testing::TestParamInfo<Format>& info);

// One format object per instance: the LV2 format keeps a lilv world that we scan into.
struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Null instance, with the reason in error, when the plug-in cannot be found or made.
Loaded load (Format which, double sampleRate, int blockSize, juce::String& error);

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);
} // namespace tamo::test
