#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "BankGuard.h"
#include "Effects/NRevB.h"
#include "Effects/TamoPhaser.h"
#include "Engine/SynthEngine.h"
#include "HostDisplayUpdate.h"
#include "MessageThreadGuard.h"
#include "MidiDispatch.h"
#include "MidiMap.h"
#include "ParameterTable.h"
#include "UndoHistoryLimit.h"
#include "VornBank.h"

#include <array>
#include <atomic>
#include <memory>

// The plug-in processor: owns the engine, the program bank, the effects, the controller map, the
// on-screen keyboard's state and the parameter tree. Every engine parameter change, whatever its
// source, goes through setEngineParameterValue.
class VornAudioProcessor : private MessageThreadGuard,
                           public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::ChangeBroadcaster,
                           private BankGuard::Client
{
public:
    VornAudioProcessor();
    ~VornAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The one road into the engine for the 80 engine parameters: records the MIDI-learn target,
    // stores the value in the current program, mirrors it into the tree and applies it.
    // Runs on the message thread and on the audio thread; allocates nothing of its own. On the
    // audio thread while another thread holds the bank, and on any thread while an earlier program
    // or control change waits for the next block, the value waits too, behind it.
    void setEngineParameterValue (int index, float value, bool notifyToHost);

    // "Quenlabs/Vorn" in the user's documents folder, created with its sub-folders when missing.
    juce::File getDocumentFolder() const;

    //==============================================================================
    // The entry point's flags, the learn target and the bank are changed only by a thread inside
    // the bank guard.
    bool isHostAutomatedChange = true;  // while true, the entry point ends with a change message
    int lastMovedController = 0;        // controller number of the last control change
    int lastUsedParameter = EngineParam::Undefined; // engine index MIDI learn binds to the next controller
    static constexpr int noLearnTarget = -1; // after a program change, until a parameter is moved
    std::unique_ptr<juce::MidiMessage> nextMidi; // look-ahead event of the audio callback
    std::unique_ptr<juce::MidiMessage> midiMsg;  // event being applied by the audio callback
    bool midiControlledParamSet = false; // true while a mapped or learnt controller is applied
    bool hasMidiMessage = false;
    int midiEventPos = 0; // samples

    SynthEngine synth;
    VornBank bank;

    NRevB reverb;
    std::atomic<float>* reverbDryWetValue = nullptr;
    std::atomic<float>* reverbDecayValue = nullptr;
    std::atomic<float>* reverbWidthValue = nullptr;
    std::atomic<float>* reverbDampValue = nullptr;
    std::atomic<float>* reverbPredelayValue = nullptr;
    std::atomic<float>* reverbInputLPFValue = nullptr;
    std::atomic<float>* reverbInputHPFValue = nullptr;

    TamoPhaser phaser;
    std::atomic<float>* phaserMixValue = nullptr;
    std::atomic<float>* phaserDepthValue = nullptr;
    std::atomic<float>* phaserFeedbackValue = nullptr;
    std::atomic<float>* phaserRateValue = nullptr;
    std::atomic<float>* phaserStagesValue = nullptr;
    std::atomic<float>* phaserAnalogValue = nullptr;

    MidiMap bindings; // controller number -> engine index; after construction, inside the bank guard only
    juce::MidiKeyboardState keyboardState;
    // Members die in the reverse order of their lines here, so each comes after what it uses: the
    // settings file after the lock it saves under, the tree after the undo manager its timer
    // records into, and below, the undo limit after both, the MIDI dispatch (whose timer writes
    // the learnt map) after the bank guard and everything else it reaches.
    juce::InterProcessLock configLock { "__Tamo Synth 2ConfigLock__" };
    std::unique_ptr<juce::PropertiesFile> config; // "Skin.xml"
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts { *this, &undoManager, "PARAMETERS", createParameterLayout() };

    // Lets tests watch what the entry point does: each engine write and each change message.
    struct EntryPointObserver
    {
        virtual ~EntryPointObserver() = default;
        virtual void engineWritten (int index, float value) = 0;
        virtual void changeMessageSent() = 0;
    };
    EntryPointObserver* entryPointObserver = nullptr;

private:
    void setEngineSampleRate (float rate);
    void applyToEngine (int index, float value);
    void broadcastChange();

    // What the bank guard applies once it holds the bank.
    void applyDeferredProgram (int program) override;
    void applyDeferredTreeValue (int index, float value) override;
    void runBankEvent (BankGuard::Event event) override;

    // The tree's engine parameters by engine index, looked up once so the entry point never
    // searches by ID.
    std::array<juce::RangedAudioParameter*, numEngineParameters> engineParameters {};

    // The same IDs the parameters carry: the tree hands back one of these very strings, so the
    // callback usually recognises its parameter by the text's address.
    std::array<juce::String, numEngineParameters> engineParameterIdTexts;

    UndoHistoryLimit undoHistoryLimit { apvts.state, undoManager };

    BankGuard bankGuard { *this };
    std::atomic<int> selectedProgram { 0 }; // bank.currentProgram, readable without the bank

    MidiDispatch midiDispatch { *this, bankGuard };

    HostDisplayUpdate hostDisplayUpdate { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessor)
};
