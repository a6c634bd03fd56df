/*
 * Replaces the global operator new and delete forms of the test program. Each new form raises a
 * per-thread counter and takes its memory from malloc or aligned_alloc. Each delete form hands the
 * pointer to free. allocationsOnThisThread reads the counter of the calling thread, and
 * AllocationScope takes differences of it.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Kept per thread, so allocations made by other threads never change what a test counts on its own
// thread.
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size)
{
    ++allocations;
    // A request for zero bytes asks malloc for one, so a successful zero-size new gets a real
    // pointer instead of a possible null, which would be read as failure and throw.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

std::size_t tamo::test::allocationsOnThisThread() noexcept { return allocations; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// The no-throw forms too: left to the library, their memory would come from the sanitizer's
// operator new and go back through the free() above, which AddressSanitizer reports as a mismatch.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
