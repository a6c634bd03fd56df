#pragma once

#include <cstdint>

// The seed whose next draw is `drawn`: LcgRandom's step run backwards (the multiplier is odd, so
// it has an inverse modulo 2^48).
inline int64_t seedBefore (uint32_t drawn)
{
    constexpr uint64_t multiplier = 0x5deece66dULL;
    uint64_t inverse = multiplier; // Newton's iteration doubles the correct low bits each round
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - multiplier * inverse;
    const uint64_t next = static_cast<uint64_t> (drawn) << 16;
    return static_cast<int64_t> (((next - 11) * inverse) & 0xffffffffffffULL);
}
