/*
 * Counts heap allocations whose call stack passes through one shared library. findLibrary walks
 * the loaded objects and records that library's executable segments as address ranges. While start
 * has turned counting on for a thread, each allocation reported through noteCAllocatorCall takes a
 * backtrace and counts once if any frame lies in those ranges. The ranges and the first counted
 * stack are shared by all threads; the on switch and the count are per thread.
 */
#include "PluginAllocationWatch.h"

#include "CAllocatorReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <link.h>
#include <malloc.h>
#include <memory>

#if TAMO_C_ALLOCATOR_REPLACEABLE && defined(__x86_64__)
 // available() reports this, so tests can skip where counting cannot work.
 #define TAMO_WATCHING 1
#else
 #define TAMO_WATCHING 0
#endif

namespace
{
struct CodeRange
{
    std::uintptr_t begin = 0, end = 0;
};

// Written only by findLibrary, before any counting starts.
constexpr int maxRanges = 8;
// At most eight executable segments are kept; code in any further segment goes uncounted.
CodeRange ranges[maxRanges];
int rangeCount = 0;

constexpr int maxFrames = 64;
// Kept until findLibrary or forgetFirstStack sets firstDepth back to 0.
void* firstFrames[maxFrames];
int firstDepth = 0;

// Plain thread-locals of the executable: touching them never calls the allocator.
thread_local bool counting = false;
// Stops allocations made by backtrace itself from recursing into noteAllocation and being counted.
thread_local bool inside = false;
thread_local std::size_t counted = 0;

bool isLibraryCode (void* address) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (address);
    for (int i = 0; i < rangeCount; ++i)
        if (a >= ranges[i].begin && a < ranges[i].end)
            return true;
    return false;
}

void noteAllocation() noexcept
{
    if (! counting || inside)
        return;
    inside = true; // the unwinder below may allocate
    void* frames[maxFrames];
    const int depth = backtrace (frames, maxFrames);
    for (int i = 0; i < depth; ++i)
    {
        // One allocation counts once, however many of its frames lie in the library.
        if (isLibraryCode (frames[i]))
        {
            ++counted;
            if (firstDepth == 0)
            {
                std::copy (frames, frames + depth, firstFrames);
                firstDepth = depth;
            }
            break;
        }
    }
    inside = false;
}

struct Search
{
    const std::filesystem::path* wanted;
    int found;
};

int collectRanges (dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*> (data);
    // Objects without a path, such as the main program, are skipped.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0)
        return 0;
    std::error_code error;
    // Compares files rather than strings, so another spelling of the same path still matches; a
    // failed check counts as no match.
    if (! std::filesystem::equivalent (info->dlpi_name, *search.wanted, error))
        return 0;
    for (int i = 0; i < info->dlpi_phnum && rangeCount < maxRanges; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        // Each code range starts at the object's load address plus p_vaddr and is p_memsz bytes
        // long.
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
        {
            const auto begin = (std::uintptr_t) (info->dlpi_addr + header.p_vaddr);
            ranges[rangeCount++] = { begin, begin + header.p_memsz };
        }
    }
    search.found = 1;
    // Returning nonzero ends the walk at the first match.
    return 1;
}
} // namespace

namespace tamo::test
{
void noteCAllocatorCall() noexcept { noteAllocation(); }

bool PluginAllocationWatch::available() noexcept { return TAMO_WATCHING != 0; }

bool PluginAllocationWatch::findLibrary (const std::string& path)
{
    rangeCount = 0;
    firstDepth = 0;
    const std::filesystem::path wanted (path);
    Search search { &wanted, 0 };
    dl_iterate_phdr (collectRanges, &search);

    // Done before any start, so that setup is never counted.
    void* warmUp[4]; // the unwinder loads and sets itself up on its first use
    backtrace (warmUp, 4);
    return search.found != 0 && rangeCount > 0;
}

void PluginAllocationWatch::start() noexcept
{
    counted = 0;
    counting = true;
}

std::size_t PluginAllocationWatch::stop() noexcept
{
    counting = false;
    return counted;
}

void PluginAllocationWatch::forgetFirstStack() noexcept { firstDepth = 0; }

std::string PluginAllocationWatch::firstStack() const
{
    if (firstDepth == 0)
        return {};
    // If backtrace_symbols fails, each frame prints as "?".
    std::unique_ptr<char*, decltype (&std::free)> symbols (backtrace_symbols (firstFrames, firstDepth), &std::free);
    std::string text;
    for (int i = 0; i < firstDepth; ++i)
        text += std::string ("  ") + (symbols != nullptr ? symbols.get()[i] : "?") + "\n";
    return text;
}
} // namespace tamo::test
