#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <cmath>

namespace
{
// Magnitude of one frequency over a Hann-windowed stretch of one channel.
double magnitudeAt (const std::vector<float>& samples, double rate, double hz, size_t start, size_t length)
{
    double re = 0.0, im = 0.0;
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    for (size_t i = 0; i < length; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) (length - 1));
        const double x = window * samples[start + i];
        re += x * std::cos (w * (double) i);
        im -= x * std::sin (w * (double) i);
    }
    return std::hypot (re, im);
}

double cents (double hz, double c) { return hz * std::pow (2.0, c / 1200.0); }
} // namespace

// One processor driven the way a host drives it, through its public entry points only: it is prepared,
// plays, is released and prepared again at another rate and block size, as when the user picks another
// audio device. Silence stays exactly silent, a note starts at its sample and sounds at its pitch (note
// 81 is 440 Hz in this engine) at every rate.
TEST (ProcessorSmoke, ANoteStartsAtItsSampleAndSoundsAtItsPitchAtEveryRate)
{
    VornAudioProcessor processor;
    processor.enableAllBuses();
    const std::pair<double, int> settings[] = { { 44100.0, 256 }, { 96000.0, 1024 }, { 48000.0, 480 } };

    for (size_t round = 0; round < std::size (settings); ++round)
    {
        const auto [rate, blockSize] = settings[round];
        const bool first = round == 0;
        SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (blockSize));
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        if (first)
        {
            // Nothing played yet: every sample is exactly 0, not merely quiet.
            for (int block = 0; block < 4; ++block)
            {
                buffer.clear();
                midi.clear();
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (buffer.getMagnitude (ch, 0, blockSize), 0.0f) << "channel " << ch << " block " << block;
            }
        }

        // One second with note 81 pressed at sample 100 of the first block.
        const int onset = 100;
        std::vector<float> left, right;
        const int blocks = (int) rate / blockSize + 1;
        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            midi.clear();
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 81, (juce::uint8) 100), onset);
            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        }

        if (first) // nothing sounds before the processor's first note
        {
            for (int i = 0; i < onset; ++i)
                ASSERT_TRUE (left[(size_t) i] == 0.0f && right[(size_t) i] == 0.0f) << "sample " << i;
        }

        const auto peak = [] (const std::vector<float>& s)
        {
            float p = 0.0f;
            for (const float x : s)
            {
                EXPECT_TRUE (std::isfinite (x));
                p = std::max (p, std::abs (x));
            }
            return p;
        };
        EXPECT_GT (peak (left), 0.01f);
        EXPECT_GT (peak (right), 0.01f);
        EXPECT_LT (peak (left), 1.0f);
        EXPECT_LT (peak (right), 1.0f);

        // Pitch over the last half second, as the render tests measure it.
        const size_t start = (size_t) (0.45 * rate), length = (size_t) (0.5 * rate);
        double onPitch = 0.0, offPitch = 0.0;
        for (const double c : { -10.0, -5.0, 0.0, 5.0, 10.0, 15.0 }) // oscillator 2 sits a few cents above
            onPitch = std::max (onPitch, magnitudeAt (left, rate, cents (440.0, c), start, length));
        for (const double c : { -100.0, -50.0, 50.0, 100.0, -1200.0 })
            offPitch = std::max (offPitch, magnitudeAt (left, rate, cents (440.0, c), start, length));
        EXPECT_GT (onPitch, 20.0 * offPitch);

        buffer.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 81), 0);
        processor.processBlock (buffer, midi);
        processor.releaseResources();
    }
}

TEST (PluginBundles, Lv2ManifestCarriesTheStableUri)
{
    const juce::File manifest = juce::File (TAMO_LV2_BUNDLE).getChildFile ("manifest.ttl");
    ASSERT_TRUE (manifest.existsAsFile()) << manifest.getFullPathName();
    EXPECT_TRUE (manifest.loadFileAsString().contains ("<urn:quenlabs:tamo-synth-2>"));
}
