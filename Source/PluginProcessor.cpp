#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr const char* effectParameterIds[] = {
    "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay", "reverbInputLPF",
    "reverbInputHPF", "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages",
    "phaserAnalog"
};

// Copy-assigned on purpose: the framework's move assignment drops the storage of a message longer
// than 8 bytes without freeing it, so every system-exclusive event would leak.
void assignEvent (juce::MidiMessage& target, const juce::MidiMessageMetadata& event)
{
    const auto message = event.getMessage();
    target = message;
}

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

// True when "<?" appears anywhere but in a declaration at the very start. JUCE 7's XML parser
// never returns from a processing instruction followed by text inside an element ("<a><?p?>x");
// the writer's only one is the leading declaration.
bool hasProcessingInstructionAfterStart (const char* text, size_t length)
{
    const std::string_view view (text, ::strnlen (text, length));
    auto search = view.find_first_not_of (" \t\r\n");
    if (search != std::string_view::npos && view.substr (search, 2) == "<?")
    {
        const auto end = view.find ("?>", search + 2);
        if (end == std::string_view::npos)
            return true;
        search = end + 2;
    }
    return search != std::string_view::npos && view.find ("<?", search) != std::string_view::npos;
}

// The XML of a state block, or nothing. A block shorter than the text length its header declares
// was cut off somewhere and is refused whole, rather than read as far as it happens to parse.
// Text the writer never produces and that JUCE's XML parser cannot take is refused too: text that
// is not valid UTF-8 (the parser can step over its end) and processing instructions after the
// declaration (the parser can loop forever).
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength > (juce::uint32) (sizeInBytes - 8))
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) declaredLength)
        || hasProcessingInstructionAfterStart (text, declaredLength))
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
    // Both buses enabled by default: with JUCE 7 a disabled main output leaves the stand-alone
    // app without an audio device and VST3 hosts without outputs, and LV2 hosts may leave the
    // then optional ports unconnected, which JUCE's LV2 wrapper reads anyway.
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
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

    loadControllerMap();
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

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
   #if defined(__x86_64__) || defined(__i386__)
    // Flush-to-zero stays on for the audio thread; denormals-are-zero is left as it was.
    _mm_setcsr (_mm_getcsr() | 0x8000);
   #endif

    const int n = buffer.getNumSamples();

    // The only lock on this path; no engine work happens under it. An empty block has no sample to
    // put the on-screen keyboard's events on, and the merge would drop them from its queue for good
    // (a lost release leaves its note hanging), so they wait for the next block.
    if (n > 0)
        keyboardState.processNextMidiBuffer (midiMessages, 0, n, true);

    auto cursor = midiMessages.cbegin();
    const auto end = midiMessages.cend();
    hasMidiMessage = cursor != end;
    if (hasMidiMessage)
    {
        const auto event = *cursor;
        assignEvent (*nextMidi, event);
        midiEventPos = event.samplePosition;
        ++cursor;
    }

    const int numChannels = buffer.getNumChannels();
    float* const left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (synth.motherboard.modLfo.synced)
    {
        // Without a play head or a position the LFO runs on at the default tempo. A stopped
        // transport's position stands still: following it would pull the LFO back every block.
        std::optional<float> bpm;
        std::optional<double> ppq;
        if (auto* playHead = getPlayHead())
        {
            if (const auto position = playHead->getPosition(); position.hasValue())
            {
                if (const auto b = position->getBpm())
                    bpm = (float) *b;
                if (const auto q = position->getPpqPosition(); q.hasValue() && position->getIsPlaying())
                    ppq = *q;
            }
        }
        synth.motherboard.modLfo.syncToHost (bpm, ppq);
    }

    for (int i = 0; i < n; ++i)
    {
        while (hasMidiMessage && midiEventPos <= i)
        {
            // The due event moves to midiMsg by swapping the two messages, which copies nothing.
            std::swap (midiMsg, nextMidi);
            hasMidiMessage = cursor != end;
            if (hasMidiMessage)
            {
                const auto event = *cursor;
                assignEvent (*nextMidi, event);
                midiEventPos = event.samplePosition;
                ++cursor;
            }
            dispatchMidiEvent (*midiMsg);
        }

        synth.updateSmoothers();
        const auto [l, r] = synth.motherboard.renderSample();

        if (right != nullptr)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (left != nullptr)
        {
            left[i] = 0.5f * (l + r); // a mono output keeps every voice, whatever its pan
        }
    }

    phaser.processBlock (buffer, TamoPhaser::RawParameters { phaserMixValue->load(), phaserDepthValue->load(),
                                                             phaserFeedbackValue->load(), phaserRateValue->load(),
                                                             phaserStagesValue->load(), phaserAnalogValue->load() });
    reverb.processBlock (buffer, NRevB::RawParameters { reverbDryWetValue->load(), reverbDecayValue->load(),
                                                        reverbWidthValue->load(), reverbDampValue->load(),
                                                        reverbPredelayValue->load(), reverbInputLPFValue->load(),
                                                        reverbInputHPFValue->load() });
}

void VornAudioProcessor::dispatchMidiEvent (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    // Only the upper four bits of the status choose the action: every channel acts alike.
    const int kind = data[0] & 0xf0;
    if (kind < 0x80 || kind == 0xf0)
        return; // system messages, and data bytes without a status

    // A channel message that is cut short, or whose data bytes are not 7-bit, is not a message at all;
    // its bytes would index past the 128 notes and the controller table.
    const int length = (kind == 0xc0 || kind == 0xd0) ? 2 : 3;
    if (size < length)
        return;
    const int data1 = data[1];
    const int data2 = length > 2 ? data[2] : 0;
    if (((data1 | data2) & 0x80) != 0)
        return;

    auto& board = synth.motherboard;

    if (kind == 0x90 && data2 > 0)
        board.startNote (data1, (float) data2 / 127.0f);
    else if (kind == 0x80 || kind == 0x90)
        board.setNoteOff (data1);
    else if (kind == 0xe0)
        synth.pitchBendSmoother.target = (float) (data2 * 128 + data1 - 8192) / 8192.0f;
    else if (kind == 0xc0)
        setCurrentProgram (data1);
    else if (kind == 0xb0)
    {
        if (data1 == 1)
            synth.modWheelSmoother.target = (float) data2 / 127.0f;
        else if (data1 == 64 && data2 >= 64)
            board.sustainOn();
        else if (data1 == 64)
            board.sustainOff();
        else if (data1 == 123)
            board.allNotesOff();
        else if (data1 == 120)
            board.allSoundOff();

        handleControlChange (data1, data2);
    }
}

juce::File VornAudioProcessor::midiFolderFile (const char* name) const
{
    return getDocumentFolder().getChildFile ("MIDI").getChildFile (name);
}

void VornAudioProcessor::handleControlChange (int controller, int value)
{
    lastMovedController = controller;

    if (bank.currentProgramPtr->values[SynthEngine::midiLearnIndex] > 0.5f)
    {
        // Learn: the parameter touched last gives up its former controllers and takes this one.
        // The message that completes a learn sets no parameter.
        midiControlledParamSet = true;
        const int target = lastUsedParameter;
        for (auto& bound : bindings.controllers)
            if (bound == target)
                bound = MidiMap::unbound;
        bindings.controllers[controller] = target;
        bindings.saveFile (midiFolderFile ("Custom.xml"));
        setEngineParameterValue (SynthEngine::midiLearnIndex, 0.0f, true);
        lastMovedController = 0;
        lastUsedParameter = 0;
        midiControlledParamSet = false;
        return;
    }

    if (const int index = bindings.controllers[controller]; index > 0)
    {
        // The flag keeps the mapped parameter from becoming the next learn target.
        midiControlledParamSet = true;
        setEngineParameterValue (index, (float) value / 127.0f, true);
        setEngineParameterValue (SynthEngine::midiLearnIndex, 0.0f, true);
        lastMovedController = 0;
        lastUsedParameter = 0;
        midiControlledParamSet = false;
    }
}

void VornAudioProcessor::loadControllerMap()
{
    // Each file is looked for in a freshly asked documents folder.
    auto defaultFile = midiFolderFile ("Default.xml");
    if (! defaultFile.exists())
        bindings.saveFile (defaultFile);

    // Only the root's tag and its "name" matter; the framework matches the tag as it does for
    // getDocumentElementIfTagMatches.
    const auto config = MidiMap::readRootElement (midiFolderFile ("Config.xml"));
    if (config == nullptr || ! config->hasTagName ("File"))
        return;

    const auto mapFile = getDocumentFolder().getChildFile ("MIDI").getChildFile (config->getStringAttribute ("name"));
    if (! bindings.loadFile (mapFile))
        bindings.loadFile (midiFolderFile ("Default.xml"));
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

    // The framework keeps stray text between elements as children of its own; text is no program.
    auto* programs = xml->getFirstChildElement();
    while (programs != nullptr && programs->isTextElement())
        programs = programs->getNextElement();

    if (programs != nullptr && programs->getTagName().equalsIgnoreCase ("programs"))
    {
        // Elements beyond the bank's 128 slots are ignored.
        int j = 0;
        for (auto* element : programs->getChildIterator())
        {
            if (element->isTextElement())
                continue;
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
