#pragma once

#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
// JUCE's own message pump on Linux (not in its headers; modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tamo::test
{
// Runs the message thread's queue, as a host's event loop would, until done() holds; false if it
// never does within a minute.
template <typename Condition>
bool runMessagesUntil (Condition done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

// Records what the processor's entry point does.
struct EntryPointLog : VornAudioProcessor::EntryPointObserver
{
    std::vector<std::pair<int, float>> writes;
    int changeMessages = 0;

    void engineWritten (int index, float value) override { writes.emplace_back (index, value); }
    void changeMessageSent() override { ++changeMessages; }
    void clear() { writes.clear(); changeMessages = 0; }
};

// A processor with its entry point observed from construction on (the observer is attached right
// after the constructor, so construction itself is not recorded).
struct ObservedProcessor
{
    ObservedProcessor() { processor.entryPointObserver = &log; }
    ~ObservedProcessor() { processor.entryPointObserver = nullptr; }

    float treeValue (int index)
    {
        return processor.apvts.getParameter (getEngineParameterId (index))->getValue();
    }

    float snapped (int index, float value)
    {
        return processor.apvts.getParameter (getEngineParameterId (index))->convertFrom0to1 (value);
    }

    VornAudioProcessor processor;
    EntryPointLog log;
};

// Points HOME at a fresh empty folder for one test and puts the suite's HOME back afterwards.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* current = std::getenv ("HOME"))
            previous = current;
        std::string pattern = (std::filesystem::temp_directory_path() / "tamo-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary HOME");
        path = pattern;
        setenv ("HOME", path.c_str(), 1);
    }

    ~ScopedHome()
    {
        setenv ("HOME", previous.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path path;

private:
    std::string previous;
};
} // namespace tamo::test
