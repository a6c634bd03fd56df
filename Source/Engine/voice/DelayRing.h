#pragma once

#include <algorithm>

// Fixed 64-slot delay line: a value fed now comes back from the feed call d calls later.
// The index runs downwards, so the read slot (index + d) holds what was written d calls ago.
template <typename T>
struct DelayRing
{
    static constexpr int size = 64;

    T buffer[size] {};
    int index = 0; // slot written by the next feed

    // Writes value, returns the value fed d calls ago (d in 0..63).
    T feed (T value, int d) noexcept
    {
        buffer[index] = value;
        const T out = buffer[(index + d) & (size - 1)];
        index = (index - 1) & (size - 1);
        return out;
    }

    // What feed (value, d) will return, for d in 1..63.
    T peek (int d) const noexcept { return buffer[(index + d) & (size - 1)]; }

    // Zeroes the slots; the index stays where it is.
    void clear() noexcept { std::fill (std::begin (buffer), std::end (buffer), T {}); }
};
