/*
 * Finds the built VST3 or LV2 through JUCE's hosting formats and makes one instance of it,
 * returned together with the format object that made it. The VST3 is scanned from its bundle
 * folder. For the LV2, the folder holding its bundle is first added to the format's search, and
 * then the plug-in is asked for by URI. findParameter looks a parameter up by its name.
 */
#include "HostedPlugin.h"

namespace tamo::test
{
namespace
{
constexpr const char* lv2Uri = "urn:quenlabs:tamo-synth-2";
}

std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

Loaded load (Format which, double sampleRate, int blockSize, juce::String& error)
{
    Loaded loaded;
    juce::OwnedArray<juce::PluginDescription> types;

    if (which == Format::vst3)
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        // The bundle folder, two levels above the binary's folder "Contents/x86_64-linux".
        const auto bundle = juce::File (TAMO_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
        loaded.format->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else
    {
        loaded.format = std::make_unique<juce::LV2PluginFormat>();
        // The scan sees every LV2 on the machine; we only ever ask for ours.
        const juce::File bundle (TAMO_LV2_BUNDLE);
        loaded.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                              false, false);
        loaded.format->findAllTypesForFile (types, lv2Uri);
    }

    // No type and several types are both refused, so a test never runs on an arbitrary pick; the
    // instance stays null and error gives the count.
    if (types.size() != 1)
    {
        error = "expected one plug-in type, found " + juce::String (types.size());
        return loaded;
    }

    loaded.instance = loaded.format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    return loaded;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}
} // namespace tamo::test
