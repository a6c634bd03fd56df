#pragma once

#include <bit>
#include <cstdint>

// Whether two floats are the same bits: -0 is not +0, and a NaN may equal itself. What "did it
// move" means where a result must stay bit for bit.
inline bool sameBits (float a, float b) noexcept
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
}
