// The whole processor through its audio callback, 44.1 kHz in 256-sample blocks: 32 held notes in
// 2x mode for ten seconds, and an idle instance (one short note, then 20 seconds of nothing). The
// "x_realtime" counter is seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include "PluginProcessor.h"

#include <cmath>
#include <ctime>

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

void BM_ProcessorThirtyTwoNotes (benchmark::State& state)
{
    const bool effects = state.range (0) != 0;
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    constexpr double seconds = 10.0;
    const int blocks = (int) std::ceil (seconds * rate / block);

    VornAudioProcessor processor;
    processor.apvts.getParameter ("VoiceCount")->setValueNotifyingHost (1.0f); // 32 voices
    processor.apvts.getParameter ("Filter_Warm")->setValueNotifyingHost (1.0f); // 2x
    processor.phaserMixValue->store (effects ? 0.5f : 0.0f);
    processor.reverbDryWetValue->store (effects ? 0.3f : 0.0f);
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < 32; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    midi.clear();

    int held = 0;
    for (const auto& voice : processor.synth.motherboard.voicePool)
        held += voice.active ? 1 : 0;
    if (processor.synth.motherboard.voiceCount != 32 || held != 32 || ! processor.synth.motherboard.oversample)
    {
        state.SkipWithError ("expected 32 held voices in 2x mode");
        return;
    }

    double audioSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        for (int b = 0; b < blocks; ++b)
            processor.processBlock (buffer, midi);
        cpuSeconds += threadCpuSeconds() - start;
        audioSeconds += blocks * block / rate;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["x_realtime"] = audioSeconds / cpuSeconds;
}
BENCHMARK (BM_ProcessorThirtyTwoNotes)->ArgName ("effects")->Arg (1)->Arg (0)->Iterations (3)->Unit (benchmark::kMillisecond);

// What an instance costs while it waits: a 50 ms note, then 20 s with no MIDI at all. Arguments:
// effects (0: phaser and reverb at their defaults, which bypass both; 1: both mixed in) and 2x
// (the default program has it on).
void BM_ProcessorIdle (benchmark::State& state)
{
    const bool effects = state.range (0) != 0;
    const bool twice = state.range (1) != 0;
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    const int noteBlocks = (int) std::ceil (0.05 * rate / block);
    const int idleBlocks = (int) std::ceil (20.0 * rate / block);

    VornAudioProcessor processor;
    processor.apvts.getParameter ("Filter_Warm")->setValueNotifyingHost (twice ? 1.0f : 0.0f);
    if (effects)
    {
        processor.phaserMixValue->store (0.5f);
        processor.reverbDryWetValue->store (0.3f);
    }
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        for (int b = 0; b < noteBlocks; ++b)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        processor.processBlock (buffer, midi);
        midi.clear();

        const double start = threadCpuSeconds();
        for (int b = 0; b < idleBlocks; ++b)
            processor.processBlock (buffer, midi);
        cpuSeconds += threadCpuSeconds() - start;
        audioSeconds += idleBlocks * block / rate;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["x_realtime"] = audioSeconds / cpuSeconds;
}
BENCHMARK (BM_ProcessorIdle)->ArgNames ({ "effects", "2x" })->ArgsProduct ({ { 0, 1 }, { 1, 0 } })->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
