// "Config.xml", read when the processor starts: any bytes there must leave a working processor
// whose controller map binds every controller to -1, 0 or a real engine index.
#include "FuzzSupport.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        tamo::fuzz::initialiseOnce();
        // A first processor creates the documents folder and writes "Default.xml"; a second map
        // gives the name in "Config.xml" something to find.
        midiFolder = VornAudioProcessor().getDocumentFolder().getChildFile ("MIDI");
        midiFolder.getChildFile ("Custom.xml")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Data MIDI_20=\"CUTOFF\" MIDI_100=\"VOLUME\"/>\n");
    }

    juce::File midiFolder;
    juce::AudioBuffer<float> buffer { 2, 32 };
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
    fixture->midiFolder.getChildFile ("Config.xml").replaceWithData (data, size);

    VornAudioProcessor processor;
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
        if (processor.bindings.controllers[cc] < -1 || processor.bindings.controllers[cc] > 79)
            __builtin_trap();

    // Every controller through the loaded map.
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (44100.0, 32);
    processor.prepareToPlay (44100.0, 32);
    juce::MidiBuffer midi;
    for (int cc = 0; cc < 128; ++cc)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, 100), cc % 32);
    tamo::fuzz::renderAndCheck (processor, fixture->buffer, midi);
    return 0;
}
