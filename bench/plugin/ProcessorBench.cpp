// Processor paths that run on the audio thread (program changes, mapped controllers reaching the
// entry point, the tree's callback) and the state writer and reader for comparison.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "PluginProcessor.h"
#include "StateBlocks.h"
#include "TestHome.h"

#include <filesystem>

namespace
{
VornAudioProcessor& sharedProcessor()
{
    static VornAudioProcessor processor;
    return processor;
}

// Alternates between two values so every call really changes the parameter.
void BM_EntryPointSilent (benchmark::State& state)
{
    auto& p = sharedProcessor();
    bool flip = false;
    for (auto _ : state)
    {
        p.setEngineParameterValue (EngineParam::Cutoff, flip ? 0.25f : 0.75f, false);
        flip = ! flip;
    }
}
BENCHMARK (BM_EntryPointSilent);

// With host notification and a value off the tree's step: the tree calls back, so the value is
// applied twice.
void BM_EntryPointNotifiedTwice (benchmark::State& state)
{
    auto& p = sharedProcessor();
    bool flip = false;
    for (auto _ : state)
    {
        p.setEngineParameterValue (EngineParam::Cutoff, flip ? 0.25003f : 0.75003f, true);
        flip = ! flip;
    }
}
BENCHMARK (BM_EntryPointNotifiedTwice);

// The callback for the last of the 80 IDs: the longest search. The tree passes the parameter's own
// ID string (arg 1); an equal string from elsewhere (arg 0) takes the text comparisons.
void BM_TreeCallbackLastId (benchmark::State& state)
{
    auto& p = sharedProcessor();
    const juce::String id = state.range (0) != 0 ? p.apvts.getParameter ("SelfOscPush")->paramID
                                                 : juce::String ("SelfOscPush");
    bool flip = false;
    for (auto _ : state)
    {
        p.parameterChanged (id, flip ? 0.0f : 1.0f);
        flip = ! flip;
    }
}
BENCHMARK (BM_TreeCallbackLastId)->Arg (0)->Arg (1);

// Two programs that differ in every value: each selection writes all 80 through the tree.
void BM_ProgramChange (benchmark::State& state)
{
    auto& p = sharedProcessor();
    for (int k = 0; k < numEngineParameters; ++k)
    {
        p.bank.programs[10].values[k] = 0.2f;
        p.bank.programs[11].values[k] = 0.8f;
    }
    bool flip = false;
    for (auto _ : state)
    {
        p.setCurrentProgram (flip ? 10 : 11);
        flip = ! flip;
    }
}
BENCHMARK (BM_ProgramChange);

void BM_BankStateWrite (benchmark::State& state)
{
    auto& p = sharedProcessor();
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
BENCHMARK (BM_BankStateWrite)->Unit (benchmark::kMicrosecond);

void BM_BankStateRead (benchmark::State& state)
{
    auto& p = sharedProcessor();
    juce::MemoryBlock block;
    p.getStateInformation (block);
    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());
}
BENCHMARK (BM_BankStateRead)->Unit (benchmark::kMicrosecond);

// A damaged block whose root carries as many distinct attribute names as the argument says. Once
// only per size: the parser's name pool remembers the names, so a second read would be cheap.
void BM_ManyNamesStateRead (benchmark::State& state)
{
    auto& p = sharedProcessor();
    const auto block = tamo::test::frameStateText (
        tamo::test::manyNamesText ((int) state.range (0), ("n" + juce::String (state.range (0)) + "_").toStdString()));
    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());
    state.counters["MB"] = (double) block.getSize() / 1.0e6;
}
BENCHMARK (BM_ManyNamesStateRead)->Arg (200000)->Arg (400000)->Arg (800000)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = tamo::test::useTemporaryHome();
    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
