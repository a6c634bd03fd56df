#include "PluginEditor.h"

VornAudioProcessorEditor::VornAudioProcessorEditor (VornAudioProcessor& p)
    : AudioProcessorEditor (&p), audioProcessor (p)
{
    setSize (1140, 450);
}

VornAudioProcessorEditor::~VornAudioProcessorEditor() = default;

void VornAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0a));
}

void VornAudioProcessorEditor::resized() {}
