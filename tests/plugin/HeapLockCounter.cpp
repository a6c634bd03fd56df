#include "HeapLockCounter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
 #define TAMO_COUNTING 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TAMO_COUNTING 0
 #endif
#endif
#if ! defined(TAMO_COUNTING) && defined(__GLIBC__) && defined(__x86_64__)
 #define TAMO_COUNTING 1
#endif
#if ! defined(TAMO_COUNTING)
 #define TAMO_COUNTING 0
#endif

namespace
{
// Plain thread-locals in the executable: reading them never calls into the allocator.
thread_local std::size_t allocations = 0;
thread_local std::size_t locks = 0;
} // namespace

bool tamo::test::heapAndLockCountingAvailable() noexcept { return TAMO_COUNTING != 0; }
std::size_t tamo::test::heapAllocationsOnThisThread() noexcept { return allocations; }
std::size_t tamo::test::mutexLocksOnThisThread() noexcept { return locks; }

#if TAMO_COUNTING
// glibc supports replacing its allocator; these forward to its own implementation.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

// The versioned entry point of glibc's mutex lock, which this file's pthread_mutex_lock wraps.
int tamoLibcMutexLock (pthread_mutex_t*);
__asm__ (".symver tamoLibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

void* malloc (std::size_t size)
{
    ++allocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    ++allocations;
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    ++allocations;
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p) { __libc_free (p); }

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    ++locks;
    return tamoLibcMutexLock (mutex);
}
}
#endif
