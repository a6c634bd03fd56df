#pragma once

// Replaces the C allocator (malloc and the rest; glibc supports this) by forwarders to glibc's own
// implementation that first call tamo::test::noteCAllocatorCall(), so that a program sees every
// heap allocation: operator new, std::vector and JUCE's HeapBlock reach these too. Under
// AddressSanitizer, which owns the allocator, nothing is replaced and
// TAMO_C_ALLOCATOR_REPLACEABLE is 0.
//
// It defines the replacements: include it in one source file of a program, and define
// noteCAllocatorCall() in that program. It is called on the allocating thread and must not
// allocate.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h> // the library's declarations come before these definitions

#if defined(__SANITIZE_ADDRESS__)
 #define TAMO_C_ALLOCATOR_REPLACEABLE 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TAMO_C_ALLOCATOR_REPLACEABLE 0
 #endif
#endif
#if ! defined(TAMO_C_ALLOCATOR_REPLACEABLE) && defined(__GLIBC__)
 #define TAMO_C_ALLOCATOR_REPLACEABLE 1
#endif
#if ! defined(TAMO_C_ALLOCATOR_REPLACEABLE)
 #define TAMO_C_ALLOCATOR_REPLACEABLE 0
#endif

namespace tamo::test
{
void noteCAllocatorCall() noexcept;
} // namespace tamo::test

#if TAMO_C_ALLOCATOR_REPLACEABLE
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    tamo::test::noteCAllocatorCall();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p) { __libc_free (p); }
}
#endif
