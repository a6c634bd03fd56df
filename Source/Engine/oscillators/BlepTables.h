#pragma once

// The four band-limited residual tables shared by every oscillator: 32 taps of 64 sub-sample
// phases plus one, entry j at table time (j - 1024) / 64 samples from the event.
//   blep, blamp     : step and ramp residuals band-limited at the host rate's Nyquist frequency
//   blepd2, blampd2 : the same absolute band limit for the engine's 2x rate
// The tables are computed once at start-up; the pointers are valid from the start (the storage is
// static) and OscillatorSection's constructor makes sure the contents are built before use.
extern const float* const blep;
extern const float* const blamp;
extern const float* const blepd2;
extern const float* const blampd2;

struct BlepTables
{
    static constexpr int size = 2049;   // entries per table
    static constexpr int centre = 1024; // entry at the event itself
    static constexpr int phases = 64;   // entries per sample

    // Builds the tables on first call (thread-safe, once per process).
    static void ensureBuilt() noexcept;

    // One of the four tables with each sub-sample phase's 32 taps side by side: row i, tap k is
    // entry i + 64 k. A correction then reads two short rows instead of 32 scattered pairs.
    static constexpr int taps = 32;
    using ByPhase = float[phases + 1][taps];
    static const ByPhase& byPhase (const float* table) noexcept;
};
