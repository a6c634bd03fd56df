#pragma once

#include <juce_core/juce_core.h>

#include "VornParams.h"

#include <array>
#include <atomic>

// One consistent bank across threads. Threads that may wait enter it; the audio thread only tries,
// and what it cannot apply waits for a later block in the queues below. Recursive: a program change
// runs the entry point, which runs the tree's callback, which enters again.
class BankGuard
{
public:
    // A program or control change of the audio callback.
    struct Event
    {
        juce::uint8 kind, data1, data2;
    };

    // What the guard applies once it holds the bank, for requests that found it taken.
    struct Client
    {
        virtual ~Client() = default;
        virtual void applyDeferredProgram (int program) = 0;
        virtual void applyDeferredTreeValue (int index, float value) = 0;
        virtual void runBankEvent (Event event) = 0;
    };

    explicit BankGuard (Client& c) noexcept : client (c) {}

    // Holds the bank for a scope, when it can be had as the caller allows.
    class Scope
    {
    public:
        enum class Wait
        {
            always,
            unlessAudioThread,
            never // the tree's callback: it runs inside JUCE's listener locks, which the audio thread
                  // takes inside the bank lock, so waiting there could wait forever
        };

        explicit Scope (BankGuard& g, Wait wait = Wait::unlessAudioThread) noexcept
            : guard (g),
              entered (g.enter (wait == Wait::always || (wait == Wait::unlessAudioThread && ! g.onAudioThread())))
        {
        }

        ~Scope()
        {
            if (entered)
                guard.exit();
        }

        BankGuard& guard;
        const bool entered;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    bool enter (bool wait) noexcept;
    // The outermost release then applies the tree's values that found the bank taken.
    void exit() noexcept;

    // The thread that calls this becomes the audio thread, until another block starts elsewhere.
    void startBlockOnThisThread() noexcept;
    bool onAudioThread() const noexcept;

    // Audio thread, at a block's start: what earlier blocks and other threads deferred, before the
    // block's first sample; the host's requests first, then the queued events in order.
    void applyDeferredWork();
    // Audio thread: runs the event now if the bank can be had, else queues it behind the others.
    void applyEvent (Event event);
    // Audio thread, at a block's end.
    void releaseAfterBlock() noexcept;

    // Requests of other threads or of the host outside the callback that found the bank taken.
    void deferProgram (int program) noexcept;
    void deferTreeValue (int index, float value) noexcept;

    // Beyond this many queued events, further ones are dropped.
    static constexpr int maxDeferredEvents = 1024;

private:
    void applyDeferredTreeValues() noexcept;

    Client& client;

    juce::CriticalSection lock;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr }; // the thread of the latest block
    bool holdingBank = false;                                     // audio thread: held until block end
    int depth = 0;                                                // the holder's nesting

    // Audio thread only: program and control changes that found the bank taken, in order.
    std::array<Event, maxDeferredEvents> deferredEvents {};
    int numDeferredEvents = 0;

    // Requests that found the bank taken: a program the host selects on the audio thread outside
    // the callback, and tree changes from any thread.
    std::atomic<int> deferredProgram { -1 };
    std::array<std::atomic<float>, numEngineParameters> deferredValues {};
    std::array<std::atomic<bool>, numEngineParameters> deferredValueSet {};
    std::atomic<bool> anyDeferredValue { false };

    JUCE_DECLARE_NON_COPYABLE (BankGuard)
};
