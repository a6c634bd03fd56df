// Arbitrary MIDI through the audio callback: running blocks of any size with events of any bytes,
// at any position (also past the block's end), including program changes, learn and sysex.
#include "FuzzSupport.h"

namespace
{
constexpr int maxBlock = 512;

struct Fixture
{
    Fixture()
    {
        tamo::fuzz::initialiseOnce();
        processor = tamo::fuzz::makePreparedProcessor (48000.0, maxBlock);
        processor->getCurrentProgramStateInformation (defaultProgram);
    }

    std::unique_ptr<VornAudioProcessor> processor;
    juce::MemoryBlock defaultProgram;
};
Fixture* fixture = nullptr; // built once, before the first input; lives to the end
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

// Input: blocks of [block size: 2 bytes][event count][events...], each event
// [position: 2 bytes][length][bytes]. Positions and lengths are not corrected.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = *fixture->processor;
    // Back to program 0 with default values; a whole bank per input would slow the run tenfold.
    processor.setCurrentProgram (0);
    processor.setCurrentProgramStateInformation (fixture->defaultProgram.getData(), (int) fixture->defaultProgram.getSize());

    tamo::fuzz::Bytes in { data, size };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    for (int block = 0; block < 64 && ! in.empty(); ++block)
    {
        const int samples = ((in.next() << 8) | in.next()) % (maxBlock + 1);
        const int events = in.next() % 16;

        midi.clear();
        for (int e = 0; e < events && ! in.empty(); ++e)
        {
            const int position = ((in.next() << 8) | in.next()) % (maxBlock + 64);
            const int length = (int) juce::jmin ((size_t) in.next() % 24, in.remaining());
            if (length > 0)
                midi.addEvent (in.here(), length, position);
            in.pos += (size_t) length;
        }

        buffer.setSize (2, samples, false, false, true);
        tamo::fuzz::renderAndCheck (processor, buffer, midi);
    }

    midi.clear();
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    buffer.setSize (2, 16, false, false, true);
    tamo::fuzz::renderAndCheck (processor, buffer, midi);
    return 0;
}
