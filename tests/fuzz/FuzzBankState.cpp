// The bank state reader (setStateInformation) on arbitrary blocks, then the synthesizer must still
// play finite audio and write a state it can read back.
#include "FuzzSupport.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        tamo::fuzz::initialiseOnce();
        processor = tamo::fuzz::makePreparedProcessor (48000.0, 64);
    }

    std::unique_ptr<VornAudioProcessor> processor;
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

    // No reset to a default bank between inputs: reading and writing a whole bank costs about
    // ten times what the input itself does, and the reader starts every program it reads afresh.
    // First byte, bit 0 clear: the bytes as a raw block (wrapper parsing included); set: the rest
    // is the XML text, wrapped as the processor would. Bit 1: also write the bank and read it back.
    if (size > 0 && (data[0] & 1) != 0)
    {
        const auto block = tamo::fuzz::wrapAsStateBlock (data + 1, size - 1);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
    else if (size > 0)
    {
        processor.setStateInformation (data + 1, (int) size - 1);
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    tamo::fuzz::renderAndCheck (processor, fixture->buffer, midi);

    if (size > 0 && (data[0] & 2) != 0)
    {
        juce::MemoryBlock written;
        processor.getStateInformation (written);
        processor.setStateInformation (written.getData(), (int) written.getSize());
    }

    midi.clear();
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    tamo::fuzz::renderAndCheck (processor, fixture->buffer, midi);
    return 0;
}
