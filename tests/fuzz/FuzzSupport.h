#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "PluginProcessor.h"
#include "TestHome.h"

namespace tamo::fuzz
{
// JUCE's message manager and a temporary HOME (so the documents folder is a scratch one), set up
// once per fuzzing process from LLVMFuzzerInitialize, so that nothing it allocates counts as a
// leak of the first input. libFuzzer ends with exit(): the initialiser stays alive to the end
// (held by a global, so not a leak either); only the scratch HOME is removed.
inline void initialiseOnce()
{
    static juce::ScopedJuceInitialiser_GUI* juce = nullptr;
    if (juce != nullptr)
        return;

    static const std::string home = tamo::test::useTemporaryHome();
    std::atexit ([]
                 {
                     std::error_code ignored;
                     std::filesystem::remove_all (home, ignored);
                 });
    juce = new juce::ScopedJuceInitialiser_GUI();
}

// Reads fuzz bytes front to back; past the end everything reads as zero.
struct Bytes
{
    const std::uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const { return pos >= size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
    size_t remaining() const { return size - juce::jmin (pos, size); }
    const std::uint8_t* here() const { return data + juce::jmin (pos, size); }
};

// A state block as the processor writes it: the XML wrapper's magic, the text's size, the text.
// The text is the fuzzer's, so the XML parser and the readers both see arbitrary input.
inline juce::MemoryBlock wrapAsStateBlock (const void* text, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size + 1);
    out.write (text, size);
    out.writeByte (0);
    return block;
}

inline std::unique_ptr<VornAudioProcessor> makePreparedProcessor (double rate, int blockSize)
{
    auto processor = std::make_unique<VornAudioProcessor>();
    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

// Renders one block and stops the run when the output is not a finite number: bad input must
// never leave the synthesizer producing garbage.
inline void renderAndCheck (VornAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                __builtin_trap();
}
} // namespace tamo::fuzz
