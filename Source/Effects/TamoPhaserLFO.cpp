#include "Effects/TamoPhaserLFO.h"

#include <cmath>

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

float TamoPhaserLFO::step (float& phase, float& ampPrev, float& ampNext)
{
    const float p = phase;
    const float x = std::fmod (p, 1.0f);
    const float w = std::cos (juce::MathConstants<float>::twoPi * x) * (ampPrev + p * (ampNext - ampPrev));

    phase = p + phaseStep;
    if (phase > 1.0f)
    {
        phase -= 1.0f;
        ampPrev = ampNext;
        ampNext = (1.0f - randomness) + randomness * rng.nextFloat();
    }

    return (w + 1.0f) * 0.5f;
}

void TamoPhaserLFO::effectlfoout (float* left, float* right, float)
{
    *left = step (phaseLeft, ampPrevLeft, ampNextLeft);
    *right = step (phaseRight, ampPrevRight, ampNextRight);
}
