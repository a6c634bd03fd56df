#include <gtest/gtest.h>

#include "MidiMap.h"
#include "PluginProcessor.h"
#include "StateBlocks.h"

#include <string>

// Text that is not valid UTF-8 sends JUCE's XML parser past the end of its buffer (a multi-byte
// lead byte at the very end), and a processing instruction followed by text inside an element
// sends it round in circles. Such state blocks (and map files that are not UTF-8) are refused as
// unreadable; the sanitizer build also sees any read past the end.
namespace
{
struct Case
{
    const char* name;
    std::string text;
};

const Case invalidTexts[] = {
    { "lead byte at the end", "<Quenlabs currentProgram=\"3\"><programs><program Val_2=\"0.9\"/></programs></Quenlabs>\xe8" },
    { "lead byte inside an attribute", "<Quenlabs currentProgram=\"3\" programName=\"\xe8\"><programs><program Val_2=\"0.9\"/></programs></Quenlabs>" },
    { "stray continuation byte", "<Quenlabs currentProgram=\"3\"\x80><programs><program Val_2=\"0.9\"/></programs></Quenlabs>" },
    { "unfinished element then lead bytes", "<Quenlabs currentProgram=\"3\"><PROGRAMS><preset Val_2=\"0.9\"/></PROGRAMS\xbc\xc3/Quen\xec" },
};

juce::MemoryBlock wrap (const std::string& text)
{
    return tamo::test::frameStateText (text);
}
} // namespace

TEST (InvalidText, StateBlocksAreRefusedWhole)
{
    for (const auto& c : invalidTexts)
    {
        SCOPED_TRACE (c.name);
        VornAudioProcessor processor;
        const float volumeBefore = processor.bank.programs[0].values[EngineParam::Volume];
        const auto block = wrap (c.text);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.bank.programs[0].values[EngineParam::Volume], volumeBefore);

        processor.setCurrentProgramStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.bank.programs[0].values[EngineParam::Volume], volumeBefore);
    }

    // The same text made valid is read: the refusal is about the encoding only.
    VornAudioProcessor processor;
    const auto valid = wrap ("<Quenlabs currentProgram=\"3\"><programs><program Val_2=\"0.9\"/></programs></Quenlabs>");
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (processor.bank.programs[0].values[EngineParam::Volume], 0.9f);
}

TEST (InvalidText, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    const char* const texts[] = {
        "<Quenlabs currentProgram=\"3\"><?" "?>\x1a<programs><program Val_2=\"0.9\"/></programs></Quenlabs>",
        "<Quenlabs currentProgram=\"3\"><programs><?pi data?>x<program Val_2=\"0.9\"/></programs></Quenlabs>",
        "<?xml version=\"1.0\"?><Quenlabs currentProgram=\"3\"><?x?>y</Quenlabs>",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        VornAudioProcessor processor;
        const auto block = wrap (text);
        processor.setStateInformation (block.getData(), (int) block.getSize()); // returns at all
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        processor.setCurrentProgramStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.bank.programs[0].name, "Default");
    }

    // What the writer produces, declaration included, is read.
    VornAudioProcessor writer;
    writer.changeProgramName (0, "Kept");
    juce::MemoryBlock state;
    writer.getStateInformation (state);
    VornAudioProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reader.getProgramName (0), "Kept");
}

TEST (InvalidText, MapFilesAreRefusedAsUnreadable)
{
    const auto file = juce::File::createTempFile (".xml");
    for (const auto& c : invalidTexts)
    {
        SCOPED_TRACE (c.name);
        const auto text = "<Data MIDI_20=\"CUTOFF\" " + c.text;
        file.replaceWithData (text.data(), text.size());

        MidiMap map;
        EXPECT_FALSE (map.loadFile (file));
        EXPECT_EQ (map.controllers[20], MidiMap().controllers[20]);
    }
    file.deleteFile();
}
