// Loads the built VST3 and LV2 through JUCE's own hosting classes, the way a host does, and checks
// that each plays, keeps its state and declares what an instrument host expects.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "HostedPlugin.h"
#include "PluginAllocationWatch.h"


namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
using tamo::test::findParameter;
using tamo::test::Format;
using tamo::test::formatName;
using tamo::test::Loaded;

Loaded load (Format which, juce::String& error)
{
    return tamo::test::load (which, sampleRate, blockSize, error);
}

// The plug-in's own shared library inside the built bundle.
std::string pluginBinary (Format which)
{
    const juce::File folder (which == Format::vst3 ? TAMO_VST3_BINARY_DIR : TAMO_LV2_BUNDLE);
    const auto libraries = folder.findChildFiles (juce::File::findFiles, false, "*.so");
    return libraries.size() == 1 ? libraries[0].getFullPathName().toStdString() : std::string();
}

// What a plain host does: give the instance its rate and block size and prepare it, without
// touching the bus layout the plug-in declared.
void prepareLikeAHost (juce::AudioPluginInstance& instance, double rate = sampleRate, int block = blockSize)
{
    instance.setRateAndBufferSizeDetails (rate, block);
    instance.prepareToPlay (rate, block);
}

struct Rendered
{
    bool allFinite = true;
    double peak = 0.0;
};

// Renders seconds of audio with a C major chord held from the first sample.
Rendered playChord (juce::AudioPluginInstance& instance, double seconds)
{
    const int channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    Rendered result;

    const int blocks = (int) std::ceil (seconds * sampleRate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (int note : { 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        buffer.clear();
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < juce::jmin (2, instance.getTotalNumOutputChannels()); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = buffer.getSample (ch, i);
                result.allFinite = result.allFinite && std::isfinite (s);
                result.peak = juce::jmax (result.peak, (double) std::abs (s));
            }
    }
    return result;
}

class PluginHost : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        juce::String error;
        loaded = load (GetParam(), error);
        ASSERT_NE (loaded.instance, nullptr) << error;
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    Loaded loaded;
};

TEST_P (PluginHost, DescribesItselfAsAStereoInstrument)
{
    const auto description = plugin().getPluginDescription();
    EXPECT_EQ (description.name, "Tamo Synth 2");
    EXPECT_EQ (description.manufacturerName, "Quenlabs");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());

    ASSERT_GE (plugin().getBusCount (false), 1);
    EXPECT_EQ (plugin().getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // All 93 parameters reach the host (the wrappers add a few of their own: the VST3 one its
    // MIDI-controller parameters, the LV2 host its enable port).
    EXPECT_GE (plugin().getParameters().size(), 93);
    for (const char* name : { "Undefined", "Volume", "Cutoff", "VoiceCount", "LevelDif", "Reverb Mix", "Phaser Analog" })
        EXPECT_NE (findParameter (plugin(), name), nullptr) << name;
}

// The buses are declared disabled by default; a host that just prepares and plays must still
// get the synthesizer on its outputs.
TEST_P (PluginHost, PlaysAChordWithTheDeclaredBusLayout)
{
    prepareLikeAHost (plugin());
    EXPECT_EQ (plugin().getTotalNumOutputChannels(), 2);

    const auto rendered = playChord (plugin(), 1.0);
    EXPECT_TRUE (rendered.allFinite);
    EXPECT_GT (rendered.peak, 0.01);
    EXPECT_LT (rendered.peak, 4.0);
    plugin().releaseResources();
}

TEST_P (PluginHost, RestoresItsStateIntoAFreshInstance)
{
    auto* cutoff = findParameter (plugin(), "Cutoff");
    auto* osc2Pitch = findParameter (plugin(), "Osc2Pitch");
    ASSERT_NE (cutoff, nullptr);
    ASSERT_NE (osc2Pitch, nullptr);

    prepareLikeAHost (plugin());
    cutoff->setValueNotifyingHost (0.25f);
    osc2Pitch->setValueNotifyingHost (0.75f);
    playChord (plugin(), 0.05); // let the plug-in see the changes through its own processing road

    juce::MemoryBlock state;
    plugin().getStateInformation (state);
    plugin().releaseResources();
    EXPECT_GT (state.getSize(), 0u);

    juce::String error;
    auto fresh = load (GetParam(), error);
    ASSERT_NE (fresh.instance, nullptr) << error;
    auto* freshCutoff = findParameter (*fresh.instance, "Cutoff");
    auto* freshPitch = findParameter (*fresh.instance, "Osc2Pitch");
    ASSERT_NE (freshCutoff, nullptr);
    ASSERT_NE (freshPitch, nullptr);
    EXPECT_NEAR (freshCutoff->getValue(), 1.0f, 1e-4f); // the default, so the restore below shows

    prepareLikeAHost (*fresh.instance);
    fresh.instance->setStateInformation (state.getData(), (int) state.getSize());
    playChord (*fresh.instance, 0.05);

    EXPECT_NEAR (freshCutoff->getValue(), 0.25f, 1e-4f);
    EXPECT_NEAR (freshPitch->getValue(), 0.75f, 1e-4f);

    const auto rendered = playChord (*fresh.instance, 0.5);
    EXPECT_TRUE (rendered.allFinite);
    EXPECT_GT (rendered.peak, 0.001);
    fresh.instance->releaseResources();
}

// Hosts restore a session from the state block alone, so the effect settings must travel in it.
TEST_P (PluginHost, RestoresTheEffectSettings)
{
    // parameter name, value set (normalised, on the parameter's grid)
    const std::pair<const char*, float> settings[] = {
        { "Reverb Mix", 0.5f }, { "Reverb Predelay", 0.25f }, { "Reverb Input LPF", 0.4f },
        { "Phaser Rate", 0.7f }, { "Phaser Stages", 1.0f }, { "Phaser Analog", 1.0f },
    };

    prepareLikeAHost (plugin());
    for (const auto& [name, value] : settings)
    {
        auto* parameter = findParameter (plugin(), name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    playChord (plugin(), 0.05);

    juce::MemoryBlock state;
    plugin().getStateInformation (state);
    plugin().releaseResources();

    juce::String error;
    auto fresh = load (GetParam(), error);
    ASSERT_NE (fresh.instance, nullptr) << error;
    prepareLikeAHost (*fresh.instance);
    for (const auto& [name, value] : settings)
        EXPECT_GT (std::abs (findParameter (*fresh.instance, name)->getValue() - value), 0.01f) << name << " starts elsewhere";

    fresh.instance->setStateInformation (state.getData(), (int) state.getSize());
    playChord (*fresh.instance, 0.05);

    for (const auto& [name, value] : settings)
    {
        EXPECT_NEAR (findParameter (*fresh.instance, name)->getValue(), value, 1e-3f) << name;
    }
    fresh.instance->releaseResources();
}

// Garbage from a host must leave the plug-in working.
TEST_P (PluginHost, SurvivesACorruptStateBlock)
{
    prepareLikeAHost (plugin());
    juce::Random random (1234);
    for (int size : { 0, 1, 8, 9, 64, 4096 })
    {
        juce::MemoryBlock junk ((size_t) size);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) random.nextInt (256);
        if (size >= 8)
            junk[0] = 'V', junk[1] = 'C', junk[2] = '2', junk[3] = '!'; // the XML wrapper's magic
        plugin().setStateInformation (junk.getData(), (int) junk.getSize());
    }
    const auto rendered = playChord (plugin(), 0.5);
    EXPECT_TRUE (rendered.allFinite);
    EXPECT_GT (rendered.peak, 0.01);
    plugin().releaseResources();
}

// Both wrappers hand a block of 0 samples on to the plug-in with its MIDI: a release sent that way
// must end the chord like any other.
TEST_P (PluginHost, AReleaseInAnEmptyBlockEndsTheChord)
{
    prepareLikeAHost (plugin());
    ASSERT_GT (playChord (plugin(), 0.2).peak, 0.01);

    juce::AudioBuffer<float> empty (juce::jmax (2, plugin().getTotalNumOutputChannels()), 0);
    juce::MidiBuffer releases;
    for (int note : { 60, 64, 67 })
        releases.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    plugin().processBlock (empty, releases);

    juce::AudioBuffer<float> buffer (empty.getNumChannels(), blockSize);
    float lastPeak = 0.0f;
    for (int b = 0; b < (int) (sampleRate / blockSize); ++b) // one second
    {
        juce::MidiBuffer none;
        buffer.clear();
        plugin().processBlock (buffer, none);
        lastPeak = juce::jmax (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }
    EXPECT_LT (lastPeak, 1.0e-4f) << "one second after the release";
    plugin().releaseResources();
}

// A host's audio thread must never wait on the allocator: the plug-in allocates nothing while it
// processes, from the first block after each prepare on, with notes, controllers, pitch bend,
// host automation and both effects running.
TEST_P (PluginHost, AllocatesNothingWhileProcessing)
{
    using tamo::test::PluginAllocationWatch;
    if (! PluginAllocationWatch::available())
        GTEST_SKIP() << "the allocator cannot be replaced in this build";
    PluginAllocationWatch watch;
    ASSERT_TRUE (watch.findLibrary (pluginBinary (GetParam()))) << pluginBinary (GetParam());
    {
        juce::MemoryBlock state; // a saved state is built on the heap inside the plug-in
        watch.start();
        plugin().getStateInformation (state);
        ASSERT_GT (watch.stop(), 0u) << "the watch sees the plug-in's allocations";
    }

    for (const char* name : { "Reverb Mix", "Phaser Mix" })
    {
        auto* parameter = findParameter (plugin(), name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (0.5f);
    }
    auto* cutoff = findParameter (plugin(), "Cutoff");
    ASSERT_NE (cutoff, nullptr);

    struct Setting
    {
        double rate;
        int block;
    };
    // A fresh instance, then prepared again as a host does when its settings change (JUCE's LV2
    // host makes a new plug-in instance for a new rate).
    for (const auto setting : { Setting { 48000.0, 512 }, Setting { 44100.0, 64 }, Setting { 96000.0, 1024 } })
    {
        SCOPED_TRACE (testing::Message() << setting.rate << " Hz, " << setting.block << " samples");
        prepareLikeAHost (plugin(), setting.rate, setting.block);
        watch.forgetFirstStack();
        const int channels = juce::jmax (2, plugin().getTotalNumInputChannels(), plugin().getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, setting.block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        std::vector<std::size_t> perBlock;
        for (int b = 0; b < 24; ++b)
        {
            midi.clear();
            const int last = setting.block - 1;
            switch (b % 4)
            {
                case 0:
                    for (int note : { 60, 64, 67 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), last / 2);
                    break;
                case 1:
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 0); // mod wheel
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 40), last); // mapped to the cutoff
                    break;
                case 2:
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0); // sustain
                    for (int note : { 60, 64, 67 })
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), last);
                    break;
                default:
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 0);
                    break;
            }
            cutoff->setValueNotifyingHost ((float) (b % 5) / 4.0f); // host automation

            buffer.clear();
            watch.start();
            plugin().processBlock (buffer, midi);
            perBlock.push_back (watch.stop());
        }
        plugin().releaseResources();

        std::string counts;
        for (auto count : perBlock)
            counts += std::to_string (count) + " ";
        EXPECT_EQ (std::accumulate (perBlock.begin(), perBlock.end(), std::size_t { 0 }), 0u)
            << "allocations per block: " << counts << "\nfirst one made at:\n"
            << watch.firstStack();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, testing::Values (Format::vst3, Format::lv2), formatName);

} // namespace
