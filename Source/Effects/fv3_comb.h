/*
 * A feedback comb over a ring of size samples. Each step returns the oldest sample, runs it
 * through the damping low-pass and writes that times feedback plus the input back in its place.
 * Resizing keeps and flushes the pending samples but restarts the low-pass from 0.
 */
#pragma once

#include "Effects/fv3_utils.h"

namespace fv3
{

// Feedback comb with a one-pole damping low-pass in its feedback path.
class comb_f
{
public:
    void setsize (long n)
    {
        // Returning here as well keeps an ignored size from clearing the low-pass state.
        if (n < 1)
            return;
        detail::resize (ring, size, index, n, "comb", [] (float v) { return flush (v); });
        filterstore = 0.0f;
    }

    float process (float input) noexcept
    {
        float* const slot = ring.buffer.get() + index;
        const float output = flush (*slot);
        // With setdamp (0.5), an output of 1 from rest gives 0.5 here, then 0.75 if the next
        // output is 1 too.
        filterstore = damp2 * output + damp1 * filterstore;
        *slot = filterstore * feedback + input;
        if (++index >= size)
            index = 0;
        return output;
    }

    void mute() noexcept
    {
        if (size > 0)
            std::fill (ring.buffer.get(), ring.buffer.get() + size, 0.0f);
        filterstore = 0.0f;
        index = 0;
    }

    void setfeedback (float value) noexcept { feedback = value; }
    float getfeedback() const noexcept { return feedback; }

    void setdamp (float value) noexcept
    {
        damp1 = value;
        damp2 = 1.0f - value;
    }
    float getdamp() const noexcept { return damp1; }
    float getdamp2() const noexcept { return damp2; }

    long getsize() const noexcept { return size; }
    long getindex() const noexcept { return index; }

private:
    detail::Ring ring;
    float feedback = 0.0f;    // gain of the filtered output written back
    float filterstore = 0.0f; // damping low-pass state
    float damp1 = 0.0f;       // damping pole
    float damp2 = 1.0f;       // damping input gain
    long size = 0;            // samples
    long index = 0;
};

} // namespace fv3
