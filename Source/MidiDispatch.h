#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "BankGuard.h"
#include "MidiMap.h"

class VornAudioProcessor;

// The processor's MIDI: notes, pitch bend and performance controllers straight to the engine;
// program and control changes through the bank guard; controller bindings and MIDI learn, with the
// learnt map written to "Custom.xml" on the message thread.
class MidiDispatch
{
public:
    MidiDispatch (VornAudioProcessor& processor, BankGuard& guard);

    // Audio thread: applies one MIDI event from the callback's cursor.
    void dispatch (const juce::MidiMessage& message);

    // Inside the bank: MIDI learn, or the bound parameter of one control change.
    void handleControlChange (int controller, int value);

    // Start-up choice of the controller map: "Config.xml" names it, "Default.xml" is the fallback.
    void loadControllerMap();

    // Message thread: from now on, writes "Custom.xml" soon after each learn.
    void startWritingLearntMaps();
    // Message thread: no more timed writes; a learn of the last moments still reaches its file.
    void finishWritingLearntMaps();

private:
    // Message thread: writes "Custom.xml" from the map the audio thread last learnt.
    void writeLearntMap();

    VornAudioProcessor& processor;
    BankGuard& guard;

    ControllerTableHandOver learntMaps;
    struct LearntMapWriter : juce::Timer
    {
        explicit LearntMapWriter (MidiDispatch& d) : dispatch (d) {}
        void timerCallback() override { dispatch.writeLearntMap(); }
        MidiDispatch& dispatch;
    };
    LearntMapWriter learntMapWriter { *this };

    JUCE_DECLARE_NON_COPYABLE (MidiDispatch)
};
