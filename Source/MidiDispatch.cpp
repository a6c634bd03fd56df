#include "MidiDispatch.h"

#include "DocumentFolder.h"
#include "PluginProcessor.h"

MidiDispatch::MidiDispatch (VornAudioProcessor& p, BankGuard& g) : processor (p), guard (g) {}

void MidiDispatch::dispatch (const juce::MidiMessage& message)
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

    auto& synth = processor.synth;
    auto& board = synth.motherboard;

    if (kind == 0x90 && data2 > 0)
        board.startNote (data1, (float) data2 / 127.0f);
    else if (kind == 0x80 || kind == 0x90)
        board.setNoteOff (data1);
    else if (kind == 0xe0)
        synth.pitchBendSmoother.target = (float) (data2 * 128 + data1 - 8192) / 8192.0f;
    else if (kind == 0xc0)
        guard.applyEvent ({ (juce::uint8) kind, (juce::uint8) data1, 0 });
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

        guard.applyEvent ({ (juce::uint8) kind, (juce::uint8) data1, (juce::uint8) data2 });
    }
}

void MidiDispatch::handleControlChange (int controller, int value)
{
    auto& p = processor;
    auto& bindings = p.bindings;
    p.lastMovedController = controller;

    // A program that arrives armed has no parameter moved yet: learn waits for one.
    if (p.bank.currentProgramPtr->values[EngineParam::MidiLearn] > 0.5f
        && p.lastUsedParameter != VornAudioProcessor::noLearnTarget)
    {
        // Learn: the parameter touched last gives up its former controllers and takes this one.
        // The message that completes a learn sets no parameter; the file is written on the message
        // thread.
        p.midiControlledParamSet = true;
        const int target = p.lastUsedParameter;
        for (auto& bound : bindings.controllers)
            if (bound == target)
                bound = MidiMap::unbound;
        bindings.controllers[controller] = target;
        learntMaps.publish (bindings.controllers);
        p.setEngineParameterValue (EngineParam::MidiLearn, 0.0f, true);
        p.lastMovedController = 0;
        p.lastUsedParameter = EngineParam::Undefined;
        p.midiControlledParamSet = false;
        return;
    }

    if (const int index = bindings.controllers[controller]; index > 0)
    {
        // The flag keeps the mapped parameter from becoming the next learn target.
        p.midiControlledParamSet = true;
        p.setEngineParameterValue (index, (float) value / 127.0f, true);
        p.setEngineParameterValue (EngineParam::MidiLearn, 0.0f, true);
        p.lastMovedController = 0;
        p.lastUsedParameter = EngineParam::Undefined;
        p.midiControlledParamSet = false;
    }
}

void MidiDispatch::loadControllerMap()
{
    auto& bindings = processor.bindings;

    // Each file is looked for in a freshly asked documents folder.
    auto defaultFile = DocumentFolder::midiFile ("Default.xml");
    if (! defaultFile.exists())
        bindings.saveFile (defaultFile);

    // Only the root's tag and its "name" matter; the framework matches the tag as it does for
    // getDocumentElementIfTagMatches.
    const auto config = MidiMap::readRootElement (DocumentFolder::midiFile ("Config.xml"));
    if (config == nullptr || ! config->hasTagName ("File"))
        return;

    const auto mapFile = DocumentFolder::midiFile (config->getStringAttribute ("name"));
    if (! bindings.loadFile (mapFile))
        bindings.loadFile (DocumentFolder::midiFile ("Default.xml"));
}

void MidiDispatch::startWritingLearntMaps()
{
    learntMapWriter.startTimer (100);
}

void MidiDispatch::finishWritingLearntMaps()
{
    learntMapWriter.stopTimer();
    writeLearntMap();
}

void MidiDispatch::writeLearntMap()
{
    int table[MidiMap::numControllers];
    if (learntMaps.take (table))
        processor.bindings.saveFile (DocumentFolder::midiFile ("Custom.xml"), table);
}
