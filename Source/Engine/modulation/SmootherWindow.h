#pragma once

#include <bit>
#include <cstdint>

// The state a one-pole smoother (onePoleTptNextState) reaches at the end of a long run, bit for
// bit, from the run's last inputs alone. The smoother forgets where it started: whatever its state
// some steps before the end, it lies within a bound, and the set of floats it can be in shrinks
// step by step until only one is left, which is then the true state.
//
// While wide, the set is carried as an interval: first in closed form, then step by step through
// a rigorous enclosure of the float step (the real step plus every rounding the four float
// operations can make). Once it holds few floats, each of them is stepped exactly to the end.
// Where they have not all become one float, the caller runs the whole chain instead.
namespace SmootherWindow
{
// A float's place in value order, with -0 just below +0 (both counted): consecutive floats get
// consecutive integers.
inline int64_t orderOf (float f) noexcept
{
    const auto b = std::bit_cast<uint32_t> (f);
    return (b & 0x80000000u) != 0 ? -static_cast<int64_t> (b & 0x7fffffffu) - 1 : static_cast<int64_t> (b);
}

inline float floatAt (int64_t order) noexcept
{
    return std::bit_cast<float> (order >= 0 ? static_cast<uint32_t> (order)
                                            : (static_cast<uint32_t> (-(order + 1)) | 0x80000000u));
}

// Real bounds on the states a smoother may be in; hi - lo not finite where nothing is known.
struct Interval
{
    double lo, hi;
};

// A bound on the magnitude of the state after `steps` steps from `start` (finite) with coefficient
// g (0 < 2g / (1 + g) < 1) and inputs of magnitude at most inputBound: each step is a convex
// combination of state and input in the reals, and the floats' roundings grow it at most by the
// factor and the flushed remainder allowed below.
double stateBound (float start, float inputBound, int steps) noexcept;

// Where states within [-bound, bound] can be after input[0 .. n), with every input within the
// bound too (n at most 4096).
Interval fromBound (double bound, float g, const float* input, int n) noexcept;

// Every float s in the interval stepped by onePoleTptNextState (x, s, g) lands in the interval
// returned. Valid with flush-to-zero and denormals-are-zero on or off, rounding to nearest.
Interval enclose (Interval states, float x, float g) noexcept;

// The floats within the interval (and one more outward at each end, the ends' rounding), into
// `lanes` (SmootherLanes::lanes of them; the last repeated to fill), where there are at most
// maxCount; false where there are more.
bool floatsWithin (Interval states, int maxCount, float* lanes) noexcept;

// Inputs a run needs at its end to come down to one state most of the time (short), or nearly
// always (wide).
int windowFor (float g, bool wide) noexcept;

// The state after input[0 .. n) when, before input[0], the state lies within [-bound, bound] and
// every input too (n at most 4096). True and the state in `state` where that is one float; false
// where it is not settled (or g is out of range, or anything is not finite). The interval is
// handed over to exact stepping once it holds at most maxEnumerated floats (at most 32).
// closedSteps: closedStepsFor (g), or -1 to have it worked out here.
bool settle (double bound, float g, const float* input, int n, float& state, int maxEnumerated = 32,
             int closedSteps = -1) noexcept;

// How many steps settle takes in closed form for g: as many as bring a wide interval's width down
// to the rounding's share (the logarithms cost more than the rest, so callers keep it).
int closedStepsFor (float g) noexcept;
} // namespace SmootherWindow
