#pragma once

#include <juce_core/juce_core.h>

#include "BoundedQueue.h"
#include "VornParams.h"

#include <array>
#include <atomic>

// One consistent bank across threads. Threads that may wait enter it; the audio thread only tries,
// and what it cannot apply waits for a later block in the queues below. Recursive: a program change
// runs the entry point, which runs the tree's callback, which enters again.
// Changes land in the order they arrive: one that arrives while an earlier request waits in the
// queue goes behind it, even when the bank is free.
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
              entered (g.enter (wait == Wait::always || (wait == Wait::unlessAudioThread && ! g.onAudioThread()))),
              outermost (entered && g.depth == 1)
        {
        }

        ~Scope()
        {
            if (entered)
                guard.exit();
        }

        // Whether a program or parameter change may land now, or must be deferred. Inside the
        // holder's own work (a program change setting its values) what queued meanwhile came later.
        bool changeLandsNow() const noexcept { return entered && ! (outermost && guard.queue.holdsItems()); }

        BankGuard& guard;
        const bool entered;

    private:
        const bool outermost;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    bool enter (bool wait) noexcept;
    // The outermost release then applies the tree's values that found the bank taken while nothing
    // was queued; queued ones wait for the next block, in their order.
    void exit() noexcept;

    // The thread that calls this becomes the audio thread, until another block starts elsewhere.
    void startBlockOnThisThread() noexcept;
    bool onAudioThread() const noexcept;

    // Audio thread, at a block's start: what earlier blocks and other threads deferred, before the
    // block's first sample, in the order it came.
    void applyDeferredWork();
    // Audio thread: runs the event now if the bank can be had, else queues it behind the others.
    void applyEvent (Event event);
    // Audio thread, at a block's end.
    void releaseAfterBlock() noexcept;

    // Requests of other threads or of the host outside the callback that found the bank taken, or
    // an earlier request queued.
    void deferProgram (int program) noexcept;
    void deferTreeValue (int index, float value) noexcept;

    // Beyond this many queued requests, further events and programs are dropped, and tree values
    // wait apart, out of order.
    static constexpr int maxDeferredEvents = 1024;

private:
    // A request that waits in order.
    struct Queued
    {
        enum class Kind : juce::uint8
        {
            event,
            program,
            treeValue
        };

        Kind kind = Kind::event;
        Event event {};
        int number = 0; // the program, or the tree value's index
        float value = 0.0f;
    };

    void applyDeferredTreeValues() noexcept;

    Client& client;

    juce::CriticalSection lock;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr }; // the thread of the latest block
    bool holdingBank = false;                                     // audio thread: held until block end
    int depth = 0;                                                // the holder's nesting

    // Requests that found the bank taken, in order: the callback's program and control changes, a
    // program the host selects on the audio thread outside the callback, and the tree changes that
    // came after one of them.
    BoundedQueue<Queued, (size_t) maxDeferredEvents> queue;

    // Tree changes from any thread that found the bank taken while nothing was queued: the latest of
    // each index, applied before anything queued after them (or when the queue is full).
    std::array<std::atomic<float>, numEngineParameters> deferredValues {};
    std::array<std::atomic<bool>, numEngineParameters> deferredValueSet {};
    std::atomic<bool> anyDeferredValue { false };

    JUCE_DECLARE_NON_COPYABLE (BankGuard)
};
