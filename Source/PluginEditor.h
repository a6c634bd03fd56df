#pragma once

#include "PluginProcessor.h"

class VornAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VornAudioProcessorEditor (VornAudioProcessor&);
    ~VornAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VornAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessorEditor)
};
