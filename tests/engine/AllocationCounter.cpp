/*
 * Replaces the global operator new and delete in every form, and also malloc, calloc, realloc and
 * free when the build uses glibc without a sanitizer, so that a thread's allocations are counted
 * while at least one AllocationCounter is alive on that thread. Three thread_local variables carry
 * the state: allocations is a running total that rises only while activeCounters is above zero,
 * and failNext makes the next counted operator new throw std::bad_alloc, once. A counter records
 * the total when it is built and reports the difference, so nested counters each see their own
 * span. Plain operator new takes memory from the C library's raw allocator, so each such new is
 * counted once and not again by the replaced malloc.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds bring their own malloc, so the C allocation functions are left alone and only
// operator new is counted.
#define TAMO_REPLACE_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAMO_REPLACE_MALLOC 0
#endif
#endif

#if ! defined(TAMO_REPLACE_MALLOC) && defined(__GLIBC__)
// glibc exports __libc_malloc and its siblings, which the replacements below forward to; with any
// other C library malloc is not replaced.
#define TAMO_REPLACE_MALLOC 1
#elif ! defined(TAMO_REPLACE_MALLOC)
#define TAMO_REPLACE_MALLOC 0
#endif

namespace
{
// The total is never reset, so counters work from differences against their starting value.
constinit thread_local long allocations = 0;
// Counts the live AllocationCounter objects on this thread; nested counters keep it above zero, so
// each of them sees the allocations made inside it.
constinit thread_local int activeCounters = 0;
// Read only by the counted operator new paths, and cleared as soon as it fires.
constinit thread_local bool failNext = false;

void noteAllocation() noexcept
{
    if (activeCounters > 0)
        ++allocations;
}
} // namespace

#if TAMO_REPLACE_MALLOC
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Each realloc call counts as one allocation, whatever its arguments; free counts nothing.
void* realloc (void* pointer, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer) noexcept { __libc_free (pointer); }
}

namespace
{
// Zero bytes become one, because malloc(0) may return null and countedNew would treat that as
// failure. Calling __libc_malloc directly keeps the replaced malloc from counting the same new a
// second time.
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size == 0 ? 1 : size); }
void rawFree (void* pointer) noexcept { __libc_free (pointer); }
} // namespace
#else
namespace
{
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size == 0 ? 1 : size); }
void rawFree (void* pointer) noexcept { std::free (pointer); }
} // namespace
#endif

namespace
{
void* countedNew (std::size_t size)
{
    noteAllocation();
    // The flag is checked after counting, so the allocation made to fail still shows up in
    // count().
    if (failNext)
    {
        failNext = false;
        throw std::bad_alloc();
    }
    if (void* pointer = rawAllocate (size))
        return pointer;
    throw std::bad_alloc();
}

void* countedAlignedNew (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (failNext)
    {
        failNext = false;
        throw std::bad_alloc();
    }
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment: size 40 with alignment 32
    // gives (40 + 31) / 32 * 32 = 64, and size 0 rounds to 0, which is then replaced by one
    // alignment unit.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* pointer = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return pointer;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedNew (size); }
void* operator new[] (std::size_t size) { return countedNew (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return countedAlignedNew (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return countedAlignedNew (size, alignment); }

// Shares the counting and the failNext flag with the throwing form, and turns its bad_alloc into
// nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedNew (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedNew (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* pointer) noexcept { rawFree (pointer); }
void operator delete[] (void* pointer) noexcept { rawFree (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { rawFree (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { rawFree (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { rawFree (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { rawFree (pointer); }
// Aligned blocks come from std::aligned_alloc, so they are released through std::free rather than
// rawFree.
void operator delete (void* pointer, std::align_val_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { std::free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { std::free (pointer); }

namespace tamo::test
{

// Takes the snapshot before raising activeCounters; count() returns the total minus this snapshot.
AllocationCounter::AllocationCounter() : startCount (allocations) { ++activeCounters; }
AllocationCounter::~AllocationCounter() { --activeCounters; }
long AllocationCounter::count() const { return allocations - startCount; }

// Decided at compile time by the TAMO_REPLACE_MALLOC checks above.
bool countsMalloc() { return TAMO_REPLACE_MALLOC != 0; }

void failNextAllocation() { failNext = true; }

} // namespace tamo::test
