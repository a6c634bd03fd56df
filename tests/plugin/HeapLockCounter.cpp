/*
 * Counts, per thread, heap allocations, pthread mutex locks and file-system path lookups by
 * defining the C entry points in the test executable so calls resolve here instead of in glibc.
 * The replacements exist only when TAMO_COUNTING is 1; otherwise just the counters and getters are
 * built, and only noteCAllocatorCall moves a count. The lock wrapper forwards to glibc's versioned
 * symbol, and the path calls go straight to syscall. ScopedBeforeOpen installs a thread-local hook
 * that the open wrappers run before each open.
 */
#include "HeapLockCounter.h"

#include "CAllocatorReplacement.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#if TAMO_C_ALLOCATOR_REPLACEABLE && defined(__x86_64__)
 // Counting needs a replaceable C allocator and x86_64, whose syscall numbers and stat layout the
 // wrappers below rely on.
 #define TAMO_COUNTING 1
#else
 #define TAMO_COUNTING 0
#endif

namespace
{
// Plain thread-locals in the executable: reading them never calls into the allocator.
thread_local std::size_t allocations = 0;
thread_local std::size_t locks = 0;
thread_local std::size_t fileSystemCalls = 0;
// Null while no ScopedBeforeOpen is alive on this thread.
thread_local std::function<void (const char*)>* beforeOpen = nullptr;
} // namespace

// Points the thread-local hook at this object's function and keeps the one it replaced, so scopes
// nest; the destructor restores it, so scopes must end in reverse order on their thread.
tamo::test::ScopedBeforeOpen::ScopedBeforeOpen (std::function<void (const char*)> f)
    : function (std::move (f)), previous (std::exchange (beforeOpen, &function))
{
}

tamo::test::ScopedBeforeOpen::~ScopedBeforeOpen() { beforeOpen = previous; }

bool tamo::test::heapAndLockCountingAvailable() noexcept { return TAMO_COUNTING != 0; }
std::size_t tamo::test::heapAllocationsOnThisThread() noexcept { return allocations; }
std::size_t tamo::test::mutexLocksOnThisThread() noexcept { return locks; }
std::size_t tamo::test::fileSystemCallsOnThisThread() noexcept { return fileSystemCalls; }
// Raised from outside, once for each call into the C allocator.
void tamo::test::noteCAllocatorCall() noexcept { ++allocations; }

#if TAMO_COUNTING
extern "C"
{
// The versioned entry point of glibc's mutex lock, which this file's pthread_mutex_lock wraps.
int tamoLibcMutexLock (pthread_mutex_t*);
// Binds the name to glibc's own lock at that symbol version, so the call reaches the real lock and
// not the pthread_mutex_lock defined below.
__asm__ (".symver tamoLibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Counted before locking, so a lock call that returns an error still counts.
    ++locks;
    return tamoLibcMutexLock (mutex);
}

// The path calls go straight to the kernel, which on x86_64 fills the same struct stat as glibc.
static int countedOpenAt (int dirfd, const char* path, int flags, va_list rest)
{
    ++fileSystemCalls;
    // The hook is cleared while it runs, so opens it makes itself do not run it again, then put
    // back.
    if (auto* f = std::exchange (beforeOpen, nullptr))
    {
        (*f) (path);
        beforeOpen = f;
    }
    // The mode argument is passed only with O_CREAT or O_TMPFILE; otherwise no variadic argument
    // is read and 0 is used.
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (rest, int) : 0;
    // A raw syscall, since calling open here would resolve to these replacements; failure returns
    // -1 with errno set.
    return (int) syscall (SYS_openat, dirfd, path, flags, mode);
}

int open (const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int fd = countedOpenAt (AT_FDCWD, path, flags, rest);
    va_end (rest);
    return fd;
}

int open64 (const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int fd = countedOpenAt (AT_FDCWD, path, flags, rest);
    va_end (rest);
    return fd;
}

int openat (int dirfd, const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int fd = countedOpenAt (dirfd, path, flags, rest);
    va_end (rest);
    return fd;
}

int openat64 (int dirfd, const char* path, int flags, ...)
{
    va_list rest;
    va_start (rest, flags);
    const int fd = countedOpenAt (dirfd, path, flags, rest);
    va_end (rest);
    return fd;
}

// newfstatat with flags 0 follows symbolic links like stat; lstat passes AT_SYMLINK_NOFOLLOW to
// examine the link itself.
int stat (const char* path, struct stat* result)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_newfstatat, AT_FDCWD, path, result, 0);
}

int stat64 (const char* path, struct stat64* result)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_newfstatat, AT_FDCWD, path, result, 0);
}

int lstat (const char* path, struct stat* result)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_newfstatat, AT_FDCWD, path, result, AT_SYMLINK_NOFOLLOW);
}

int lstat64 (const char* path, struct stat64* result)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_newfstatat, AT_FDCWD, path, result, AT_SYMLINK_NOFOLLOW);
}

int mkdir (const char* path, mode_t mode)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_mkdirat, AT_FDCWD, path, mode);
}

int access (const char* path, int mode)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_faccessat, AT_FDCWD, path, mode);
}

int rename (const char* from, const char* to)
{
    ++fileSystemCalls;
    // Both paths are taken relative to the working directory, as plain rename does.
    return (int) syscall (SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}

int unlink (const char* path)
{
    ++fileSystemCalls;
    return (int) syscall (SYS_unlinkat, AT_FDCWD, path, 0);
}
}
#endif
