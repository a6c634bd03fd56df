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
    // A host that names no block size must not turn the analog ramp into infinities.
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
    analog = raw.analog > 0.5f;
}

void TamoPhaser::processBlock (float* const* channels, int numChannels, int numSamples,
                               const RawParameters& raw)
{
    if (! (raw.mix > 0.001f))
        return;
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
    if (numChannels < 2 || mix <= 0.0f)
        return;

    float lfoLeft = 0.0f, lfoRight = 0.0f;
    // Once per block: the LFO moves by its per-sample step per block.
    lfo.effectlfoout (&lfoLeft, &lfoRight, 0.0f);

    const int n = std::max (numSamples, 0);
    if (analog)
        processAnalog (channels[0], channels[1], n, lfoLeft, lfoRight);
    else
        processDigital (channels[0], channels[1], n, lfoLeft, lfoRight);

    clearNonFiniteState();
}

void TamoPhaser::processDigital (float* left, float* right, int n, float lfoLeft, float lfoRight)
{
    const auto targetFor = [this] (float v)
    {
        const float s = (std::exp (2.0f * v) - 1.0f) / 6.389056f;
        const float target = 1.0f - (1.0f - depth) * sweepPhase - depth * (1.0f - sweepPhase) * s;
        return std::clamp (target, 0.00001f, 0.99999f);
    };
    const float targetLeft = targetFor (lfoLeft);
    const float targetRight = targetFor (lfoRight);

    const int sections = 2 * stages;
    const float wetShare = mix;
    const float dryShare = 1.0f - mix;

    // The coefficient glides from the last block's target to this one's.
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

    for (int i = 0; i < n; ++i)
    {
        const float t = (float) i / (float) n;
        const float dryLeft = left[i];
        const float dryRight = right[i];

        const float gLeft = gain[0] * (1.0f - t) + targetLeft * t;
        const float yLeft = chain (dryLeft + feedbackState[0], gLeft, digitalStateLeft);
        const float gRight = gain[1] * (1.0f - t) + targetRight * t;
        const float yRight = chain (dryRight + feedbackState[1], gRight, digitalStateRight);

        const float outLeft = (1.0f - crossMix) * yLeft + crossMix * yRight;
        const float outRight = (1.0f - crossMix) * yRight + crossMix * yLeft;
        feedbackState[0] = feedback * outLeft;
        feedbackState[1] = feedback * outRight;

        left[i] = (dryShare * dryLeft + wetShare * outLeft) * outVolume;
        right[i] = (dryShare * dryRight + wetShare * outRight) * outVolume;
    }

    gain[0] = targetLeft;
    gain[1] = targetRight;
}

void TamoPhaser::processAnalog (float* left, float* right, int n, float lfoLeft, float lfoRight)
{
    const auto targetFor = [this] (float v)
    { return std::sqrt (1.0f - std::clamp (v * analogWidth + depth - 0.5f, 0.00001f, 0.99999f)); };
    const float targets[2] = { targetFor (lfoLeft), targetFor (lfoRight) };

    // The ramp is scaled to the prepared block size, not to this block's length.
    float control[2];
    for (int c = 0; c < 2; ++c)
    {
        gainStep[c] = (targets[c] - gain[c]) * invBlockSize;
        control[c] = gain[c];
        gain[c] = targets[c];
    }

    float nodeLeft = 0.0f, nodeRight = 0.0f;
    const float wetShare = mix;
    const float dryShare = 1.0f - mix;

    for (int i = 0; i < n; ++i)
    {
        control[0] += gainStep[0];
        control[1] += gainStep[1];
        const float dryLeft = left[i];
        const float dryRight = right[i];

        const float yLeft = applyPhaseAnalog (dryLeft, control[0], feedbackState[0], nodeLeft,
                                              analogY1Left.data(), analogX1Left.data());
        const float yRight = applyPhaseAnalog (dryRight, control[1], feedbackState[1], nodeRight,
                                               analogY1Right.data(), analogX1Right.data());
        feedbackState[0] = feedback * yLeft;
        feedbackState[1] = feedback * yRight;

        left[i] = (dryShare * dryLeft + wetShare * yLeft) * outVolume;
        right[i] = (dryShare * dryRight + wetShare * yRight) * outVolume;
    }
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
