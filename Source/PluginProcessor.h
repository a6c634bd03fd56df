#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "Effects/NRevB.h"
#include "Effects/TamoPhaser.h"
#include "Engine/SynthEngine.h"
#include "HostDisplayUpdate.h"
#include "MessageThreadGuard.h"
#include "MidiMap.h"
#include "ParameterTable.h"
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
                           public juce::ChangeBroadcaster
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
    // audio thread, while another thread holds the bank, the value waits for the next block.
    void setEngineParameterValue (int index, float value, bool notifyToHost);

    // "Quenlabs/Vorn" in the user's documents folder, created with its sub-folders when missing.
    juce::File getDocumentFolder() const;

    //==============================================================================
    // The entry point's flags, the learn target and the bank are changed only by a thread inside
    // the bank lock (see BankScope).
    bool isHostAutomatedChange = true;  // while true, the entry point ends with a change message
    int lastMovedController = 0;        // controller number of the last control change
    int lastUsedParameter = 0;          // engine index MIDI learn binds to the next controller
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

    MidiMap bindings; // controller number -> engine index; after construction, audio thread only
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<juce::PropertiesFile> config; // "Skin.xml"; must go before configLock
    juce::InterProcessLock configLock { "__Tamo Synth 2ConfigLock__" };
    juce::AudioProcessorValueTreeState apvts { *this, &undoManager, "PARAMETERS", createParameterLayout() };
    juce::UndoManager undoManager;

    // Lets tests watch what the entry point does: each engine write and each change message.
    struct EntryPointObserver
    {
        virtual ~EntryPointObserver() = default;
        virtual void engineWritten (int index, float value) = 0;
        virtual void changeMessageSent() = 0;
    };
    EntryPointObserver* entryPointObserver = nullptr;

private:
    class BankScope;
    struct BankEvent
    {
        juce::uint8 kind, data1, data2;
    };

    void setEngineSampleRate (float rate);

    // Start-up choice of the controller map: "Config.xml" names it, "Default.xml" is the fallback.
    void loadControllerMap();
    // Applies one MIDI event from the audio callback's cursor.
    void dispatchMidiEvent (const juce::MidiMessage& message);
    // MIDI learn, or the bound parameter of one control change.
    void handleControlChange (int controller, int value);
    juce::File midiFolderFile (const char* name) const;
    // Program and control changes of the audio callback, which go through the bank lock.
    void applyBankEvent (BankEvent event);
    void runBankEvent (BankEvent event);
    void applyDeferredBankWork();
    void releaseBankAfterBlock() noexcept;
    bool enterBank (bool wait) noexcept;
    // The outermost release then applies the tree's values that found the bank taken.
    void exitBank() noexcept;
    void applyDeferredTreeValues() noexcept;
    bool onAudioThread() const noexcept;
    void deferTreeValue (int index, float value) noexcept;
    // Message thread: writes "Custom.xml" from the map the audio thread last learnt.
    void writeLearntMap();
    void applyToEngine (int index, float value);
    void broadcastChange();

    // The tree's engine parameters by engine index, looked up once so the entry point never
    // searches by ID.
    std::array<juce::RangedAudioParameter*, numEngineParameters> engineParameters {};

    // The same IDs the parameters carry: the tree hands back one of these very strings, so the
    // callback usually recognises its parameter by the text's address.
    std::array<juce::String, numEngineParameters> engineParameterIdTexts;

    // The tree records every parameter change it flushes in undoManager, all in one transaction
    // unless someone begins another, and the manager only ever drops whole transactions: the
    // history would grow for as long as automation runs. Nothing undoes here, so every recorded
    // change begins a transaction of its own, and the manager's size limit drops the oldest.
    struct UndoHistoryLimit : juce::ValueTree::Listener
    {
        UndoHistoryLimit (juce::ValueTree& tree, juce::UndoManager& manager);
        ~UndoHistoryLimit() override;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

        juce::ValueTree& tree;
        juce::UndoManager& manager;
    };
    UndoHistoryLimit undoHistoryLimit { apvts.state, undoManager };

    // One consistent bank across threads. Threads that may wait enter it; the audio thread only
    // tries, and what it cannot apply waits for a later block in the queues below. Recursive: a
    // program change runs the entry point, which runs the tree's callback, which runs it again.
    juce::CriticalSection bankLock;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr }; // the thread of the latest block
    bool holdingBank = false;                                     // audio thread: held until block end
    int bankDepth = 0;                                            // the holder's nesting

    // Audio thread only: program and control changes that found the bank taken, in order. Beyond
    // this many, further ones are dropped.
    std::array<BankEvent, 1024> deferredEvents {};
    int numDeferredEvents = 0;

    // Requests that found the bank taken: a program the host selects on the audio thread outside
    // the callback, and tree changes from any thread.
    std::atomic<int> deferredProgram { -1 };
    std::array<std::atomic<float>, numEngineParameters> deferredValues {};
    std::array<std::atomic<bool>, numEngineParameters> deferredValueSet {};
    std::atomic<bool> anyDeferredValue { false };

    std::atomic<int> selectedProgram { 0 }; // bank.currentProgram, readable without the lock

    ControllerTableHandOver learntMaps;
    struct LearntMapWriter : juce::Timer
    {
        explicit LearntMapWriter (VornAudioProcessor& p) : processor (p) {}
        void timerCallback() override { processor.writeLearntMap(); }
        VornAudioProcessor& processor;
    };
    LearntMapWriter learntMapWriter { *this };

    HostDisplayUpdate hostDisplayUpdate { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornAudioProcessor)
};
