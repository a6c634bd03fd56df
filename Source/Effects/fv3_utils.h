#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace fv3
{

// Subnormal, infinite and NaN values become 0; zeros and normal numbers pass unchanged.
inline float flush (float v) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (v);
    const auto exponent = bits & 0x7f800000u;
    if (exponent == 0x7f800000u || (exponent == 0 && (bits & 0x007fffffu) != 0))
        return 0.0f;
    return v;
}

namespace detail
{

// Storage of a delay-line building block. The buffer may be larger than the line (capacity), so that
// a re-size within the capacity moves the content in place instead of allocating on the audio thread.
struct Ring
{
    std::unique_ptr<float[]> buffer;
    long capacity = 0; // samples allocated
};

// Gives a line of `size` samples at `index` the length n. The m = size pending samples, oldest first,
// pass through `transfer` and end up where a fresh zero-filled buffer of n would hold them: at the end
// when they fit, else only the newest n. The line then starts at index 0.
template <typename Transfer>
void resize (Ring& ring, long& size, long& index, long n, const char* blockName, Transfer transfer)
{
    if (n < 1)
        return;

    const long m = size;
    float* data = ring.buffer.get();

    if (n > ring.capacity)
    {
        std::unique_ptr<float[]> grown;
        try
        {
            grown.reset (new float[(std::size_t) n]());
        }
        catch (const std::bad_alloc&)
        {
            std::fprintf (stderr, "%s::setsize(%ld) bad_alloc\n", blockName, n);
            throw;
        }

        if (m > 0)
            std::copy (data, data + m, grown.get());

        ring.buffer = std::move (grown);
        ring.capacity = n;
        data = ring.buffer.get();
    }

    if (m > 0)
    {
        std::rotate (data, data + index, data + m);

        const long kept = std::min (m, n);
        float* const firstKept = data + (m - kept);
        for (long i = 0; i < kept; ++i)
            firstKept[i] = transfer (firstKept[i]);

        if (m <= n)
            std::move_backward (data, data + m, data + n);
        else
            std::move (firstKept, data + m, data);
    }

    std::fill (data, data + (n - std::min (m, n)), 0.0f);
    size = n;
    index = 0;
}

// Grows the storage to at least n samples, keeping the line, its content and its position.
inline void reserve (Ring& ring, long size, long n, const char* blockName)
{
    if (n <= ring.capacity)
        return;

    std::unique_ptr<float[]> grown;
    try
    {
        grown.reset (new float[(std::size_t) n]());
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf (stderr, "%s::setsize(%ld) bad_alloc\n", blockName, n);
        throw;
    }

    if (size > 0)
        std::copy (ring.buffer.get(), ring.buffer.get() + size, grown.get());

    ring.buffer = std::move (grown);
    ring.capacity = n;
}

} // namespace detail
} // namespace fv3
