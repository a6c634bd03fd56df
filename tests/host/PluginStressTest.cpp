// What a plug-in validator does to an instrument, many times over and with a real audio thread:
// instances made and destroyed, the editor opened and closed, programs selected, state saved and
// restored, and parameters automated in sub-blocks down to one sample at the rates and block sizes
// hosts use, all while audio runs. JUCE's host code checks the plug-in as it goes (this executable
// is built with its assertions logged), and the sanitizer build checks the memory.
//
// TAMO_STRESS_ROUNDS sets the rounds per format (a longer local run, for example 50).
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostedPlugin.h"

namespace juce
{
// JUCE's own message pump on Linux (not in its headers; modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using tamo::test::Format;

int roundsPerFormat()
{
    const char* text = std::getenv ("TAMO_STRESS_ROUNDS");
    const int rounds = text != nullptr ? std::atoi (text) : 0;
    return rounds > 0 ? rounds : 4;
}

// Every assertion JUCE's host code fails while it is installed, with the thread it failed on.
class HostAssertionLog : public juce::Logger
{
public:
    HostAssertionLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~HostAssertionLog() override { juce::Logger::setCurrentLogger (previous); }

    // Each different failure once, with how often it came.
    std::map<std::string, int> failures() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

private:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
            return;
        const auto thread = juce::MessageManager::existsAndIsCurrentThread() ? " (host's message thread)"
                                                                             : " (another thread)";
        const std::lock_guard<std::mutex> lock (mutex);
        ++seen[message.toStdString() + thread];
    }

    juce::Logger* const previous;
    mutable std::mutex mutex;
    std::map<std::string, int> seen;
};

// Runs the host's message loop for a while, as its event loop would between a validator's steps.
void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// A host's audio thread. Each block of the prepared size is cut into sub-blocks of one size (1 to
// the whole block); before every sub-block a few parameters move, and notes, a mapped controller
// and now and then a program change arrive, all under the instance's callback lock as JUCE's
// players take it. Blocks come at the pace of a real device and parameters move at most once per
// 32 samples: unpaced, the changes flood JUCE's LV2 editor loop, which drains its queue until empty
// and so would never return, as no real host would make it.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& p, double sampleRate, int blockSize, juce::int64 seed)
        : plugin (p), block (blockSize),
          period (std::chrono::duration_cast<std::chrono::steady_clock::duration> (
              std::chrono::duration<double> (blockSize / sampleRate))),
          random (seed),
          buffer (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
        midi.ensureSize (4096);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int blocksRendered() const { return blocks.load(); }
    bool outputStayedFinite() const { return finite.load(); }

private:
    void run()
    {
        static constexpr int subBlockSizes[] = { 1, 7, 32, 64, 0 }; // 0: the whole block
        const auto parameters = plugin.getParameters();
        auto due = std::chrono::steady_clock::now();
        int sinceMoved = 32;

        while (running.load())
        {
            const int chosen = subBlockSizes[random.nextInt ((int) std::size (subBlockSizes))];
            const int sub = chosen == 0 ? block : juce::jmin (chosen, block);
            buffer.clear();

            for (int offset = 0; offset < block; offset += sub)
            {
                const int length = juce::jmin (sub, block - offset);
                if (sinceMoved >= 32)
                {
                    for (int k = 0; k < 3; ++k)
                        parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
                    sinceMoved = 0;
                }
                sinceMoved += length;

                midi.clear();
                const int note = 36 + random.nextInt (48);
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (48)), length - 1);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, random.nextInt (128)), random.nextInt (length));
                if (random.nextInt (64) == 0)
                    midi.addEvent (juce::MidiMessage::programChange (1, random.nextInt (128)), random.nextInt (length));

                juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
                const juce::ScopedLock lock (plugin.getCallbackLock());
                plugin.processBlock (part, midi);
            }

            for (int ch = 0; ch < juce::jmin (2, plugin.getTotalNumOutputChannels()); ++ch)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
            ++blocks;

            // A device that fell far behind does not ask for the missed blocks in a burst.
            due += period;
            const auto now = std::chrono::steady_clock::now();
            if (now > due + std::chrono::milliseconds (20))
                due = now;
            else
                std::this_thread::sleep_until (due);
        }
    }

    juce::AudioPluginInstance& plugin;
    const int block;
    const std::chrono::steady_clock::duration period;
    juce::Random random;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// The host's side of one editor: shown in a window of its own, then closed.
void openAndCloseTheEditor (juce::AudioPluginInstance& plugin, int milliseconds)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    runMessagesFor (milliseconds);
    editor->setVisible (false);

    // JUCE's embedding of an LV2 editor posts a callback holding a bare pointer to itself at each
    // configure event of the embedded window: a host has to let those run before it closes one.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::dispatchNextMessageOnSystemQueue (true) && juce::Time::getMillisecondCounter() < end)
    {
    }
    editor.reset();
}

class PluginStress : public testing::TestWithParam<Format>
{
};

TEST_P (PluginStress, SurvivesWhatAValidatorDoesWhileAudioRuns)
{
    struct Setting
    {
        double rate;
        int block;
    };
    static constexpr Setting settings[] = { { 44100.0, 64 }, { 48000.0, 256 }, { 96000.0, 512 }, { 44100.0, 1024 },
                                            { 48000.0, 128 }, { 96000.0, 1024 } };

    HostAssertionLog hostAssertions;
    const int rounds = roundsPerFormat();
    juce::MemoryBlock carriedState; // each round starts from the state the one before left

    for (int round = 0; round < rounds; ++round)
    {
        const auto& setting = settings[(size_t) round % std::size (settings)];
        SCOPED_TRACE (testing::Message() << "round " << round << ", " << setting.rate << " Hz, " << setting.block
                                         << " samples");
        juce::Random random (round);

        juce::String error;
        auto loaded = tamo::test::load (GetParam(), setting.rate, setting.block, error);
        ASSERT_NE (loaded.instance, nullptr) << error;
        auto& plugin = *loaded.instance;
        plugin.setRateAndBufferSizeDetails (setting.rate, setting.block);
        plugin.prepareToPlay (setting.rate, setting.block);
        if (carriedState.getSize() > 0)
            plugin.setStateInformation (carriedState.getData(), (int) carriedState.getSize());

        {
            AudioThread audio (plugin, setting.rate, setting.block, 1000 + round);

            // The editor only on some rounds: while none is open, a plug-in's own message thread
            // is not the host's.
            const bool withEditor = round % 3 == 2;
            for (int step = 0; step < 6; ++step)
            {
                plugin.setCurrentProgram (random.nextInt (plugin.getNumPrograms()));
                runMessagesFor (20);

                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                ASSERT_GT (state.getSize(), 0u);
                plugin.setStateInformation (state.getData(), (int) state.getSize());
                runMessagesFor (20);

                // A host's automation lane on its message thread too.
                const auto parameters = plugin.getParameters();
                for (int k = 0; k < 8; ++k)
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

                if (withEditor && step % 2 == 0)
                    openAndCloseTheEditor (plugin, 60);
                runMessagesFor (20);
            }

            const auto patience = juce::Time::getMillisecondCounter() + 60000;
            while (audio.blocksRendered() == 0 && juce::Time::getMillisecondCounter() < patience)
                runMessagesFor (5);
            EXPECT_GT (audio.blocksRendered(), 0);
            EXPECT_TRUE (audio.outputStayedFinite());
        }

        // A host that changes its settings stops audio, prepares again and goes on.
        const auto& next = settings[(size_t) (round + 1) % std::size (settings)];
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails (next.rate, next.block);
        plugin.prepareToPlay (next.rate, next.block);
        {
            AudioThread audio (plugin, next.rate, next.block, 2000 + round);
            plugin.setCurrentProgram (random.nextInt (plugin.getNumPrograms()));
            runMessagesFor (50);
            EXPECT_TRUE (audio.outputStayedFinite());
        }

        plugin.getStateInformation (carriedState);
        plugin.releaseResources();
        loaded.instance.reset(); // destroyed while the plug-in's own threads may still run
        runMessagesFor (20);
    }

    runMessagesFor (100); // what the plug-in still sends the host after its last instance
    for (const auto& [failure, count] : hostAssertions.failures())
        ADD_FAILURE() << failure << ", " << count << " times";
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginStress, testing::Values (Format::vst3, Format::lv2), tamo::test::formatName);

} // namespace
