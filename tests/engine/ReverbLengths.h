/*
 * Holds the comb and all-pass lengths in samples that the reverb should end up with at 22050,
 * 44100, 48000 and 192000 Hz, for tests to compare against.
 */
#pragma once

#include <array>

// The reverb's comb and all-pass lengths (samples) at the rates the tests use, worked out by hand from
// the base lengths: scaled to the rate, the right side spread, raised to primes.
struct ReverbLengths
{
    // Six combs per side; at 44100 Hz the first left comb, 2467, is the prime that p_ raises 2464
    // to.
    std::array<long, 6> combLeft, combRight;
    // Nine all-pass sections per side.
    std::array<long, 9> allpassLeft, allpassRight;
};

// At this rate two comb pairs, 1777 and 1949, are equal on both sides; elsewhere every right
// length is longer than its left one.
inline const ReverbLengths reverbLengthsAt22050 { { 1237, 1381, 1607, 1777, 1949, 2063 },
                                                  { 1249, 1399, 1619, 1777, 1949, 2081 },
                                                  { 307, 97, 31, 53, 47, 37, 31, 29, 17 },
                                                  { 311, 109, 43, 61, 59, 47, 43, 37, 29 } };
inline const ReverbLengths reverbLengthsAt44100 { { 2467, 2753, 3217, 3533, 3877, 4127 },
                                                  { 2503, 2777, 3251, 3557, 3907, 4153 },
                                                  { 599, 197, 67, 101, 97, 73, 67, 53, 37 },
                                                  { 619, 223, 89, 127, 113, 97, 89, 71, 59 } };
inline const ReverbLengths reverbLengthsAt48000 { { 2683, 2999, 3499, 3847, 4217, 4493 },
                                                  { 2707, 3023, 3527, 3877, 4241, 4517 },
                                                  { 653, 211, 71, 113, 101, 83, 71, 59, 37 },
                                                  { 673, 239, 97, 137, 127, 107, 97, 79, 59 } };
// About four times the 48000 Hz lengths, but not exactly, because each is raised to a prime after
// scaling.
inline const ReverbLengths reverbLengthsAt192000 { { 10733, 12007, 13997, 15373, 16871, 17971 },
                                                   { 10831, 12097, 14081, 15473, 16963, 18061 },
                                                   { 2609, 853, 277, 443, 397, 331, 277, 223, 149 },
                                                   { 2699, 947, 379, 541, 499, 419, 379, 317, 239 } };
