// The whole processor through its audio callback: 32 held notes in 2x mode, ten seconds of audio at
// 44.1 kHz in 256-sample blocks. The "x_realtime" counter is seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include "PluginProcessor.h"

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
} // namespace
