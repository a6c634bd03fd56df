#pragma once

// Many one-pole smoother chains stepped side by side, one per lane: rows of inputs, one input per
// lane in each row. The step is onePoleTptNextState's (sub, mul, div, add, add, in that order), so
// every lane rounds as that function does. Written over a pack type P (LanePacks.h,
// LanePackAvx2.h) with nothing else called, so each instantiation stays within its file.
namespace SmootherLanes
{
// Lanes in a row: several packs at once, so the dividers work on one pack while the others wait.
constexpr int lanes = 32;

// Steps the states (lanes floats) through `rows` rows of x (row r at x + r * lanes), with
// coefficients g and 1 + g per lane. The states after row r are kept in row r + 1 - skipped of
// trail where that is not negative. All arrays 32-byte aligned.
template <typename P>
void stepRows (float* states, const float* g, const float* onePlusG, const float* x, int rows, int skipped,
               float* trail) noexcept
{
    constexpr int packs = lanes / P::width;
    typename P::F s[packs];
    for (int i = 0; i < packs; ++i)
        s[i] = P::load (states + i * P::width);

    for (int r = 0; r < rows; ++r)
    {
        const float* row = x + r * lanes;
        for (int i = 0; i < packs; ++i)
        {
            const auto scaled = P::mul (P::sub (P::load (row + i * P::width), s[i]), P::load (g + i * P::width));
            const auto v = P::div (scaled, P::load (onePlusG + i * P::width));
            s[i] = P::add (s[i], P::add (v, v));
        }

        if (const int kept = r + 1 - skipped; kept >= 0)
            for (int i = 0; i < packs; ++i)
                P::store (trail + kept * lanes + i * P::width, s[i]);
    }

    for (int i = 0; i < packs; ++i)
        P::store (states + i * P::width, s[i]);
}

// Lays out `count` runs of `length` inputs each (run j at in + j * length) as columns: element i of
// run j goes to out[i * lanes + j]. count and length are multiples of 8, out 32-byte aligned.
// Call only where SimdLevel::avx2() holds.
void transposeAvx2 (const float* in, int count, int length, float* out) noexcept;

// Many states of one smoother, all stepped through the same n inputs x[0 .. n): states holds
// `lanes` floats, 32-byte aligned.
template <typename P>
void stepSet (float* states, const float* x, int n, float g) noexcept
{
    constexpr int packs = lanes / P::width;
    typename P::F s[packs];
    for (int i = 0; i < packs; ++i)
        s[i] = P::load (states + i * P::width);

    const auto coefficient = P::set1 (g), divisor = P::set1 (1.0f + g);
    for (int k = 0; k < n; ++k)
    {
        const auto input = P::set1 (x[k]);
        for (int i = 0; i < packs; ++i)
        {
            const auto v = P::div (P::mul (P::sub (input, s[i]), coefficient), divisor);
            s[i] = P::add (s[i], P::add (v, v));
        }
    }

    for (int i = 0; i < packs; ++i)
        P::store (states + i * P::width, s[i]);
}

// stepSet in eight-lane packs: call only where SimdLevel::avx2() holds.
void stepSetAvx2 (float* states, const float* x, int n, float g) noexcept;

// stepRows in eight-lane packs (SmootherLanesAvx2.cpp): call only where SimdLevel::avx2() holds.
void stepRowsAvx2 (float* states, const float* g, const float* onePlusG, const float* x, int rows, int skipped,
                   float* trail) noexcept;
} // namespace SmootherLanes
