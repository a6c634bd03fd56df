#include "Engine/modulation/SmootherChains.h"

#include "Engine/SameBits.h"

#include "Engine/filter/OnePoleTpt.h"
#include "Engine/simd/LanePacks.h"
#include "Engine/simd/SmootherLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
using SmootherLanes::lanes;

// A segment's steps, and the longest start before it: they bound the work arrays (on the stack).
constexpr int maxSegment = 32;
constexpr int maxWarmUp = 64;

// The plain loop. A step that leaves the state as it was leaves it so while the input stays the same.
float stepSerially (float state, float g, const float* x, int n) noexcept
{
    bool resting = false;
    float restingInput = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        if (resting && sameBits (x[k], restingInput))
            continue;
        const float next = onePoleTptNextState (x[k], state, g);
        resting = sameBits (next, state);
        restingInput = x[k];
        state = next;
    }
    return state;
}

bool restsThroughout (const SmootherChains::Chain& c) noexcept
{
    const float x = c.input[0];
    if (! sameBits (onePoleTptNextState (x, c.state, c.g), c.state))
        return false;
    uint32_t differs = 0; // no early exit: the loop runs in vector registers
    for (int k = 0; k < c.length; ++k)
        differs |= std::bit_cast<uint32_t> (c.input[k]) ^ std::bit_cast<uint32_t> (x);
    return differs == 0;
}

// Steps that shrink a guess's error some 500 times: with the guesses below, measured over sines of
// 0.5 to 50 Hz at 44.1 and 88.2 kHz, the lanes then meet the true chain by their segment's start
// in nearly every case, and a longer run-up costs more than the few mended steps it saves.
int warmUpFor (float g) noexcept
{
    const double shrink = std::abs (1.0 - 2.0 * g / (1.0 + g));
    if (! (shrink > 0.0 && shrink < 1.0))
        return shrink == 0.0 ? 1 : maxWarmUp;
    const double steps = std::ceil (9.0 * std::log (2.0) / -std::log (shrink));
    return static_cast<int> (std::clamp (steps, 1.0, static_cast<double> (maxWarmUp)));
}

// Where the smoother probably is before input[k], from the input's slope and curve around k: a
// smoother with a = 2g / (1 + g) sits where the input was 1 / a steps before, bent by the curve.
// Where the input jumps (square, sample-and-hold) or the run has no room, the input itself.
struct Guesser
{
    float lag, bend; // 1 / a and (2 - a) / (2 a^2)

    explicit Guesser (float g) noexcept
    {
        const float a = 2.0f * g / (1.0f + g);
        lag = 1.0f / a;
        bend = (2.0f - a) / (2.0f * a * a);
    }

    float at (const float* input, int k, int length) const noexcept
    {
        constexpr int h = 8;
        const float x = input[k];
        if (k < h || k + h >= length)
            return x;

        const float before = input[k - h], after = input[k + h];
        const float slope = (after - before) * (1.0f / (2.0f * h));
        const float curve = (after - 2.0f * x + before) * (1.0f / (h * h));
        return std::abs (curve) < 1.0e-4f ? x - slope * lag + curve * bend : x;
    }
};

void stepRows (float* states, const float* g, const float* onePlusG, const float* x, int rows, int skipped,
               float* trail) noexcept
{
    if (SimdLevel::avx2())
        SmootherLanes::stepRowsAvx2 (states, g, onePlusG, x, rows, skipped, trail);
    else
        SmootherLanes::stepRows<BaselinePack> (states, g, onePlusG, x, rows, skipped, trail);
}
} // namespace

void SmootherChains::run (Chain* chains, int count, Options options) noexcept
{
    Chain* active[maxChains];
    int n = 0, warmUp = 0;
    for (int c = 0; c < std::min (count, maxChains); ++c)
    {
        auto& chain = chains[c];
        if (chain.length <= 0 || restsThroughout (chain))
            continue;
        active[n++] = &chain;
        const int chainWarmUp = options.warmUp >= 0 ? std::min (options.warmUp, maxWarmUp) : warmUpFor (chain.g);
        warmUp = std::max (warmUp, chainWarmUp);
    }
    if (n == 0)
        return;

    const int perChain = lanes / n;
    const float* input[maxChains];
    int remaining[maxChains];
    for (int c = 0; c < n; ++c)
    {
        input[c] = active[c]->input;
        remaining[c] = active[c]->length;
    }

    alignas (32) float x[(maxWarmUp + maxSegment) * lanes];
    alignas (32) float trail[(maxSegment + 1) * lanes];
    alignas (32) float states[lanes], g[lanes], onePlusG[lanes];
    for (int lane = 0; lane < lanes; ++lane)
    {
        g[lane] = active[std::min (lane / perChain, n - 1)]->g;
        onePlusG[lane] = 1.0f + g[lane];
    }

    for (;;)
    {
        const int longest = *std::max_element (remaining, remaining + n);
        if (longest == 0)
            return;

        // A short run costs less the plain way than the lanes' start-up.
        if (longest <= warmUp)
        {
            for (int c = 0; c < n; ++c)
                active[c]->state = stepSerially (active[c]->state, active[c]->g, input[c], remaining[c]);
            return;
        }

        const int segment = std::min (maxSegment, (longest + perChain - 1) / perChain);
        const int rows = warmUp + segment;
        int taken[maxChains];

        if (n * perChain < lanes) // lanes no chain uses: any finite values will do
        {
            std::fill (states, states + lanes, 0.0f);
            std::fill (x, x + rows * lanes, 0.0f);
        }
        for (int c = 0; c < n; ++c)
        {
            const float* in = input[c];
            const float gc = active[c]->g;
            const float start = active[c]->state;
            const int m = taken[c] = std::min (remaining[c], perChain * segment);
            float* column = x + c * perChain;
            if (m == 0) // done before the others: its lanes stand still
            {
                for (int r = 0; r < rows; ++r)
                    std::fill (column + r * lanes, column + r * lanes + perChain, start);
                std::fill (states + c * perChain, states + (c + 1) * perChain, start);
                continue;
            }

            // Lane j's own segment: inputs j * segment on (past the end, the last input again).
            if (SimdLevel::avx2() && m == perChain * segment && perChain % 8 == 0 && segment % 8 == 0)
                SmootherLanes::transposeAvx2 (in, perChain, segment, column + warmUp * lanes);
            else
                for (int j = 0; j < perChain; ++j)
                    for (int i = 0, k = j * segment; i < segment; ++i, ++k)
                        column[(warmUp + i) * lanes + j] = in[std::min (k, m - 1)];

            // Before it, the previous lane's inputs: row r is row r + segment one lane over. Before
            // the chain's first input, its start state, which a step leaves alone.
            for (int r = warmUp - 1; r >= 0; --r)
            {
                float* row = column + r * lanes;
                const float* later = row + segment * lanes;
                row[0] = start;
                for (int j = 1; j < perChain; ++j)
                    row[j] = later[j - 1];
            }

            const Guesser guess (gc);
            for (int j = 0; j < perChain; ++j)
            {
                const int first = j * segment - warmUp;
                float& lane = states[c * perChain + j];
                lane = first < 0 ? start : guess.at (in, std::min (first, m - 1), m) + options.guessOffset;
            }
        }

        if (warmUp == 0)
            std::copy (states, states + lanes, trail);
        stepRows (states, g, onePlusG, x, rows, warmUp, trail);

        // In order: a segment whose lane started where the true chain stands ended where it does;
        // otherwise the true chain steps on until it meets the lane.
        for (int c = 0; c < n; ++c)
        {
            const float* in = input[c];
            const float gc = active[c]->g;
            float state = active[c]->state;

            for (int j = 0, lane = c * perChain; j < perChain && j * segment < taken[c]; ++j, ++lane)
            {
                const int start = j * segment;
                const int length = std::min (segment, taken[c] - start);
                const float* kept = trail + lane;

                // A true chain at rest on a steady input may never meet a lane at rest elsewhere
                // (each at a point the rounding holds): then it is not stepped while that lasts.
                int k = 0;
                bool resting = false;
                while (k < length && ! sameBits (state, kept[k * lanes]))
                {
                    const float heard = in[start + k];
                    if (! (resting && sameBits (heard, in[start + k - 1])))
                    {
                        const float next = onePoleTptNextState (heard, state, gc);
                        resting = sameBits (next, state);
                        state = next;
                    }
                    ++k;
                }
                if (k < length)
                    state = kept[length * lanes];
            }

            active[c]->state = state;
            input[c] += taken[c];
            remaining[c] -= taken[c];
        }
    }
}
