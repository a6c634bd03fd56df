// JUCE's LV2 and VST3 wrappers on Linux run a message thread of the plug-in's own until a host
// lends its event loop, while the host makes, drives and deletes the processor from its own
// thread. The host must hear from the processor (updateHostDisplay) only on its own message
// thread, and the plug-in's thread must never run a callback of a processor being built or torn
// down.
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
void runAllPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// The plug-in's own message thread while it lives; the test's thread is the message thread again
// afterwards.
class OwnMessageThread : public juce::Thread
{
public:
    OwnMessageThread() : juce::Thread ("plug-in message thread")
    {
        startThread();
        started.wait (-1);
    }

    ~OwnMessageThread() override
    {
        stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    // Runs work there after everything posted before it.
    template <typename Work>
    void runThere (Work&& work)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] {
            work();
            done.signal();
        });
        done.wait (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent started;
};

struct HostDisplayWatch : juce::AudioProcessorListener
{
    std::atomic<int> calls { 0 };
    std::atomic<int> callsElsewhere { 0 }; // not on the test's own (the host's) thread
    std::atomic<bool> programChanged { false };
    const juce::Thread::ThreadID hostThread = juce::Thread::getCurrentThreadId();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++calls;
        if (juce::Thread::getCurrentThreadId() != hostThread)
            ++callsElsewhere;
        programChanged = details.programChanged;
    }
};
} // namespace

TEST (OwnMessageThread, TheHostHearsOfProgramChangesOnItsMessageThreadOnly)
{
    VornAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (44100.0, 64);
    processor.prepareToPlay (44100.0, 64);
    HostDisplayWatch watch;
    processor.addListener (&watch);
    runAllPendingMessages();

    // Selected on the host's message thread: at once.
    processor.setCurrentProgram (3);
    EXPECT_EQ (watch.calls, 1);
    EXPECT_TRUE (watch.programChanged);

    // Selected twice on another thread: nothing there, one update from the message loop.
    std::thread host ([&processor] {
        processor.setCurrentProgram (4);
        processor.setCurrentProgram (5);
    });
    host.join();
    EXPECT_EQ (watch.calls, 1);
    runAllPendingMessages();
    EXPECT_EQ (watch.calls, 2);
    EXPECT_EQ (processor.getCurrentProgram(), 5);

    // A MIDI program change in a block rendered on an audio thread: the same.
    std::thread audio ([&processor] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, 9), 10);
        processor.processBlock (buffer, midi);
    });
    audio.join();
    EXPECT_EQ (processor.getCurrentProgram(), 9);
    EXPECT_EQ (watch.calls, 2);
    runAllPendingMessages();
    EXPECT_EQ (watch.calls, 3);

    // While the plug-in's own thread is the message thread, neither a change made there nor one
    // made elsewhere reaches the host, then or later.
    {
        OwnMessageThread own;
        own.runThere ([&processor] { processor.setCurrentProgram (6); });
        std::thread other ([&processor] { processor.setCurrentProgram (7); });
        other.join();
        own.runThere ([] {}); // the request the change posted has been handled
    }
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    runAllPendingMessages();
    EXPECT_EQ (watch.calls, 3);

    EXPECT_EQ (watch.callsElsewhere, 0);
    processor.removeListener (&watch);
}

// The host deletes the processor while the plug-in's thread is inside one of its callbacks (here
// a change message): the deletion waits until the callback is over. The wait for the deletion
// below is expected to time out; a deletion that finishes within it went ahead of the callback.
TEST (OwnMessageThread, DeletingWaitsForTheCallbackItsThreadIsIn)
{
    OwnMessageThread own;
    auto processor = std::make_unique<VornAudioProcessor>(); // built on the host's thread meanwhile

    struct Listener : juce::ChangeListener
    {
        juce::WaitableEvent inside, release;
        std::atomic<int> programSeenAfterRelease { -1 };
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            inside.signal();
            release.wait (-1);
            programSeenAfterRelease = static_cast<VornAudioProcessor*> (source)->getCurrentProgram();
            source->removeChangeListener (this);
        }
    } listener;
    processor->addChangeListener (&listener);
    processor->setCurrentProgram (2); // sends a change message
    listener.inside.wait (-1);

    juce::WaitableEvent deleted;
    std::thread host ([&] {
        processor.reset();
        deleted.signal();
    });
    const bool deletedDuringCallback = deleted.wait (500);
    listener.release.signal();
    host.join();

    EXPECT_FALSE (deletedDuringCallback);
    EXPECT_EQ (listener.programSeenAfterRelease, 2);
}
