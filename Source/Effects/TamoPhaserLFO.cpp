#include "Effects/TamoPhaserLFO.h"

#include <cmath>

namespace
{
float cosineAt (float phase)
{
    // fmod gives a phase inside -1..1 back unchanged; only the rest needs the call.
    const float x = std::abs (phase) < 1.0f ? phase : std::fmod (phase, 1.0f);
    return std::cos (juce::MathConstants<float>::twoPi * x);
}

float valueOf (float cosine, float phase, float ampPrev, float ampNext)
{
    const float w = cosine * (ampPrev + phase * (ampNext - ampPrev));
    return (w + 1.0f) * 0.5f;
}
} // namespace

TamoPhaserLFO::TamoPhaserLFO()
{
    rng.setSeedRandomly();
    ampPrevLeft = rng.nextFloat();
    ampNextLeft = rng.nextFloat();
    ampPrevRight = rng.nextFloat();
    ampNextRight = rng.nextFloat();
    update();
}

void TamoPhaserLFO::update()
{
    const float hz = std::abs ((std::pow (2.0f, (float) rateByte / 127.0f * 10.0f) - 1.0f) * 0.03f);
    phaseStep = std::min (hz / sampleRate, 0.5f);
    randomness = std::min ((float) randomnessByte / 127.0f, 1.0f);
    // In double so that the centred setting gives back the left phase exactly.
    const double right = (double) phaseLeft + ((double) stereoByte - 64.0) / 127.0 + 1.0;
    phaseRight = (float) (right - std::floor (right));
}

void TamoPhaserLFO::values (float* left, float* right) const
{
    const float cosineLeft = cosineAt (phaseLeft);
    // The centred stereo setting keeps both phases equal: one cosine serves both.
    const float cosineRight = phaseRight == phaseLeft ? cosineLeft : cosineAt (phaseRight);
    *left = valueOf (cosineLeft, phaseLeft, ampPrevLeft, ampNextLeft);
    *right = valueOf (cosineRight, phaseRight, ampPrevRight, ampNextRight);
}

void TamoPhaserLFO::advance (float& phase, float& ampPrev, float& ampNext, int samples)
{
    phase += phaseStep * (float) samples;
    // Each completed cycle draws its own amplitude. The step is at most half a cycle, so a
    // finite count of samples ends this loop.
    while (phase > 1.0f)
    {
        phase -= 1.0f;
        ampPrev = ampNext;
        ampNext = (1.0f - randomness) + randomness * rng.nextFloat();
    }
}

void TamoPhaserLFO::advance (int samples)
{
    // Left before right: the left channel draws from the generator first.
    advance (phaseLeft, ampPrevLeft, ampNextLeft, samples);
    advance (phaseRight, ampPrevRight, ampNextRight, samples);
}

void TamoPhaserLFO::effectlfoout (float* left, float* right, float)
{
    values (left, right);
    advance (1);
}
