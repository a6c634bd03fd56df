/*
 * A delay line of size samples run as an all-pass section. Each step reads the oldest sample,
 * writes feedback times it plus the input in its place and returns it minus the input; resizing
 * scales the pending samples by 1 - feedback squared.
 */
#pragma once

#include "Effects/fv3_utils.h"

namespace fv3
{

// Schroeder all-pass section.
class allpass_f
{
public:
    void setsize (long n)
    {
        const float g = feedback;
        // The content a section would hand on while it drains with zero input.
        detail::resize (ring, size, index, n, "allpass", [g] (float b) { return flush (b - g * (g * b)); });
    }

    float process (float input) noexcept
    {
        float* const slot = ring.buffer.get() + index;
        const float stored = flush (*slot);
        *slot = feedback * stored + input;
        if (++index >= size)
            index = 0;
        // With feedback 0.5, a stored 1 and input 0.2, the slot now holds 0.7 and 0.8 comes out.
        return stored - input;
    }

    void mute() noexcept
    {
        if (size > 0)
            std::fill (ring.buffer.get(), ring.buffer.get() + size, 0.0f);
        index = 0;
    }

    void setfeedback (float value) noexcept { feedback = value; }
    float getfeedback() const noexcept { return feedback; }

    long getsize() const noexcept { return size; }
    long getindex() const noexcept { return index; }

private:
    float feedback = 0.5f; // section coefficient
    detail::Ring ring;
    long size = 0; // samples
    long index = 0;
};

} // namespace fv3
