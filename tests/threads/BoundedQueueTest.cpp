// The bank guard's ordered queue: any thread adds, one takes, nothing is reordered, doubled or lost.
#include <gtest/gtest.h>

#include "BoundedQueue.h"

#include <array>
#include <thread>
#include <vector>

namespace
{
TEST (BoundedQueue, TakesInOrderRefusesWhenFullAndWrapsAround)
{
    BoundedQueue<int, 4> queue;
    int item = -1;
    EXPECT_FALSE (queue.holdsItems());
    EXPECT_FALSE (queue.pop (item));

    // Three laps round the four cells, with the queue full at each turn.
    int next = 0, expected = 0;
    for (int lap = 0; lap < 3; ++lap)
    {
        while (queue.push (next))
            ++next;
        EXPECT_EQ (next, 4 * (lap + 1)) << "full after four";
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_TRUE (queue.pop (item));
            EXPECT_EQ (item, expected++);
            EXPECT_EQ (queue.holdsItems(), k < 3);
        }
        EXPECT_FALSE (queue.pop (item));
    }

    // Taking one makes room for exactly one.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE (queue.push (100 + k));
    ASSERT_TRUE (queue.pop (item));
    EXPECT_EQ (item, 100);
    EXPECT_TRUE (queue.push (104));
    EXPECT_FALSE (queue.push (105));
    for (int k = 101; k <= 104; ++k)
    {
        ASSERT_TRUE (queue.pop (item));
        EXPECT_EQ (item, k);
    }
}

// Three threads add numbered items while a fourth takes: every item arrives once, and each
// thread's items arrive in the order it added them.
TEST (BoundedQueueAcrossThreads, EveryItemArrivesOnceInItsThreadsOrder)
{
    struct Item
    {
        int thread, number;
    };
    constexpr int threads = 3, itemsPerThread = 20000;
    BoundedQueue<Item, 64> queue; // small, so that it fills and the adders meet it full

    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t)
        adders.emplace_back ([&queue, t]
                             {
                                 for (int n = 0; n < itemsPerThread; ++n)
                                     while (! queue.push ({ t, n }))
                                         std::this_thread::yield();
                             });

    std::array<int, threads> nextNumber {};
    int taken = 0, outOfOrder = 0;
    for (Item item {}; taken < threads * itemsPerThread;)
    {
        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        outOfOrder += item.number == nextNumber[(size_t) item.thread] ? 0 : 1;
        nextNumber[(size_t) item.thread] = item.number + 1;
    }
    for (auto& adder : adders)
        adder.join();

    EXPECT_EQ (outOfOrder, 0);
    for (const int n : nextNumber)
        EXPECT_EQ (n, itemsPerThread);
    Item extra {};
    EXPECT_FALSE (queue.pop (extra)) << "nothing beyond what was added";
}
} // namespace
