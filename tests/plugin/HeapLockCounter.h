#pragma once

#include <cstddef>

// Counts, per thread, every heap allocation that reaches the C allocator (malloc and friends, and so
// operator new and JUCE's HeapBlock) and every pthread mutex lock (JUCE's CriticalSection, std::mutex).
// The test program replaces the allocator and the lock entry point to count them; under
// AddressSanitizer it cannot, and available() is false.
namespace tamo::test
{
bool heapAndLockCountingAvailable() noexcept;
std::size_t heapAllocationsOnThisThread() noexcept;
std::size_t mutexLocksOnThisThread() noexcept;

struct HeapAndLockCount
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

class HeapAndLockScope
{
public:
    HeapAndLockScope() noexcept
        : allocationsAtStart (heapAllocationsOnThisThread()), locksAtStart (mutexLocksOnThisThread())
    {
    }

    HeapAndLockCount count() const noexcept
    {
        return { heapAllocationsOnThisThread() - allocationsAtStart, mutexLocksOnThisThread() - locksAtStart };
    }

private:
    std::size_t allocationsAtStart, locksAtStart;
};
} // namespace tamo::test
