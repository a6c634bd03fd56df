#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A queue of at most `capacity` items, taken in the order they were added. Any thread may add;
// one thread at a time may take (callers serialise the taking themselves). Never allocates, and
// neither side waits for the other: an item still being added when the taker reaches it is left,
// with everything after it, for the next take.
template <typename Item, std::size_t capacity>
class BoundedQueue
{
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "a power of two");

public:
    BoundedQueue() noexcept
    {
        for (std::size_t k = 0; k < capacity; ++k)
            cells[k].turn.store (k, std::memory_order_relaxed);
    }

    // False when the queue is full: the item is not added.
    bool push (const Item& item) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position % capacity];
            const auto turn = cell.turn.load (std::memory_order_acquire);
            const auto lead = static_cast<std::intptr_t> (turn - position);
            if (lead == 0)
            {
                // The cell is free for this position: claim the position, then fill the cell.
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.turn.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
            {
                return false; // the cell still holds the item of one lap before
            }
            else
            {
                position = tail.load (std::memory_order_relaxed); // another thread took the position
            }
        }
    }

    // False when there is no complete item at the head.
    bool pop (Item& item) noexcept
    {
        const auto position = head.load (std::memory_order_relaxed);
        auto& cell = cells[position % capacity];
        if (cell.turn.load (std::memory_order_acquire) != position + 1)
            return false;
        item = cell.item;
        cell.turn.store (position + capacity, std::memory_order_release);
        head.store (position + 1, std::memory_order_release);
        return true;
    }

    // Whether an item was added and not taken yet; exact only while no other thread adds or takes.
    bool holdsItems() const noexcept
    {
        return tail.load (std::memory_order_acquire) != head.load (std::memory_order_acquire);
    }

private:
    struct Cell
    {
        // position + 1 once the item of that position is in; position + capacity once it is taken.
        std::atomic<std::size_t> turn { 0 };
        Item item {};
    };

    std::array<Cell, capacity> cells;
    std::atomic<std::size_t> tail { 0 }; // next position to add at
    std::atomic<std::size_t> head { 0 }; // next position to take from
};
