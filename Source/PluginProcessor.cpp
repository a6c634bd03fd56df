#include "PluginProcessor.h"
#include "PluginEditor.h"

VornAudioProcessor::VornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
{
}

VornAudioProcessor::~VornAudioProcessor() = default;

void VornAudioProcessor::prepareToPlay (double, int) {}
void VornAudioProcessor::releaseResources() {}

bool VornAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

juce::AudioProcessorEditor* VornAudioProcessor::createEditor() { return new VornAudioProcessorEditor (*this); }
bool VornAudioProcessor::hasEditor() const { return true; }

const juce::String VornAudioProcessor::getName() const { return JucePlugin_Name; }
bool VornAudioProcessor::acceptsMidi() const { return true; }
bool VornAudioProcessor::producesMidi() const { return false; }
bool VornAudioProcessor::isMidiEffect() const { return false; }
double VornAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int VornAudioProcessor::getNumPrograms() { return 1; }
int VornAudioProcessor::getCurrentProgram() { return 0; }
void VornAudioProcessor::setCurrentProgram (int) {}
const juce::String VornAudioProcessor::getProgramName (int) { return "Default"; }
void VornAudioProcessor::changeProgramName (int, const juce::String&) {}

void VornAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void VornAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
