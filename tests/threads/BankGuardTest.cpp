// The bank guard on its own, with a client that records what it is asked to apply: which thread
// holds the bank, what waits for it, and in which order the waiting work is applied.
#include <gtest/gtest.h>

#include "BankGuard.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct RecordingClient : BankGuard::Client
{
    void applyDeferredProgram (int program) override { log.push_back ("program " + std::to_string (program)); }
    void applyDeferredTreeValue (int index, float value) override
    {
        log.push_back ("value " + std::to_string (index) + "=" + std::to_string (value));
    }
    void runBankEvent (BankGuard::Event e) override
    {
        log.push_back ("event " + std::to_string (e.kind) + " " + std::to_string (e.data1) + " " + std::to_string (e.data2));
    }

    std::vector<std::string> log;
};

// Another thread that holds the bank from construction until release(), as the message thread does
// while it saves or restores.
class OtherHolder
{
public:
    explicit OtherHolder (BankGuard& guard)
        : thread ([this, &guard]
                  {
                      guard.enter (true);
                      signal (held);
                      waitFor (released);
                      guard.exit(); // applies, on this thread, the values deferred meanwhile
                  })
    {
        waitFor (held);
    }

    ~OtherHolder() { release(); }

    void release()
    {
        signal (released);
        if (thread.joinable())
            thread.join();
    }

private:
    void signal (bool& flag)
    {
        const std::lock_guard lock (mutex);
        flag = true;
        changed.notify_all();
    }

    void waitFor (bool& flag)
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [&] { return flag; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    std::thread thread;
};

using Log = std::vector<std::string>;

TEST (BankGuard, NestsOnOneThreadAndAppliesDeferredValuesAtTheOutermostRelease)
{
    RecordingClient client;
    BankGuard guard (client);
    ASSERT_TRUE (guard.enter (true));
    ASSERT_TRUE (guard.enter (false)) << "recursive";
    {
        const BankGuard::Scope scope (guard, BankGuard::Scope::Wait::never);
        EXPECT_TRUE (scope.entered);
    }

    bool enteredElsewhere = true;
    std::thread elsewhere ([&]
                           {
                               enteredElsewhere = guard.enter (false);
                               guard.deferTreeValue (12, 0.5f);
                           });
    elsewhere.join();
    EXPECT_FALSE (enteredElsewhere);

    guard.exit();
    EXPECT_TRUE (client.log.empty()) << "still held";
    guard.exit();
    EXPECT_EQ (client.log, (Log { "value 12=0.500000" }));
}

TEST (BankGuard, ValuesThatFindTheBankTakenAreAppliedByItsHolderInIndexOrder)
{
    RecordingClient client;
    BankGuard guard (client);
    {
        OtherHolder other (guard);
        const BankGuard::Scope scope (guard, BankGuard::Scope::Wait::never);
        EXPECT_FALSE (scope.entered);
        guard.deferTreeValue (44, 0.25f);
        guard.deferTreeValue (3, 0.5f);
        guard.deferTreeValue (44, 0.75f); // the latest of one index wins
        EXPECT_TRUE (client.log.empty());
    }
    EXPECT_EQ (client.log, (Log { "value 3=0.500000", "value 44=0.750000" }));
}

// The try fails while another thread holds the bank; the holder then lets go, finding nothing
// deferred, before this thread defers. No later holder or block may be needed to apply the value.
TEST (BankGuard, ValueDeferredAfterTheHolderLetGoIsAppliedAtOnce)
{
    RecordingClient client;
    BankGuard guard (client);
    {
        OtherHolder other (guard);
        const BankGuard::Scope failed (guard, BankGuard::Scope::Wait::never);
        ASSERT_FALSE (failed.entered);
        other.release();
        EXPECT_TRUE (client.log.empty());

        guard.deferTreeValue (7, 1.0f);
        EXPECT_EQ (client.log, (Log { "value 7=1.000000" }));
    }
    EXPECT_EQ (client.log.size(), 1u);
}

TEST (BankGuard, AudioThreadNeverWaitsOtherThreadsDo)
{
    RecordingClient client;
    BankGuard guard (client);
    guard.startBlockOnThisThread();
    EXPECT_TRUE (guard.onAudioThread());

    OtherHolder other (guard);
    const BankGuard::Scope unlessAudio (guard);
    EXPECT_FALSE (unlessAudio.entered) << "the audio thread only tries";

    std::thread elsewhere ([&]
                           {
                               EXPECT_FALSE (guard.onAudioThread());
                               const BankGuard::Scope never (guard, BankGuard::Scope::Wait::never);
                               EXPECT_FALSE (never.entered);
                           });
    elsewhere.join();

    bool enteredElsewhere = false;
    std::thread waiting ([&]
                         {
                             const BankGuard::Scope scope (guard); // waits for the holder
                             enteredElsewhere = scope.entered;
                         });
    other.release();
    waiting.join();
    EXPECT_TRUE (enteredElsewhere);
}

// Everything that waits is applied in the order it came: the callback's program and control
// changes, a program the host selects, and the tree changes made after them, from any thread.
TEST (BankGuard, RequestsThatWaitAreAppliedAtTheNextBlockInTheirOrder)
{
    RecordingClient client;
    BankGuard guard (client);
    guard.startBlockOnThisThread();
    {
        OtherHolder other (guard);
        guard.deferTreeValue (45, 0.125f); // before anything queued: waits apart
        guard.applyDeferredWork();          // a block begins with the bank taken
        guard.applyEvent ({ 0xc0, 5, 0 });
        guard.applyEvent ({ 0xb0, 74, 10 });
        guard.deferProgram (9);
        guard.deferTreeValue (44, 0.25f);
        std::thread elsewhere ([&guard] { guard.deferTreeValue (46, 0.5f); });
        elsewhere.join();
        other.release();
        EXPECT_EQ (client.log, (Log { "value 45=0.125000" })) << "the holder applies only what came before the queue";
        client.log.clear();

        // The bank is free again, yet a later event of the same block still waits behind the others.
        guard.applyEvent ({ 0xb0, 74, 20 });
        EXPECT_TRUE (client.log.empty());
        guard.releaseAfterBlock();
    }

    guard.applyDeferredWork(); // the next block's start
    guard.applyEvent ({ 0xb0, 1, 2 }); // the bank is held to the block's end: runs at once
    EXPECT_EQ (client.log, (Log { "event 192 5 0", "event 176 74 10", "program 9", "value 44=0.250000",
                                  "value 46=0.500000", "event 176 74 20", "event 176 1 2" }));

    bool enteredElsewhere = true;
    std::thread elsewhere ([&] { enteredElsewhere = guard.enter (false); });
    elsewhere.join();
    EXPECT_FALSE (enteredElsewhere) << "held until the block ends";

    guard.releaseAfterBlock();
    std::thread after ([&] { if ((enteredElsewhere = guard.enter (false))) guard.exit(); });
    after.join();
    EXPECT_TRUE (enteredElsewhere);
}

// A change lands at once only when its thread holds the bank and nothing that came earlier waits;
// inside the holder's own work (a program change setting its values) it always lands.
TEST (BankGuard, ChangesLandNowOnlyWithNothingQueuedAhead)
{
    RecordingClient client;
    BankGuard guard (client);
    guard.startBlockOnThisThread();

    const auto landsNowElsewhere = [&guard]
    {
        bool lands = true;
        std::thread elsewhere ([&] { lands = BankGuard::Scope (guard, BankGuard::Scope::Wait::never).changeLandsNow(); });
        elsewhere.join();
        return lands;
    };
    EXPECT_TRUE (landsNowElsewhere()) << "free, nothing queued";
    {
        OtherHolder other (guard);
        EXPECT_FALSE (landsNowElsewhere()) << "taken";
        guard.applyEvent ({ 0xc0, 5, 0 });
    }
    EXPECT_FALSE (landsNowElsewhere()) << "free, a program change queued";
    {
        const BankGuard::Scope holder (guard, BankGuard::Scope::Wait::always);
        EXPECT_FALSE (holder.changeLandsNow());
        const BankGuard::Scope nested (guard, BankGuard::Scope::Wait::never);
        EXPECT_TRUE (nested.changeLandsNow());
    }
    guard.applyDeferredWork();
    guard.releaseAfterBlock();
    EXPECT_EQ (client.log, (Log { "event 192 5 0" }));
    EXPECT_TRUE (landsNowElsewhere()) << "the queue applied";
}

TEST (BankGuard, FullQueueKeepsItsFirstRequestsAndLosesNoTreeValue)
{
    RecordingClient client;
    BankGuard guard (client);
    guard.startBlockOnThisThread();
    {
        OtherHolder other (guard);
        for (int k = 0; k < BankGuard::maxDeferredEvents + 10; ++k)
            guard.applyEvent ({ 0xb0, (juce::uint8) (k % 128), (juce::uint8) (k / 128) });
        guard.deferProgram (9);
        guard.deferTreeValue (44, 0.25f); // no room to queue: it waits apart rather than being lost
    }
    EXPECT_EQ (client.log, (Log { "value 44=0.250000" }));
    client.log.clear();

    guard.applyDeferredWork();
    guard.releaseAfterBlock();

    ASSERT_EQ ((int) client.log.size(), 1024);
    EXPECT_EQ (client.log.front(), "event 176 0 0");
    EXPECT_EQ (client.log.back(), "event 176 127 7");
}
} // namespace
