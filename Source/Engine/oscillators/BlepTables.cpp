/*
 * Computes four band-limited correction tables once per process and rearranges each into
 * phase-major rows. buildPair makes a step table and its ramp from one windowed sinc. buildAll
 * runs it at two band limits, then transposes all four tables into byPhaseStorage. Its index order
 * matches tableStorage, so byPhase can map a table pointer to its rows.
 */
#include "Engine/oscillators/BlepTables.h"

#include <cmath>
#include <array>

namespace
{
float blepStorage[BlepTables::size];
float blampStorage[BlepTables::size];
float blepd2Storage[BlepTables::size];
float blampd2Storage[BlepTables::size];
alignas (32) BlepTables::ByPhase byPhaseStorage[4];
const float* const tableStorage[4] { blepStorage, blampStorage, blepd2Storage, blampd2Storage };

// Windowed-sinc step integral and its running sum, all in double, stored as floats. cutoff is the
// band limit as a fraction of the table's own Nyquist frequency (1 at the host rate, 0.5 at 2x).
void buildPair (double cutoff, float* step, float* ramp)
{
    constexpr int n = BlepTables::size;
    constexpr int c = BlepTables::centre;
    const double pi = 3.14159265358979323846;

    std::array<double, n> h {}, blepD {};
    for (int j = 0; j < n; ++j)
    {
        // Entries are 1/64 sample apart: at cutoff 1, j = c + 64 gives x = 1, a zero of the sinc;
        // at cutoff 0.5 the zeros fall every two samples.
        const double x = cutoff * (j - c) / 64.0;
        const double sinc = (j == c) ? 1.0 : std::sin (pi * x) / (pi * x);
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * j / 2048.0)
                              + 0.08 * std::cos (4.0 * pi * j / 2048.0);
        h[(size_t) j] = sinc * window;
    }

    double total = 0.0;
    for (int j = 0; j < n; ++j)
        total += h[(size_t) j];

    double running = 0.0;
    for (int j = 0; j < n; ++j)
    {
        running += h[(size_t) j];
        // Subtracting half of h[j] takes each entry's midpoint, so with h symmetric about c the
        // entry at c is 0.5. Past c, 1 - b is stored, a magnitude whose sign the insertion
        // applies.
        const double b = (running - h[(size_t) j] / 2.0) / total;
        blepD[(size_t) j] = (j <= c) ? b : 1.0 - b;
    }

    for (int j = 0; j < n; ++j)
        step[j] = static_cast<float> (blepD[(size_t) j]);

    double rampSum = 0.0;
    for (int j = 0; j <= c; ++j)
    {
        rampSum += blepD[(size_t) j];
        ramp[j] = static_cast<float> ((rampSum - blepD[(size_t) j] / 2.0) / 1024.0);
    }
    // The ramp's second half is mirrored about the centre rather than summed on.
    for (int j = c + 1; j < n; ++j)
        ramp[j] = ramp[2 * c - j];
}

bool buildAll()
{
    buildPair (1.0, blepStorage, blampStorage);
    buildPair (0.5, blepd2Storage, blampd2Storage);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i <= BlepTables::phases; ++i)
            for (int k = 0; k < BlepTables::taps; ++k)
                byPhaseStorage[t][i][k] = tableStorage[t][i + BlepTables::phases * k];
    return true;
}

// Builds at start-up, so the audio thread never pays for it.
[[maybe_unused]] const bool builtAtStartUp = (BlepTables::ensureBuilt(), true);
} // namespace

const float* const blep = blepStorage;
const float* const blamp = blampStorage;
const float* const blepd2 = blepd2Storage;
const float* const blampd2 = blampd2Storage;

void BlepTables::ensureBuilt() noexcept
{
    static const bool built = buildAll();
    (void) built;
}

const BlepTables::ByPhase& BlepTables::byPhase (const float* table) noexcept
{
    int t = 0;
    // Any pointer other than the first three tables yields the fourth table's rows.
    while (t < 3 && table != tableStorage[t])
        ++t;
    return byPhaseStorage[t];
}
