#include "PluginProcessor.h"

#include "DocumentFolder.h"
#include "PluginEditor.h"
#include "StateFormat.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

namespace
{
// While voices sound, how often the callback looks whether the engine has fallen silent.
constexpr int samplesBetweenSilenceChecks = 32;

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
    return index != EngineParam::Undefined && index != EngineParam::MidiLearn && index != EngineParam::MidiUnlearn;
}
} // namespace

//==============================================================================
VornAudioProcessor::VornAudioProcessor()
    // Both buses enabled by default: with JUCE 7 a disabled main output leaves the stand-alone
    // app without an audio device and VST3 hosts without outputs, and LV2 hosts may leave the
    // then optional ports unconnected, which JUCE's LV2 wrapper reads anyway.
    // No input bus in a VST3: JUCE 7.0.5's VST3 wrapper copies the channel map of every declared
    // input bus, enabled or not, in every block, which allocates on the audio thread. The input is
    // never heard anyway.
    : AudioProcessor ((juce::PluginHostType::getPluginLoadedAs() == wrapperType_VST3
                           ? BusesProperties()
                           : BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true))
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    isHostAutomatedChange = true;
    midiControlledParamSet = false;
    lastMovedController = 0;
    lastUsedParameter = EngineParam::Undefined;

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
    for (size_t i = 0; i < std::size (StateFormat::effectParameterIds); ++i)
        *effectValues[i] = apvts.getRawParameterValue (StateFormat::effectParameterIds[i]);

    apvts.state = juce::ValueTree ("Tamo Synth 2");

    midiDispatch.loadControllerMap();
    midiDispatch.startWritingLearntMaps();
    letMessageThreadIn();
}

VornAudioProcessor::~VornAudioProcessor()
{
    keepMessageThreadOut();

    midiDispatch.finishWritingLearntMaps();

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
    for (const int index : { EngineParam::Volume, EngineParam::Cutoff, EngineParam::Resonance })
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

    bankGuard.startBlockOnThisThread();
    const int n = buffer.getNumSamples();

    // The only lock on this path; no engine work happens under it. Hosts may send MIDI in a block of
    // 0 samples: its events act at once, in order (a lost release would leave its note hanging), and
    // the on-screen keyboard's queued events join them, merged as if the block had one sample.
    keyboardState.processNextMidiBuffer (midiMessages, 0, std::max (n, 1), true);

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

    const auto dispatchEventsDueBy = [&] (int position)
    {
        while (hasMidiMessage && midiEventPos <= position)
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
            midiDispatch.dispatch (*midiMsg);
        }
    };

    bankGuard.applyDeferredWork();

    if (n == 0)
        dispatchEventsDueBy (std::numeric_limits<int>::max());

    for (int i = 0; i < n;)
    {
        dispatchEventsDueBy (i);

        // Up to the next event nothing from outside changes: while no voice can sound, the whole
        // stretch is rendered at once; otherwise sample by sample, looking for silence again
        // every few samples.
        const int stretchEnd = hasMidiMessage ? std::min (n, midiEventPos) : n;

        if (right != nullptr && synth.isSilent())
        {
            synth.renderSilence (left + i, right + i, stretchEnd - i);
            i = stretchEnd;
            continue;
        }

        const int stop = std::min (stretchEnd, i + samplesBetweenSilenceChecks);
        synth.render (left != nullptr ? left + i : nullptr, right != nullptr ? right + i : nullptr, stop - i);
        i = stop;
    }
    bankGuard.releaseAfterBlock();

    phaser.processBlock (buffer, TamoPhaser::RawParameters { phaserMixValue->load(), phaserDepthValue->load(),
                                                             phaserFeedbackValue->load(), phaserRateValue->load(),
                                                             phaserStagesValue->load(), phaserAnalogValue->load() });
    reverb.processBlock (buffer, NRevB::RawParameters { reverbDryWetValue->load(), reverbDecayValue->load(),
                                                        reverbWidthValue->load(), reverbDampValue->load(),
                                                        reverbPredelayValue->load(), reverbInputLPFValue->load(),
                                                        reverbInputHPFValue->load() });
}

void VornAudioProcessor::applyDeferredProgram (int program)
{
    setCurrentProgram (program);
}

void VornAudioProcessor::applyDeferredTreeValue (int index, float value)
{
    parameterChanged (engineParameterIdTexts[(size_t) index], value);
}

void VornAudioProcessor::runBankEvent (BankGuard::Event event)
{
    if (event.kind == 0xc0)
        setCurrentProgram (event.data1);
    else
        midiDispatch.handleControlChange (event.data1, event.data2);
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

    const BankGuard::Scope scope (bankGuard);
    if (! scope.changeLandsNow())
    {
        bankGuard.deferTreeValue (index, value);
        return;
    }

    if (! midiControlledParamSet || index == EngineParam::MidiLearn || index == EngineParam::MidiUnlearn)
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

    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::never);
    if (! scope.changeLandsNow())
    {
        bankGuard.deferTreeValue (match, newValue);
        return;
    }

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
int VornAudioProcessor::getCurrentProgram() { return selectedProgram.load (std::memory_order_relaxed); }

void VornAudioProcessor::setCurrentProgram (int index)
{
    const BankGuard::Scope scope (bankGuard);
    if (! scope.changeLandsNow())
    {
        if (VornBank::isValidProgram (index))
            bankGuard.deferProgram (index);
        return;
    }

    if (! bank.select (index))
        return;
    selectedProgram.store (index, std::memory_order_relaxed);

    isHostAutomatedChange = false;
    for (int k = 0; k < numEngineParameters; ++k)
        setEngineParameterValue (k, bank.currentProgramPtr->values[k], true);
    isHostAutomatedChange = true;
    lastUsedParameter = noLearnTarget; // applying a program moves no parameter

    broadcastChange();
    hostDisplayUpdate.request();
}

const juce::String VornAudioProcessor::getProgramName (int index)
{
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always);
    return VornBank::isValidProgram (index) ? bank.programs[index].name : juce::String();
}

void VornAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always);
    if (VornBank::isValidProgram (index))
        bank.programs[index].name = newName;
}

void VornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always); // the bank of one moment
    copyXmlToBinary (StateFormat::writeBank (bank, apvts), destData);
}

void VornAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always);
    copyXmlToBinary (StateFormat::writeProgram (*bank.currentProgramPtr), destData);
}

void VornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateFormat::readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always);

    setCurrentProgram (StateFormat::readBank (*xml, bank, apvts));
    broadcastChange();
}

void VornAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateFormat::readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const BankGuard::Scope scope (bankGuard, BankGuard::Scope::Wait::always);

    StateFormat::readProgram (*xml, *bank.currentProgramPtr);
    setCurrentProgram (bank.currentProgram);
    broadcastChange();
}

//==============================================================================
juce::File VornAudioProcessor::getDocumentFolder() const
{
    return DocumentFolder::locate();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
