#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread, so a test can check that a real-time path
// allocates nothing. The global operator new of the test program feeds it.
namespace tamo::test
{
std::size_t allocationsOnThisThread() noexcept;

class AllocationScope
{
public:
    AllocationScope() noexcept : start (allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace tamo::test
