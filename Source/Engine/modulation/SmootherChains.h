#pragma once

// Long runs of a one-pole smoother over inputs known in advance, giving the state the plain loop
//     for k: state = onePoleTptNextState (input[k], state, g)
// leaves, bit for bit, in a fraction of its time.
//
// That loop is one long chain of dependent steps. The smoother forgets where it started (each step
// shrinks a difference between two states by 1 - 2g / (1 + g)), so two runs over the same inputs
// from different states soon become the same float and stay so. The run is cut into segments,
// each stepped in its own lane from a guess a little before its start; then, segment by segment,
// the true state at a segment's start is compared with its lane's: where equal, the lane's end is
// the true end; where not, the true chain is stepped on until it meets the lane's stored states.
// A bad guess costs time, never exactness.
namespace SmootherChains
{
struct Chain
{
    float state;        // in: the state before input[0]; out: after the last input
    float g;            // coefficient, > 0
    const float* input; // length floats
    int length;
};

struct Options
{
    int warmUp = -1;         // steps a lane runs before its segment; -1: from g
    float guessOffset = 0.0f; // added to every guess (tests: NaN or a wrong value forces the mending)
};

// Runs up to maxChains chains side by side.
constexpr int maxChains = 4;
void run (Chain* chains, int count, Options options = {}) noexcept;
} // namespace SmootherChains
