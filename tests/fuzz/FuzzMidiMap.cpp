// Controller-map files: any bytes as a map file must load without harm, leave every controller
// bound to -1 (unbound), 0 (no parameter) or a real engine index, never touch the built-in table,
// and write a file that loads again under the same rules.
#include "FuzzSupport.h"

#include "MidiMap.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        tamo::fuzz::initialiseOnce();
        // Inside the scratch HOME, which goes when the run ends.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("map-files");
        folder.createDirectory();
    }

    juce::File folder;
    MidiMap builtIn;
};

Fixture* fixture = nullptr; // built once, before the first input; lives to the end

void checkTables (const MidiMap& map)
{
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
    {
        if (map.controllers[cc] < -1 || map.controllers[cc] > 79)
            __builtin_trap();
        if (map.controllers_default[cc] != fixture->builtIn.controllers_default[cc])
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto input = fixture->folder.getChildFile ("Input.xml");
    const auto output = fixture->folder.getChildFile ("Output.xml");
    input.replaceWithData (data, size);

    MidiMap map;
    map.loadFile (input);
    checkTables (map);

    map.saveFile (output);
    MidiMap again;
    again.loadFile (output);
    checkTables (again);
    return 0;
}
