// Our LV2 plug-in beside other synthesizer plug-ins, all loaded through JUCE's LV2 host in the same
// run: held notes (envelopes in their sustain), reporting the cost per sounding voice, and an idle
// instance (one short note, then 20 s of nothing). Times are the audio thread's CPU time at
// 44.1 kHz in 256-sample blocks. "rtf" is seconds of audio per CPU second, "nsPerVoice" the CPU
// time per held note and output sample. A plug-in that is not installed is reported as skipped.
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "../HeavyProgram.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

struct Peer
{
    const char* label;
    const char* uri;
    bool isOurs = false;
};

const Peer ours { "ours", TAMO_LV2_URI, true };
const Peer synthv1 { "synthv1", "http://synthv1.sourceforge.net/lv2" };
const Peer zyn { "zynaddsubfx", "http://zynaddsubfx.sourceforge.net" };
const Peer jx10 { "mda-jx10", "http://drobilla.net/plugins/mda/JX10" };

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The LV2 format keeps the lilv world the instance lives in, so both stay together.
struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// JUCE's scan sees every LV2 on the machine: only the one URI asked for is instantiated.
Hosted load (const Peer& peer)
{
    Hosted hosted;
    hosted.format = std::make_unique<juce::LV2PluginFormat>();
    const juce::File ourBundle (TAMO_LV2_BUNDLE);
    hosted.format->searchPathsForPlugins (juce::FileSearchPath (ourBundle.getParentDirectory().getFullPathName()),
                                          false, false);
    juce::OwnedArray<juce::PluginDescription> types;
    hosted.format->findAllTypesForFile (types, peer.uri);
    if (types.size() != 1)
    {
        hosted.error = juce::String (peer.uri) + " is not installed";
        return hosted;
    }
    hosted.instance = hosted.format->createInstanceFromDescription (*types[0], sampleRate, blockSize, hosted.error);
    if (hosted.instance != nullptr)
    {
        hosted.instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        hosted.instance->prepareToPlay (sampleRate, blockSize);
    }
    return hosted;
}

bool setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    for (auto* parameter : instance.getParameters())
    {
        if (parameter->getName (64) == name)
        {
            parameter->setValueNotifyingHost (value);
            return true;
        }
    }
    return false;
}

struct Runner
{
    explicit Runner (juce::AudioPluginInstance& p)
        : plugin (p),
          buffer (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
    }

    // Renders the given number of blocks with the given MIDI in the first; returns the peak.
    float render (int blocks, juce::MidiBuffer midi = {})
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            midi.clear();
            for (int ch = 0; ch < juce::jmin (2, plugin.getTotalNumOutputChannels()); ++ch)
                peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, blockSize));
        }
        return peak;
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> buffer;
};

int blocksFor (double seconds) { return (int) std::ceil (seconds * sampleRate / blockSize); }

// Note i of a chord of n: distinct notes spread over five octaves.
int chordNote (int i) { return 36 + (i * 7) % 60; }

// heavy: the heavy program instead of the default one; plain: ours with the 2x mode off (the
// default program has it on).
void heldNotes (benchmark::State& state, const Peer& peer, bool heavy, int notes, bool plain)
{
    auto hosted = load (peer);
    if (hosted.instance == nullptr)
    {
        state.SkipWithError (hosted.error.toRawUTF8());
        return;
    }
    auto& plugin = *hosted.instance;

    if (peer.isOurs) // the benchmark holds its own copy of the peer
    {
        setParameter (plugin, "VoiceCount", 1.0f); // 32 voices; the default program has 8
        if (heavy)
            for (const auto& setting : heavyProgram)
                setParameter (plugin, setting.id, setting.value);
        if (plain)
            setParameter (plugin, "Filter_Warm", 0.0f);
    }

    Runner runner (plugin);
    runner.render (1); // parameter changes reach a plug-in with its next block

    juce::MidiBuffer chord;
    for (int i = 0; i < notes; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, chordNote (i), (juce::uint8) 100), 0);
    runner.render (1, chord);
    if (runner.render (blocksFor (1.0)) == 0.0f) // envelopes into their sustain
    {
        state.SkipWithError ("silent while the notes are held");
        return;
    }

    const int blocks = blocksFor (2.0);
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        runner.render (blocks);
        cpuSeconds += threadCpuSeconds() - start;
        audioSeconds += blocks * blockSize / sampleRate;
    }
    state.counters["rtf"] = audioSeconds / cpuSeconds;
    state.counters["nsPerVoice"] = cpuSeconds * 1.0e9 / (audioSeconds * sampleRate * notes);
}

void idle (benchmark::State& state, const Peer& peer)
{
    auto hosted = load (peer);
    if (hosted.instance == nullptr)
    {
        state.SkipWithError (hosted.error.toRawUTF8());
        return;
    }

    Runner runner (*hosted.instance);
    const int blocks = blocksFor (20.0);
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        runner.render (1, on);
        runner.render (blocksFor (0.05));
        runner.render (1, off);

        const double start = threadCpuSeconds();
        runner.render (blocks);
        cpuSeconds += threadCpuSeconds() - start;
        audioSeconds += blocks * blockSize / sampleRate;
    }
    state.counters["rtf"] = audioSeconds / cpuSeconds;
}

void registerAll()
{
    for (int notes : { 8, 32 })
    {
        const auto suffix = "/notes:" + std::to_string (notes);
        benchmark::RegisterBenchmark (("held/ours-default" + suffix).c_str(), heldNotes, ours, false, notes, false);
        benchmark::RegisterBenchmark (("held/ours-default-1x" + suffix).c_str(), heldNotes, ours, false, notes, true);
        benchmark::RegisterBenchmark (("held/ours-heavy" + suffix).c_str(), heldNotes, ours, true, notes, false);
        benchmark::RegisterBenchmark (("held/synthv1" + suffix).c_str(), heldNotes, synthv1, false, notes, false);
        benchmark::RegisterBenchmark (("held/zynaddsubfx" + suffix).c_str(), heldNotes, zyn, false, notes, false);
    }
    for (const auto* peer : { &ours, &synthv1, &zyn, &jx10 })
        benchmark::RegisterBenchmark ((std::string ("idle/") + peer->label).c_str(), idle, *peer);
}
} // namespace

int main (int argc, char** argv)
{
    // One of the plug-ins starts Qt on load, which otherwise wants an X display.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
