#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
constexpr const char* effectParameterIds[] = {
    "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay", "reverbInputLPF",
    "reverbInputHPF", "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages",
    "phaserAnalog"
};

constexpr bool isEngineIndex (int index) noexcept
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (numEngineParameters);
}

// Indexes that are only stored and mirrored: "Undefined", "MidiLearn", "MidiUnlearn".
constexpr bool reachesEngine (int index) noexcept
{
    return index != SynthEngine::undefinedIndex && index != SynthEngine::midiLearnIndex
           && index != SynthEngine::midiUnlearnIndex;
}

const juce::Identifier& valueAttributeName (int index)
{
    static const auto names = []
    {
        std::array<juce::Identifier, numEngineParameters> result;
        for (int k = 0; k < numEngineParameters; ++k)
            result[(size_t) k] = juce::Identifier ("Val_" + juce::String (k));
        return result;
    }();
    return names[(size_t) index];
}

// Reads the 80 Val_k attributes of one stored program. A missing or non-finite value takes the
// default; anything else is held to 0..1 so a hand-edited file cannot push the engine out of range.
// Without a "voiceCount" attribute the stored voice count is read as a quarter of its value.
void readProgramValues (const juce::XmlElement& element, VornParams& program)
{
    const bool hasVoiceCount = element.hasAttribute ("voiceCount");
    program.resetValues();

    for (int k = 0; k < numEngineParameters; ++k)
    {
        const auto fallback = engineParameterDefaults[(size_t) k];
        const double read = element.getDoubleAttribute (valueAttributeName (k), (double) fallback);
        float v = std::isfinite (read) ? (float) juce::jlimit (0.0, 1.0, read) : fallback;

        if (k == 3 && ! hasVoiceCount)
            v = v * 0.25f;

        program.values[k] = v;
    }
}

// The XML of a state block, or nothing. A block shorter than the text length its header declares
// was cut off somewhere and is refused whole, rather than read as far as it happens to parse.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength > (juce::uint32) (sizeInBytes - 8))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

void writeProgramValues (juce::XmlElement& element, const VornParams& program)
{
    for (int k = 0; k < numEngineParameters; ++k)
        element.setAttribute (valueAttributeName (k), (double) program.values[k]);
}
} // namespace

//==============================================================================
VornAudioProcessor::VornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
{
    isHostAutomatedChange = true;
    midiControlledParamSet = false;
    lastMovedController = 0;
    lastUsedParameter = 0;

    for (int index = 0; index < numEngineParameters; ++index)
    {
        auto* parameter = apvts.getParameter (getEngineParameterId (index));
        engineParameters[(size_t) index] = parameter;
        engineParameterIdTexts[(size_t) index] = parameter != nullptr ? parameter->paramID : juce::String (getEngineParameterId (index));
    }

    setEngineSampleRate (44100.0f);

    juce::PropertiesFile::Options options;
    options.applicationName = "Tamo Synth 2";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 2500;
    options.processLock = &configLock;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    config = std::make_unique<juce::PropertiesFile> (getDocumentFolder().getChildFile ("Skin.xml"), options);

    for (int index = 0; index < numEngineParameters; ++index)
        setEngineParameterValue (index, bank.currentProgramPtr->values[index], true);

    const VornParams defaults;
    for (int index = 0; index < numEngineParameters; ++index)
        if (auto* parameter = apvts.getParameter (getEngineParameterId (index)))
            parameter->setValueNotifyingHost (defaults.values[index]);

    for (int index = 0; index < numEngineParameters; ++index)
        apvts.addParameterListener (getEngineParameterId (index), this);

    std::atomic<float>** const effectValues[] = {
        &reverbDryWetValue, &reverbDecayValue, &reverbWidthValue, &reverbDampValue,
        &reverbPredelayValue, &reverbInputLPFValue, &reverbInputHPFValue, &phaserMixValue,
        &phaserDepthValue, &phaserFeedbackValue, &phaserRateValue, &phaserStagesValue,
        &phaserAnalogValue
    };
    for (size_t i = 0; i < std::size (effectParameterIds); ++i)
        *effectValues[i] = apvts.getRawParameterValue (effectParameterIds[i]);

    apvts.state = juce::ValueTree ("Tamo Synth 2");
}

VornAudioProcessor::~VornAudioProcessor()
{
    if (config != nullptr)
        config->saveIfNeeded();

    config.reset();
}

//==============================================================================
const juce::String VornAudioProcessor::getName() const { return "Tamo Synth 2"; }

void VornAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    nextMidi = std::make_unique<juce::MidiMessage> (0xf0, 0.0);
    midiMsg = std::make_unique<juce::MidiMessage> (0xf0, 0.0);

    setEngineSampleRate ((float) sampleRate);

    // The smoothed targets follow the current program, which the tree and the editor show.
    for (const int index : { 2, 44, 45 })
        synth.applyParameter (index, bank.currentProgramPtr->values[index]);

    reverb.prepare (sampleRate);
    phaser.prepare ((float) sampleRate, samplesPerBlock);
}

void VornAudioProcessor::releaseResources() {}

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

void VornAudioProcessor::setEngineSampleRate (float rate)
{
    // Smoother rate factors (rate / 44000), then every rate-dependent engine field.
    synth.setSampleRate (rate);
}

double VornAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool VornAudioProcessor::acceptsMidi() const { return true; }
bool VornAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VornAudioProcessor::createEditor() { return new VornAudioProcessorEditor (*this); }
bool VornAudioProcessor::hasEditor() const { return true; }

const juce::String VornAudioProcessor::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
const juce::String VornAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool VornAudioProcessor::isInputChannelStereoPair (int) const { return true; }
bool VornAudioProcessor::isOutputChannelStereoPair (int) const { return true; }

//==============================================================================
void VornAudioProcessor::setEngineParameterValue (int index, float value, bool notifyToHost)
{
    // Every caller passes an engine index; anything else has no slot in the program.
    if (! isEngineIndex (index))
        return;

    if (! midiControlledParamSet || index == 1 || index == 70)
        lastUsedParameter = index;

    bank.currentProgramPtr->values[index] = value;

    // With host notification the tree calls parameterChanged back from inside this call whenever
    // the rounded value differs from the one it last reported.
    if (auto* parameter = engineParameters[(size_t) index])
    {
        if (notifyToHost)
            parameter->setValueNotifyingHost (value);
        else
            parameter->setValue (value);
    }

    if (reachesEngine (index))
        applyToEngine (index, value);

    if (isHostAutomatedChange)
        broadcastChange();
}

void VornAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The IDs are unique, so the index found by the text's address is also the first exact match.
    int match = -1;
    for (int index = 0; index < numEngineParameters && match < 0; ++index)
        if (parameterID.getCharPointer() == engineParameterIdTexts[(size_t) index].getCharPointer())
            match = index;

    for (int index = 0; index < numEngineParameters && match < 0; ++index)
        if (parameterID == engineParameterIdTexts[(size_t) index])
            match = index;

    if (match < 0)
        return;

    isHostAutomatedChange = false;
    setEngineParameterValue (match, newValue, false);
    isHostAutomatedChange = true;
}

void VornAudioProcessor::applyToEngine (int index, float value)
{
    if (entryPointObserver != nullptr)
        entryPointObserver->engineWritten (index, value);

    synth.applyParameter (index, value);
}

void VornAudioProcessor::broadcastChange()
{
    if (entryPointObserver != nullptr)
        entryPointObserver->changeMessageSent();

    sendChangeMessage();
}

//==============================================================================
int VornAudioProcessor::getNumPrograms() { return VornBank::numPrograms; }
int VornAudioProcessor::getCurrentProgram() { return bank.currentProgram; }

void VornAudioProcessor::setCurrentProgram (int index)
{
    if (! bank.select (index))
        return;

    isHostAutomatedChange = false;
    for (int k = 0; k < numEngineParameters; ++k)
        setEngineParameterValue (k, bank.currentProgramPtr->values[k], true);
    isHostAutomatedChange = true;

    broadcastChange();
    updateHostDisplay();
}

const juce::String VornAudioProcessor::getProgramName (int index)
{
    return VornBank::isValidProgram (index) ? bank.programs[index].name : juce::String();
}

void VornAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (VornBank::isValidProgram (index))
        bank.programs[index].name = newName;
}

void VornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("Quenlabs");
    root.setAttribute ("currentProgram", bank.currentProgram);

    auto* programs = new juce::XmlElement ("programs");
    for (const auto& program : bank.programs)
    {
        auto* element = new juce::XmlElement ("program");
        element->setAttribute ("programName", program.name);
        element->setAttribute ("voiceCount", "32");
        writeProgramValues (*element, program);
        programs->addChildElement (element);
    }
    root.addChildElement (programs);

    copyXmlToBinary (root, destData);
}

void VornAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("Quenlabs");
    writeProgramValues (root, *bank.currentProgramPtr);
    root.setAttribute ("voiceCount", "32");
    root.setAttribute ("programName", bank.currentProgramPtr->name);

    copyXmlToBinary (root, destData);
}

void VornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (auto* programs = xml->getFirstChildElement(); programs != nullptr && programs->getTagName().equalsIgnoreCase ("programs"))
    {
        // Elements beyond the bank's 128 slots are ignored.
        int j = 0;
        for (auto* element : programs->getChildIterator())
        {
            if (j >= VornBank::numPrograms)
                break;

            auto& program = bank.programs[j++];
            readProgramValues (*element, program);
            program.name = element->getStringAttribute ("programName", "Default");
        }
    }

    // A program number outside the bank is treated like a missing one.
    const int stored = xml->getIntAttribute ("currentProgram", 0);
    setCurrentProgram (VornBank::isValidProgram (stored) ? stored : 0);
    broadcastChange();
}

void VornAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto& program = *bank.currentProgramPtr;
    readProgramValues (*xml, program);
    program.name = xml->getStringAttribute ("programName", "Default");

    setCurrentProgram (bank.currentProgram);
    broadcastChange();
}

//==============================================================================
juce::File VornAudioProcessor::getDocumentFolder() const
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                      .getChildFile ("Quenlabs")
                      .getChildFile ("Vorn");

    // exists() follows links, so a link to a missing target counts as missing.
    if (! folder.exists())
    {
        folder.createDirectory();
        for (const auto* sub : { "Themes", "Banks", "MIDI", "Presets" })
            folder.getChildFile (sub).createDirectory();
    }

    if (folder.isSymbolicLink())
        folder = folder.getLinkedTarget();

    return folder;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
