#pragma once

// The synthesis engine. Placeholder until the voice pool and per-sample loop land.
class SynthEngine
{
public:
    void setSampleRate (float rate) noexcept { sampleRate = rate; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    float sampleRate = 44100.0f; // Hz
};
