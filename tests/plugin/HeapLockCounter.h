#pragma once

#include <cstddef>
#include <functional>

// Counts, per thread, every heap allocation that reaches the C allocator (malloc and friends, and so
// operator new and JUCE's HeapBlock), every pthread mutex lock (JUCE's CriticalSection, std::mutex)
// and every call that looks a path up in the file system (open, stat, mkdir, access, rename, unlink:
// what JUCE's File and its streams use). The test program replaces these entry points to count them;
// under AddressSanitizer it cannot, and available() is false.
namespace tamo::test
{
bool heapAndLockCountingAvailable() noexcept;
std::size_t heapAllocationsOnThisThread() noexcept;
std::size_t mutexLocksOnThisThread() noexcept;
std::size_t fileSystemCallsOnThisThread() noexcept;

struct HeapAndLockCount
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
    std::size_t fileSystemCalls = 0;
};

class HeapAndLockScope
{
public:
    HeapAndLockScope() noexcept
        : allocationsAtStart (heapAllocationsOnThisThread()), locksAtStart (mutexLocksOnThisThread()),
          fileSystemCallsAtStart (fileSystemCallsOnThisThread())
    {
    }

    HeapAndLockCount count() const noexcept
    {
        return { heapAllocationsOnThisThread() - allocationsAtStart, mutexLocksOnThisThread() - locksAtStart,
                 fileSystemCallsOnThisThread() - fileSystemCallsAtStart };
    }

private:
    std::size_t allocationsAtStart, locksAtStart, fileSystemCallsAtStart;
};

// While it lives, runs a function on this thread just before each open of a path, given the path as
// passed; opens inside the function do not run it again. Only where heapAndLockCountingAvailable().
class ScopedBeforeOpen
{
public:
    explicit ScopedBeforeOpen (std::function<void (const char* path)> beforeOpen);
    ~ScopedBeforeOpen();
    ScopedBeforeOpen (const ScopedBeforeOpen&) = delete;
    ScopedBeforeOpen& operator= (const ScopedBeforeOpen&) = delete;

private:
    std::function<void (const char*)> function;
    std::function<void (const char*)>* previous;
};
} // namespace tamo::test
