#include "Effects/TamoPhaser.h"

#include <algorithm>
#include <cmath>

namespace
{
// Like a clamp, but a NaN lands on the lower bound instead of reaching an integer conversion.
float limit (float value, float lower, float upper)
{
    if (! (value > lower))
        return lower;
    return value > upper ? upper : value;
}

template <std::size_t size>
bool allFinite (const std::array<float, size>& values, int used)
{
    for (int i = 0; i < used; ++i)
        if (! std::isfinite (values[(std::size_t) i]))
            return false;
    return true;
}

template <std::size_t size>
void clear (std::array<float, size>& values)
{
    values.fill (0.0f);
}
} // namespace

TamoPhaser::TamoPhaser() = default;

void TamoPhaser::prepare (float sampleRate, int blockSize)
{
    invBlockSize = 1.0f / (float) std::max (blockSize, 1);
    lfo.sampleRate = sampleRate;
    lfo.update();
    cFs = 2.0f * sampleRate * capacitance;
    cleanup();
}

void TamoPhaser::applyParameters (const RawParameters& raw)
{
    mix = std::clamp (raw.mix, 0.0f, 1.0f);
    depth = std::clamp (raw.depth, 0.0f, 1.0f);
    feedback = 2.0f * (raw.feedback - 0.5f);
    lfo.rateByte = (std::uint8_t) (int) limit (raw.rate * 127.0f, 0.0f, 255.0f);
    lfo.update();
    setStages ((int) limit (raw.stages, 1.0f, (float) maxStages));
    const bool wasAnalog = analog;
    analog = raw.analog > 0.5f;
    // The two paths read the control value differently: the new one starts its own interval.
    if (analog != wasAnalog)
        controlCountdown = 0;
}

void TamoPhaser::processBlock (float* const* channels, int numChannels, int numSamples,
                               const RawParameters& raw)
{
    if (! (raw.mix > 0.001f))
    {
        // The block that drops to the bypass fades the wet share out with the settings it had;
        // from then on everything stands still.
        if (mixUsed > 0.0f)
        {
            mix = 0.0f;
            process (channels, numChannels, numSamples);
        }
        else
        {
            mixUsed = 0.0f; // the output was dry: a return of the mix fades in from here
        }
        return;
    }
    applyParameters (raw);
    process (channels, numChannels, numSamples);
}

void TamoPhaser::setStages (int n)
{
    n = std::clamp (n, 1, maxStages);
    if (n == stages)
        return;
    stages = n;
    cleanup();
}

void TamoPhaser::cleanup()
{
    gain[0] = gain[1] = 0.0f;
    controlCountdown = 0;
    feedbackState[0] = feedbackState[1] = 0.0f;
    clear (digitalStateLeft);
    clear (digitalStateRight);
    clear (analogX1Left);
    clear (analogX1Right);
    clear (analogY1Left);
    clear (analogY1Right);
}

void TamoPhaser::process (float* const* channels, int numChannels, int numSamples)
{
    const float mixFrom = mixUsed < 0.0f ? mix : mixUsed;
    if (numChannels < 2 || numSamples <= 0 || (mix <= 0.0f && mixFrom <= 0.0f))
        return;

    const int n = numSamples;
    MixRamp wet { mixFrom, (mix - mixFrom) / (float) n, 0 };
    float* left = channels[0];
    float* right = channels[1];
    float nodes[2] = { 0.0f, 0.0f }; // the analog stages' node lives for one block

    while (wet.first < n)
    {
        if (controlCountdown == 0)
            startControlInterval();
        const int length = std::min (controlCountdown, n - wet.first);
        if (analog)
            processAnalog (left + wet.first, right + wet.first, length, wet, nodes);
        else
            processDigital (left + wet.first, right + wet.first, length, wet);
        lfo.advance (length);
        controlCountdown -= length;
        wet.first += length;
    }

    mixUsed = mix;
    clearNonFiniteState();
}

void TamoPhaser::startControlInterval()
{
    float v[2];
    lfo.values (&v[0], &v[1]);

    const auto targetFor = [this] (float value)
    {
        if (analog)
            return std::sqrt (1.0f - std::clamp (value * analogWidth + depth - 0.5f, 0.00001f, 0.99999f));
        const float s = (std::exp (2.0f * value) - 1.0f) / 6.389056f;
        const float swept = 1.0f - (1.0f - depth) * sweepPhase - depth * (1.0f - sweepPhase) * s;
        return std::clamp (swept, 0.00001f, 0.99999f);
    };
    // Once the random start amplitudes have passed, both channels share one value.
    const float targetLeft = targetFor (v[0]);
    const float targets[2] = { targetLeft, v[1] == v[0] ? targetLeft : targetFor (v[1]) };

    for (int c = 0; c < 2; ++c)
    {
        const float target = targets[c];

        // Digital: the coefficient of the interval's sample i blends from the last target towards
        // this one by i / interval. Analog: the control value moves by one step before each sample,
        // so the interval's last sample is on the target.
        rampFrom[c] = gain[c];
        control[c] = gain[c];
        gainStep[c] = (target - gain[c]) * (1.0f / (float) controlInterval);
        gain[c] = target;
    }
    controlCountdown = controlInterval;
}

void TamoPhaser::processDigital (float* left, float* right, int n, MixRamp wet)
{
    const int sections = 2 * stages;
    const auto chain = [sections] (float x, float g, std::array<float, 2 * maxStages>& state)
    {
        for (int k = 0; k < sections; ++k)
        {
            float& z = state[(std::size_t) k];
            const float w = x + g * z;
            x = z - g * w;
            z = w;
        }
        return x;
    };

    const float fromLeft = rampFrom[0], fromRight = rampFrom[1];
    const float targetLeft = gain[0], targetRight = gain[1];
    // Counted in floats: whole numbers and multiples of 1 / interval below 1 stay exact.
    float t = (float) (controlInterval - controlCountdown) * (1.0f / (float) controlInterval);
    float sample = (float) (wet.first + 1);
    for (int i = 0; i < n; ++i, t += 1.0f / (float) controlInterval, sample += 1.0f)
    {
        const float dryLeft = left[i];
        const float dryRight = right[i];

        const float gLeft = fromLeft * (1.0f - t) + targetLeft * t;
        const float yLeft = chain (dryLeft + feedbackState[0], gLeft, digitalStateLeft);
        const float gRight = fromRight * (1.0f - t) + targetRight * t;
        const float yRight = chain (dryRight + feedbackState[1], gRight, digitalStateRight);

        const float outLeft = (1.0f - crossMix) * yLeft + crossMix * yRight;
        const float outRight = (1.0f - crossMix) * yRight + crossMix * yLeft;
        feedbackState[0] = feedback * outLeft;
        feedbackState[1] = feedback * outRight;

        const float wetShare = wet.from + wet.step * sample;
        const float dryShare = 1.0f - wetShare;
        left[i] = (dryShare * dryLeft + wetShare * outLeft) * outVolume;
        right[i] = (dryShare * dryRight + wetShare * outRight) * outVolume;
    }
}

void TamoPhaser::processAnalog (float* left, float* right, int n, MixRamp wet, float (&nodes)[2])
{
    // Locals, so that the stores to the channels cannot make the compiler reload them.
    float controlLeft = control[0], controlRight = control[1];
    const float stepLeft = gainStep[0], stepRight = gainStep[1];
    float nodeLeft = nodes[0], nodeRight = nodes[1];

    float sample = (float) (wet.first + 1);
    for (int i = 0; i < n; ++i, sample += 1.0f)
    {
        controlLeft += stepLeft;
        controlRight += stepRight;
        const float dryLeft = left[i];
        const float dryRight = right[i];

        const float yLeft = applyPhaseAnalog (dryLeft, controlLeft, feedbackState[0], nodeLeft,
                                              analogY1Left.data(), analogX1Left.data());
        const float yRight = applyPhaseAnalog (dryRight, controlRight, feedbackState[1], nodeRight,
                                               analogY1Right.data(), analogX1Right.data());
        feedbackState[0] = feedback * yLeft;
        feedbackState[1] = feedback * yRight;

        const float wetShare = wet.from + wet.step * sample;
        const float dryShare = 1.0f - wetShare;
        left[i] = (dryShare * dryLeft + wetShare * yLeft) * outVolume;
        right[i] = (dryShare * dryRight + wetShare * yRight) * outVolume;
    }

    control[0] = controlLeft;
    control[1] = controlRight;
    nodes[0] = nodeLeft;
    nodes[1] = nodeRight;
}

float TamoPhaser::applyPhaseAnalog (float x, float g, float feedbackIn, float& node, float* y1, float* x1)
{
    const auto coefficientFor = [this, g] (float d, float ratio)
    {
        const float conductance = (ratio - g) / (d * rMin); // 1 / R of the JFET
        float den = cFs + conductance;
        if (std::abs (den) < 0.000001f)
            den = 0.000001f;
        return std::clamp ((cFs - conductance) / den, -0.999f, 0.999f);
    };

    const auto stage = [&node, y1, x1] (int i, float a, float input)
    {
        const float y = a * (y1[i] + input) - x1[i];
        node = (1.0f - a) * x1[i] + y;
        x1[i] = input;
        y1[i] = y;
        return y;
    };

    float signal = x;

    if (distortion == 0.0f && offsetAmount == 0.0f)
    {
        // Without distortion or mismatch every stage has the same coefficient: work it out once.
        stageFactor = 1.0f;
        ratioTerm = 1.0f + rRatio;
        const float a = coefficientFor (1.0f, ratioTerm);
        for (int i = 0; i < stages; ++i)
        {
            const float y = stage (i, a, signal);
            signal = (i == 1) ? y + feedbackIn : y;
        }
        return signal;
    }

    const float k = 2.0f * (0.25f + g);
    for (int i = 0; i < stages; ++i)
    {
        stageFactor = 1.0f + offsetAmount * stageOffsets[i];
        const float d = (1.0f + distortion * k * node * node) * stageFactor;
        ratioTerm = 1.0f + rRatio * stageFactor;
        const float y = stage (i, coefficientFor (d, ratioTerm), signal);
        signal = (i == 1) ? y + feedbackIn : y;
    }
    return signal;
}

void TamoPhaser::clearNonFiniteState()
{
    // A NaN or infinity that reached a recursion would otherwise stay there for good.
    const int sections = 2 * stages;
    const bool leftFinite = std::isfinite (feedbackState[0])
                            && (analog ? allFinite (analogX1Left, stages) && allFinite (analogY1Left, stages)
                                       : allFinite (digitalStateLeft, sections));
    const bool rightFinite = std::isfinite (feedbackState[1])
                             && (analog ? allFinite (analogX1Right, stages) && allFinite (analogY1Right, stages)
                                        : allFinite (digitalStateRight, sections));

    // Only the path that ran can hold the poison; the other keeps its state for a switch back.
    if (! leftFinite)
    {
        feedbackState[0] = 0.0f;
        if (analog)
        {
            clear (analogX1Left);
            clear (analogY1Left);
        }
        else
        {
            clear (digitalStateLeft);
        }
    }

    if (! rightFinite)
    {
        feedbackState[1] = 0.0f;
        if (analog)
        {
            clear (analogX1Right);
            clear (analogY1Right);
        }
        else
        {
            clear (digitalStateRight);
        }
    }
}
