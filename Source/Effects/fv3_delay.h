#pragma once

#include "Effects/fv3_utils.h"

namespace fv3
{

// A plain delay line: a line of size N returns its input N steps later.
class delay_f
{
public:
    // Gives the line n samples, keeping its pending content (see detail::resize); n < 1 is ignored.
    // Allocates only when n is more than the storage holds.
    void setsize (long n) { detail::resize (ring, size, index, n, "delay", [] (float v) { return v; }); }

    // Makes room for lines of up to n samples, so later setsize calls up to n do not allocate.
    void reserve (long n) { detail::reserve (ring, size, n, "delay"); }

    // Only while getsize() > 0.
    float process (float input) noexcept
    {
        float* const slot = ring.buffer.get() + index;
        const float output = *slot;
        *slot = input;
        if (++index >= size)
            index = 0;
        return output;
    }

    void mute() noexcept
    {
        if (size > 0)
            std::fill (ring.buffer.get(), ring.buffer.get() + size, 0.0f);
        index = 0;
    }

    long getsize() const noexcept { return size; }
    long getindex() const noexcept { return index; }
    long getcapacity() const noexcept { return ring.capacity; }

private:
    detail::Ring ring;
    long size = 0;  // samples
    long index = 0; // next read and write
};

} // namespace fv3
