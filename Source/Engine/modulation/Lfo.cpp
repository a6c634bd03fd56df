#include "Engine/modulation/Lfo.h"

#include "Engine/modulation/ExpScale.h"
#include "Engine/modulation/SmootherChains.h"
#include "Engine/modulation/SmootherWindow.h"
#include "Engine/simd/BatchMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

const float lfoSyncRates[9] = { 0.125f, 0.25f, 1.0f / 3.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f };

Lfo::Lfo (int initialWaveForm)
    : rng (juce::Random::getSystemRandom().nextInt64()),
      waveForm (initialWaveForm)
{
}

float Lfo::syncRateFor (float normalisedRate) noexcept
{
    const float x = 8.0f * normalisedRate;

    // Written so that NaN also falls through to the neutral multiplier.
    if (! (x >= 0.0f && x < 9.0f))
        return 1.0f;

    return lfoSyncRates[static_cast<int> (x)];
}

void Lfo::syncToHost (std::optional<float> bpm, std::optional<double> ppqPosition) noexcept
{
    if (! synced)
        return;

    // A host's tempo and position are outside input: a non-finite one (or a negative tempo) counts
    // as not given, so a faulty host cannot leave the LFO (and with it every voice) at NaN for good.
    const bool hasTempo = bpm.has_value() && *bpm >= 0.0f && std::isfinite (*bpm);
    const bool hasPosition = ppqPosition.has_value() && std::isfinite (*ppqPosition);

    const float beatsPerSecond = hasTempo ? *bpm / 60.0f : 2.0f;
    const float newFrequency = syncRate * beatsPerSecond;
    if (! std::isfinite (newFrequency))
        return;
    frequency = newFrequency;

    if (! hasPosition)
        return;
    catchUp(); // the steps due before the jump

    // In double: a float position loses the beat's fraction within minutes of a session.
    double cycles = std::fmod (*ppqPosition * static_cast<double> (syncRate), 1.0);
    if (cycles < 0.0)
        cycles += 1.0; // before the song's start (pre-roll)

    constexpr float pi = 3.1415927f;
    phase = static_cast<float> (cycles) * 2.0f * pi - pi;
}

void Lfo::setRateParameter (float v) noexcept
{
    rawParam = v;

    if (synced)
        syncRate = syncRateFor (v);

    rawFrequency = expScale (v, 0.0f, 50.0f, 120.0f);

    if (! synced)
        frequency = rawFrequency;
}

void Lfo::setSynced (bool on) noexcept
{
    if (on)
    {
        synced = true;
        syncRate = syncRateFor (rawParam);
    }
    else
    {
        synced = false;
        frequency = rawFrequency;
    }
}

void Lfo::setWaveBit (int bit, bool on) noexcept
{
    if (on)
        waveForm |= bit;
    else
        waveForm &= ~bit;
}

int Lfo::steadyRun (float phase, float increment, int n, float& step) noexcept
{
    const float next = phase + increment;
    if (n <= 0 || ! (next <= pi))
        return 0;

    // A standing phase (a stopped LFO, or an increment below half its grid) stands for good.
    if (std::bit_cast<uint32_t> (next) == std::bit_cast<uint32_t> (phase))
    {
        step = 0.0f;
        return n;
    }

    step = next - phase; // exact: both on one grid
    if (! (step > 0.0f) || phase == 0.0f || ! std::isfinite (phase))
        return 0;

    // The binade [2^(e-1), 2^e) in magnitude, with grid (ulp) 2^(e-24): e read from the exponent
    // bits (sign included, so both must match), the powers of two formed as doubles' bits. Not
    // for subnormal phases, whose grid is fixed.
    const auto bits = std::bit_cast<uint32_t> (phase);
    if ((bits >> 23) != (std::bit_cast<uint32_t> (next) >> 23) || (bits & 0x7f800000u) == 0)
        return 0;
    const int e = static_cast<int> ((bits >> 23) & 0xff) - 126;
    const auto powerOfTwo = [] (int k) { return std::bit_cast<double> (static_cast<uint64_t> (k + 1023) << 52); };

    const double grid = powerOfTwo (e - 24);
    if (std::abs (static_cast<double> (increment) - static_cast<double> (step)) == 0.5 * grid)
        return 0; // rounds to even: by the phase's last bit

    // Room before the binade's end (strictly inside) and, going up, pi (allowed).
    const double p = phase;
    const double room = phase > 0.0f ? std::min (powerOfTwo (e) - p, static_cast<double> (pi) - p)
                                     : -powerOfTwo (e - 1) - p;
    const int steps = static_cast<int> (std::min (static_cast<double> (n), std::floor (room / step) - 1.0));
    return std::max (steps, 0);
}

int Lfo::steadyPhases (float phase, float increment, int n, float* out) noexcept
{
    float step = 0.0f;
    const int steps = steadyRun (phase, increment, n, step);
    if (steps > 0 && step == 0.0f)
    {
        std::fill (out, out + steps, phase);
        return steps;
    }

    // j * step is a whole number of grid steps below 2^e, so exact; and so is the sum.
    for (int j = 0; j < steps; ++j)
        out[j] = phase + static_cast<float> (j + 1) * step;
    return steps;
}

template <int count>
void Lfo::advanceAll (Lfo* const (&lfos)[count], const Settings (&settings)[count], const bool (&outputEnabled)[count],
                      int steps) noexcept
{
    if (steps <= 0)
        return;

    // Each LFO's phase with its increment and held value, as separate locals (no array), which the
    // compiler keeps in registers. Long stretches of the phase come from steadyPhases at once.
    struct PhaseRun
    {
        Lfo& lfo;
        float phase, increment, hold;

        void run (float* phases, float* holds, int n) noexcept
        {
            for (int k = 0; k < n;)
            {
                if (const int r = steadyPhases (phase, increment, n - k, phases + k); r > 0)
                {
                    std::fill (holds + k, holds + k + r, hold);
                    phase = phases[k + r - 1];
                    k += r;
                    continue;
                }
                phases[k] = lfo.advancePhase (phase, increment, hold);
                holds[k] = hold;
                ++k;
            }
        }

        // run without writing: where the phases are not looked at.
        void skip (int n) noexcept
        {
            for (int k = 0; k < n;)
            {
                float step = 0.0f;
                if (const int r = steadyRun (phase, increment, n - k, step); r > 0)
                {
                    if (step != 0.0f)
                        phase = phase + static_cast<float> (r) * step;
                    k += r;
                    continue;
                }
                lfo.advancePhase (phase, increment, hold);
                ++k;
            }
        }
    };
    auto runOf = [&] (int j) { return PhaseRun { *lfos[j], lfos[j]->phase, settings[j].increment, lfos[j]->sampleHoldValue }; };
    PhaseRun first = runOf (0);
    PhaseRun second = runOf (count - 1);
    float last[count] {}; // the final step's phase before the wrap

    // In chunks: per LFO the phases something reads, the sines of those in lanes, what the
    // smoother hears; then the smoothers' long chains, in lanes, where needed.
    constexpr int chunk = 512;
    float phases[count][chunk], holds[count][chunk];
    alignas (32) float sines[chunk];
    alignas (32) float inputs[count][chunk];

    // The smoother's windows (short, wide) and closed-form steps, worked out once per coefficient.
    auto windowsOf = [] (Lfo& lfo, float g) -> const int (&)[3]
    {
        if (std::bit_cast<uint32_t> (lfo.windowCoefficient) != std::bit_cast<uint32_t> (g))
        {
            lfo.windowCoefficient = g;
            lfo.windows[0] = SmootherWindow::windowFor (g, false);
            lfo.windows[1] = SmootherWindow::windowFor (g, true);
            lfo.windows[2] = SmootherWindow::closedStepsFor (g);
        }
        return lfo.windows;
    };

    // No wave: the smoother hears +0 throughout, and once at rest there stays so.
    auto isQuiet = [&] (int j)
    {
        const auto& lfo = *lfos[j];
        const float g = settings[j].g;
        return ! outputEnabled[j]
            || (settings[j].waves == 0
                && std::bit_cast<uint32_t> (onePoleTptNextState (0.0f, lfo.smoothedOutput, g))
                       == std::bit_cast<uint32_t> (lfo.smoothedOutput));
    };

    // What LFO j's smoother hears at chunk positions [from, to).
    auto hear = [&] (int j, int from, int to)
    {
        const int waves = settings[j].waves;
        const bool sineHeard = (waves & sineWave) != 0;
        if (sineHeard)
        {
            std::copy (phases[j] + from, phases[j] + to, sines + from);
            BatchMath::sin (sines + from, to - from);
        }
        for (int k = from; k < to; ++k)
        {
            const float sine = sineHeard ? sines[k] : 0.0f;
            inputs[j][k] = waveSum (waves, sine, squareOf (phases[j][k]), holds[j][k]);
        }
    };

    // A run's last inputs alone may tell the smoother's end state (SmootherWindow), from a bound
    // on the state before them (each wave's magnitude is at most 1): the short window first;
    // where it has not settled, the wide one (what was heard still counts). The run is `length`
    // steps, its last `written` phases at chunk positions [end - written, end). Not on a standing
    // phase (a steady input). True with the end state taken; false with what was heard in
    // inputs[j] from heardFrom on.
    auto settleByWindow = [&] (int j, int end, int written, int length, int& heardFrom)
    {
        auto& lfo = *lfos[j];
        const auto& windows = lfo.windows;
        if (std::bit_cast<uint32_t> (phases[j][end - windows[0]]) == std::bit_cast<uint32_t> (phases[j][end - 1])
            || ! std::isfinite (lfo.smoothedOutput))
            return false;

        const float inputBound = static_cast<float> (std::popcount (static_cast<unsigned> (settings[j].waves & 7)));
        for (const int window : { windows[0], windows[1] })
        {
            if (window > written)
                break;
            hear (j, end - window, heardFrom);
            heardFrom = end - window;
            const double bound = SmootherWindow::stateBound (lfo.smoothedOutput, inputBound, length - window);
            float state = 0.0f;
            if (SmootherWindow::settle (bound, settings[j].g, inputs[j] + end - window, window, state,
                                        32, windows[2]))
            {
                lfo.smoothedOutput = state;
                return true;
            }
        }
        return false;
    };

    // Not without a sine: on a steady input the smoother comes to rest at a float its past decides.
    auto windowFits = [&] (int j, int length)
    {
        const auto& windows = windowsOf (*lfos[j], settings[j].g);
        return (settings[j].waves & sineWave) != 0 && windows[0] > 0 && length >= 2 * windows[0];
    };

    // Without a sine the smoother hears a steady input between the phase's zero crossings and
    // wraps. Once at rest on it (a step leaves the state as it was) it stays so until the input
    // changes: the phase then runs on in whole stretches (steadyRun: no wrap, one sign), and only
    // the steps after a change are taken one by one. Returns the last step's phase before the wrap.
    auto restingRun = [&] (int j, PhaseRun& run) -> float
    {
        auto& lfo = *lfos[j];
        const float g = settings[j].g;
        const int waves = settings[j].waves;
        float state = lfo.smoothedOutput, heard = 0.0f, lastPhase = run.phase;
        bool resting = false;
        for (int k = 0; k < steps;)
        {
            if (resting)
            {
                float step = 0.0f;
                const int r = steadyRun (run.phase, run.increment, steps - k, step);
                const float runInput = waveSum (waves, 0.0f, squareOf (run.phase + run.increment), run.hold);
                if (r > 0 && std::bit_cast<uint32_t> (runInput) == std::bit_cast<uint32_t> (heard))
                {
                    if (step != 0.0f)
                        run.phase = run.phase + static_cast<float> (r) * step;
                    lastPhase = run.phase;
                    k += r;
                    continue;
                }
            }
            lastPhase = lfo.advancePhase (run.phase, run.increment, run.hold);
            ++k;
            const float x = waveSum (waves, 0.0f, squareOf (lastPhase), run.hold);
            if (resting && std::bit_cast<uint32_t> (x) == std::bit_cast<uint32_t> (heard))
                continue;
            const float next = onePoleTptNextState (x, state, g);
            resting = std::bit_cast<uint32_t> (next) == std::bit_cast<uint32_t> (state);
            heard = x;
            state = next;
        }
        lfo.smoothedOutput = state;
        return lastPhase;
    };

    bool done[count] {};
    for (int j = 0; j < count; ++j)
    {
        if (outputEnabled[j] && (settings[j].waves & sineWave) == 0 && ! isQuiet (j))
        {
            last[j] = restingRun (j, j == 0 ? first : second);
            done[j] = true;
        }
    }

    // A run longer than a chunk that a window ends (a caught-up idle stretch) writes only the
    // window's phases, however long it is; where no window tells its end, it goes on in chunks
    // from its start.
    if (steps > chunk)
    {
        for (int j = 0; j < count; ++j)
        {
            auto& lfo = *lfos[j];
            if (done[j] || isQuiet (j) || ! windowFits (j, steps) || lfo.windows[1] > chunk)
                continue;

            auto& phaseRun = j == 0 ? first : second;
            const PhaseRun before = phaseRun;
            const int64_t seedBefore = lfo.rng.getSeed();
            const int written = lfo.windows[1];
            phaseRun.skip (steps - written);
            phaseRun.run (phases[j] + chunk - written, holds[j] + chunk - written, written);
            int heardFrom = chunk;
            if (settleByWindow (j, chunk, written, steps, heardFrom))
            {
                done[j] = true;
                last[j] = phases[j][chunk - 1];
                continue;
            }
            phaseRun.phase = before.phase;
            phaseRun.hold = before.hold;
            lfo.rng.setSeed (seedBefore);
        }
    }

    for (int todo = steps; todo > 0;)
    {
        const int m = std::min (chunk, todo);
        todo -= m;

        SmootherChains::Chain chains[count];
        Lfo* chainOf[count];
        int heard = 0;
        for (int j = 0; j < count; ++j)
        {
            if (done[j])
                continue;
            auto& lfo = *lfos[j];
            auto& phaseRun = j == 0 ? first : second;
            const bool quiet = isQuiet (j);
            const bool windowed = ! quiet && windowFits (j, m);

            // Only the phases something reads are written: the last one (the waves at the end)
            // and what the smoother may hear.
            const int written = quiet ? 1 : windowed ? (m >= 2 * lfo.windows[1] ? lfo.windows[1] : lfo.windows[0]) : m;
            const PhaseRun before = phaseRun;
            const int64_t seedBefore = lfo.rng.getSeed();
            phaseRun.skip (m - written);
            phaseRun.run (phases[j] + m - written, holds[j] + m - written, written);
            last[j] = phases[j][m - 1];
            if (quiet)
                continue;

            // Where no window tells the end, the whole chunk, its phases run again from the
            // chunk's start.
            int heardFrom = m;
            if (windowed && settleByWindow (j, m, written, m, heardFrom))
                continue;
            if (written < m)
            {
                phaseRun.phase = before.phase;
                phaseRun.hold = before.hold;
                lfo.rng.setSeed (seedBefore);
                phaseRun.run (phases[j], holds[j], m);
            }
            hear (j, 0, heardFrom);

            chains[heard] = { lfo.smoothedOutput, settings[j].g, inputs[j], m };
            chainOf[heard++] = &lfo;
        }

        SmootherChains::run (chains, heard);
        for (int c = 0; c < heard; ++c)
            chainOf[c]->smoothedOutput = chains[c].state;
    }

    for (int j = 0; j < count; ++j)
    {
        auto& lfo = *lfos[j];
        const auto& run = j == 0 ? first : second;
        lfo.phase = run.phase;
        lfo.sampleHoldValue = run.hold;
        lfo.readPhase = last[j];
    }
}

void Lfo::advance (int steps, bool outputEnabled) noexcept
{
    Lfo* const lfos[] = { this };
    const Settings now[] = { settings() };
    const bool on[] = { outputEnabled };
    advanceAll (lfos, now, on, steps);
}

void Lfo::advanceBoth (Lfo& a, bool aOutputEnabled, Lfo& b, bool bOutputEnabled, int steps) noexcept
{
    Lfo* const lfos[] = { &a, &b };
    const Settings now[] = { a.settings(), b.settings() };
    const bool on[] = { aOutputEnabled, bOutputEnabled };
    advanceAll (lfos, now, on, steps);
}

void Lfo::takeDueSteps() noexcept
{
    Lfo* const lfos[] = { this };
    const Settings due[] = { dueSettings };
    const bool on[] = { dueOutputEnabled };
    const int steps = dueSteps;
    dueSteps = 0;
    advanceAll (lfos, due, on, steps);
}

void Lfo::deferBoth (Lfo& a, bool aOutputEnabled, Lfo& b, bool bOutputEnabled, int steps) noexcept
{
    if (steps <= 0)
        return;

    // Steps due at other settings are taken first, at those; then these are counted at today's.
    const Settings now[] = { a.settings(), b.settings() };
    auto count = [steps] (Lfo& lfo, const Settings& setting, bool on)
    {
        if (lfo.dueSteps > 0 && (lfo.dueOutputEnabled != on || ! (lfo.dueSettings == setting)))
            lfo.catchUp();
        lfo.dueSettings = setting;
        lfo.dueOutputEnabled = on;
        lfo.dueSteps += steps;
    };
    count (a, now[0], aOutputEnabled);
    count (b, now[1], bOutputEnabled);
    if (a.dueSteps < maxDueSteps && b.dueSteps < maxDueSteps)
        return;

    // Two LFOs due alike are taken together, their chains side by side.
    if (a.dueSteps == b.dueSteps)
    {
        Lfo* const lfos[] = { &a, &b };
        const bool on[] = { aOutputEnabled, bOutputEnabled };
        const int due = a.dueSteps;
        a.dueSteps = b.dueSteps = 0;
        advanceAll (lfos, now, on, due);
        return;
    }
    a.catchUp();
    b.catchUp();
}
