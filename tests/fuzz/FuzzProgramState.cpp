// The current-program state reader (setCurrentProgramStateInformation) on arbitrary blocks; the
// synthesizer must keep playing finite audio and write a program state it can read back.
#include "FuzzSupport.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        tamo::fuzz::initialiseOnce();
        processor = tamo::fuzz::makePreparedProcessor (44100.0, 64);
        processor->getCurrentProgramStateInformation (defaultProgram);
    }

    std::unique_ptr<VornAudioProcessor> processor;
    juce::MemoryBlock defaultProgram;
    juce::AudioBuffer<float> buffer { 2, 64 };
};
Fixture* fixture = nullptr; // built once, before the first input; lives to the end
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = *fixture->processor;
    processor.setCurrentProgramStateInformation (fixture->defaultProgram.getData(), (int) fixture->defaultProgram.getSize());

    // First byte even: a raw block; odd: the rest is XML text in the processor's wrapper.
    if (size > 0 && (data[0] & 1) != 0)
    {
        const auto block = tamo::fuzz::wrapAsStateBlock (data + 1, size - 1);
        processor.setCurrentProgramStateInformation (block.getData(), (int) block.getSize());
    }
    else if (size > 0)
    {
        processor.setCurrentProgramStateInformation (data + 1, (int) size - 1);
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    tamo::fuzz::renderAndCheck (processor, fixture->buffer, midi);

    juce::MemoryBlock written;
    processor.getCurrentProgramStateInformation (written);
    processor.setCurrentProgramStateInformation (written.getData(), (int) written.getSize());

    midi.clear();
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    tamo::fuzz::renderAndCheck (processor, fixture->buffer, midi);
    return 0;
}
