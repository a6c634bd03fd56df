#pragma once

#include <type_traits>

// The waves one oscillator plays, from its two switches: the saw and the pulse, either or both,
// and the triangle where neither is on. Whatever asks which waves play asks this, so the rule
// stands here only.
struct OscillatorWaves
{
    bool pulse = false;
    bool saw = false;
    constexpr bool triangle() const noexcept { return ! saw && ! pulse; }

    static constexpr OscillatorWaves of (bool sawOn, bool pulseOn) noexcept { return { pulseOn, sawOn }; }
    // From a section's switches (0 or 1).
    static constexpr OscillatorWaves ofSwitches (float sawSwitch, float pulseSwitch) noexcept
    {
        return of (sawSwitch != 0.0f, pulseSwitch != 0.0f);
    }

    // Each set of waves as a number below `sets`, for code specialised on them.
    static constexpr int sets = 4;
    constexpr int number() const noexcept { return (saw ? 1 : 0) | (pulse ? 2 : 0); }
    static constexpr OscillatorWaves ofNumber (int n) noexcept { return of ((n & 1) != 0, (n & 2) != 0); }

    // run (std::integral_constant<int, waves.number()>) once per sample: the code specialised on
    // these waves, chosen at run time.
    template <typename Run>
    [[gnu::always_inline]] decltype (auto) dispatch (Run&& run) const noexcept
    {
        static_assert (sets == 4);
        switch (number())
        {
            case 1: return run (std::integral_constant<int, 1> {});
            case 2: return run (std::integral_constant<int, 2> {});
            case 3: return run (std::integral_constant<int, 3> {});
            default: return run (std::integral_constant<int, 0> {});
        }
    }

    constexpr bool operator== (const OscillatorWaves&) const noexcept = default;
};
