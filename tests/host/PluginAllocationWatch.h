#pragma once

#include <cstddef>
#include <string>

// Counts heap allocations made inside one loaded library: every call of the C allocator (so also
// operator new, std::vector and JUCE's HeapBlock) made on the watching thread while the call stack
// passes through that library. Allocations the host makes around the call are not counted. The
// test program replaces the allocator to see them; under AddressSanitizer it cannot, and
// available() is false.
namespace tamo::test
{
class PluginAllocationWatch
{
public:
    static bool available() noexcept;

    // Finds the library's code among the loaded objects; false when it is not loaded.
    bool findLibrary (const std::string& path);

    // Counting is on for the calling thread between start() and stop(); stop() gives the count.
    void start() noexcept;
    std::size_t stop() noexcept;

    // The call stack of the first counted allocation since findLibrary or forgetFirstStack, one
    // frame a line.
    std::string firstStack() const;
    void forgetFirstStack() noexcept;
};
} // namespace tamo::test
