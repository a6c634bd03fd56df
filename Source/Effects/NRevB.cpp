/*
 * Drives the inherited reverb network for the processor. prepare sizes the network for the rate
 * and writes default settings; applyParameters maps the tree's raw values onto the network and the
 * input filters. processBlock either applies and processes, or, with a mix at or below 0.001, runs
 * one closing block and then leaves the buffer alone. process feeds filtered input through the
 * network chunk by chunk and mixes the result with the unfiltered input, ramping whenever the wet
 * level moved since previousWetLevel.
 */
#include "Effects/NRevB.h"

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
} // namespace

NRevB::NRevB()
{
    setdryr (0.0f);
    setwetr (1.0f);
    update_wet();
    muteOnChange = false;
}

NRevB::~NRevB() = default;

void NRevB::setFsFactors() { fv3::nrevb_f::setFsFactors(); }
void NRevB::mute() { fv3::nrevb_f::mute(); }

long NRevB::preDelaySamples (float milliseconds) const
{
    const float product = milliseconds * sampleRate;
    // For example, 10 ms at 48000 Hz gives 480 samples; fractions are truncated, so 0.1 ms at
    // 44100 Hz gives 4.
    return (long) std::trunc ((double) product / 1000.0);
}

void NRevB::setCombFeedbackForRoomsize()
{
    // std::isnormal rejects zero, subnormal, infinite and NaN products, and the sign test rejects
    // negatives; all of these fall back to feedback 1 with the second argument 0.
    const float back = getTotalSampleRate() * roomsize;
    if (std::isnormal (back) && back > 0.0f)
        setcombfeedback (back, 1);
    else
        setcombfeedback (1.0f, 0);
}

void NRevB::prepare (double newSampleRate)
{
    inputSampleRate = newSampleRate;

    // A rate of 0 or below, or NaN, keeps the previous sampleRate and block sizes, but the
    // defaults below are still written.
    if ((float) newSampleRate > 0.0f)
    {
        sampleRate = (float) newSampleRate;
        // Room first, so that the re-sizes below and every later pre-delay change work in place.
        wetDelayLeft.reserve (preDelaySamples (maxPreDelay));
        wetDelayRight.reserve (preDelaySamples (maxPreDelay));
        setFsFactors();
    }

    dryLevel = 0.7f;
    wetLevel = 0.3f;
    roomsize = 2.0f;
    setCombFeedbackForRoomsize();
    width = 0.96f;
    update_wet();
    preDelay = 10.0f;
    // Uses the rate as given; at 44100 Hz the 10 ms default is 441 samples.
    setInitialDelay ((long) std::trunc (newSampleRate * 10.0 / 1000.0));

    const auto filterRate = (float) newSampleRate;
    // Capped at half the rate: at 32000 Hz the corner is 16000 Hz, and above 40000 Hz it is 20000
    // Hz.
    const auto lowPass = (float) std::min (newSampleRate / 2.0, 20000.0);
    inputLpfLeft.setLowPass (lowPass, filterRate);
    inputLpfRight.setLowPass (lowPass, filterRate);
    inputHpfLeft.setHighPass (0.0f, filterRate);
    inputHpfRight.setHighPass (0.0f, filterRate);
}

void NRevB::applyParameters (const RawParameters& raw)
{
    wetLevel = std::clamp (raw.dryWet, 0.0f, 1.0f);
    dryLevel = 1.0f - wetLevel;

    // Decay 0 gives room size 0.1 and decay 1 gives 10; the default 0.25 gives 2.575.
    roomsize = std::clamp (0.1f + 9.9f * raw.decay, 0.1f, 10.0f);
    setCombFeedbackForRoomsize();

    width = std::clamp (1.2f * raw.width, 0.0f, 1.2f);
    update_wet();

    // raw.damp is deliberately unused.

    preDelay = limit (raw.predelay, 0.1f, maxPreDelay);
    const long samples = preDelaySamples (preDelay);
    // A re-size moves the lines' whole content: only when the length changes.
    const bool linesHaveLength =
        samples < 1 || (wetDelayLeft.getsize() == samples && wetDelayRight.getsize() == samples);
    // For example, 10.01 ms at 48000 Hz is 480 samples; if the lines already have that length,
    // preDelay is stored back as 10 ms.
    if (samples == initialDelay && linesHaveLength)
        preDelay = (float) samples * 1000.0f / sampleRate; // what the re-size would leave
    else
        setInitialDelay (samples);

    const auto nyquist = (float) (inputSampleRate / 2.0);
    const auto filterRate = (float) inputSampleRate;
    const float lowPass = std::clamp (raw.inputLPF, 0.0f, nyquist);
    inputLpfLeft.setLowPass (lowPass, filterRate);
    inputLpfRight.setLowPass (lowPass, filterRate);
    // At 44100 Hz a 30000 Hz request becomes 22050 Hz, the corner where FirstOrderFilter holds its
    // pole on the unit circle.
    const float highPass = std::clamp (raw.inputHPF, 0.0f, nyquist);
    inputHpfLeft.setHighPass (highPass, filterRate);
    inputHpfRight.setHighPass (highPass, filterRate);
}

void NRevB::processBlock (float* const* channels, int numChannels, int numSamples, const RawParameters& raw)
{
    if (raw.dryWet > 0.001f)
    {
        applyParameters (raw);
        process (channels, numChannels, numSamples);
        return;
    }

    // The bypass passes the input as it is, the same as a wet level of 0.
    if (! previousWetLevel.has_value())
        previousWetLevel = 0.0f;
    // A wet level of 0 means the closing block already ran, or nothing ever ran, so the buffer
    // passes untouched.
    if (*previousWetLevel == 0.0f)
        return;

    // Processing at wet 0 ramps from the last wet level down to 0, which leaves previousWetLevel
    // at 0 for the check above.
    RawParameters closing = raw;
    closing.dryWet = 0.0f;
    applyParameters (closing);
    process (channels, numChannels, numSamples);
}

void NRevB::process (float* const* channels, int numChannels, int numSamples)
{
    // The network's blocks have no storage before the first prepare.
    if (numChannels < 2 || numSamples <= 0 || combLeft[0].getsize() == 0)
        return;

    float* const left = channels[0];
    float* const right = channels[1];
    // The first block has no previous level, so it starts at wetLevel and does not ramp.
    const float startWetLevel = previousWetLevel.value_or (wetLevel);
    const bool ramp = startWetLevel != wetLevel;
    previousWetLevel = wetLevel;

    // For example, 600 samples run as chunks of 256, 256 and 88; the scratch arrays hold one
    // chunk.
    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - offset);
        float* const chunkLeft = left + offset;
        float* const chunkRight = right + offset;

        for (int c = 0; c < length; ++c)
        {
            // Only the network sees filtered input; the dry term below reads the buffer's
            // unfiltered samples.
            chunkInLeft[c] = inputLpfLeft.process (inputHpfLeft.process (chunkLeft[c]));
            chunkInRight[c] = inputLpfRight.process (inputHpfRight.process (chunkRight[c]));
        }

        processreplace (chunkInLeft, chunkInRight, chunkOutLeft, chunkOutRight, length);

        if (! ramp)
        {
            for (int c = 0; c < length; ++c)
            {
                chunkLeft[c] = dryLevel * chunkLeft[c] + wetLevel * chunkOutLeft[c];
                chunkRight[c] = dryLevel * chunkRight[c] + wetLevel * chunkOutRight[c];
            }
            continue;
        }

        for (int c = 0; c < length; ++c)
        {
            // Reaches wetLevel exactly at the block's last sample.
            const float position = (float) (offset + c + 1) / (float) numSamples;
            // Counting from the block's start keeps chunks joined: 4 samples going from 0.3 to 0.7
            // get wet levels 0.4, 0.5, 0.6 and 0.7.
            const float wet = startWetLevel * (1.0f - position) + wetLevel * position;
            const float dry = 1.0f - wet;
            chunkLeft[c] = dry * chunkLeft[c] + wet * chunkOutLeft[c];
            chunkRight[c] = dry * chunkRight[c] + wet * chunkOutRight[c];
        }
    }
}
