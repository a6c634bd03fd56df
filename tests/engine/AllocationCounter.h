#pragma once

// Counts heap allocations (operator new in every form, and malloc, calloc and realloc where they can
// be replaced) made by the current thread. The replacements live in AllocationCounter.cpp and serve
// the whole engine_tests binary; outside a counting scope they only forward to the C library.
namespace tamo::test
{

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const;

private:
    long startCount;
};

// True when malloc itself is counted, not only operator new (false under the sanitizers, which
// bring their own malloc).
bool countsMalloc();

// Makes the next operator new of this thread throw std::bad_alloc.
void failNextAllocation();

} // namespace tamo::test
