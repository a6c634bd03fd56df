#pragma once

#include "PluginProcessor.h"

#include <limits>
#include <optional>
#include <vector>

// Offline rendering through the real processor: timed MIDI in, stereo float audio out, with the
// figures a developer wants to see. Used by the tamo-render tool and by end-to-end tests.
namespace tamo::render
{
struct Note
{
    int note = 60;
    double start = 0.0;  // s
    double length = 1.0; // s
    int velocity = 100;  // 1..127
};

struct Settings
{
    double sampleRate = 44100.0; // Hz
    int blockSize = 256;         // samples
    double seconds = -1.0;       // length to render; negative: last event + tailSeconds
    double tailSeconds = 1.0;
};

struct Stats
{
    double secondsRendered = 0.0;
    double cpuSeconds = 0.0;     // thread CPU time spent in prepareToPlay and processBlock
    double realTimeFactor = 0.0; // seconds rendered per CPU second
    float peak = 0.0f;           // largest magnitude over both channels
    float rms = 0.0f;            // over both channels
    juce::int64 nonFinite = 0;
    juce::int64 subnormal = 0;
};

struct Result
{
    juce::AudioBuffer<float> audio;
    Stats stats;
};

// A sequence of note-on and note-off messages with time stamps in seconds.
juce::MidiMessageSequence sequenceFromNotes (const std::vector<Note>& notes);

// Parses "NOTE:START:LENGTH[:VELOCITY]" items separated by commas (seconds; velocity 1..127).
std::optional<std::vector<Note>> parseNotes (const juce::String& text, juce::String& error);

// A standard MIDI file, all tracks merged, time stamps in seconds; meta events are left out.
std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file, juce::String& error);

// Sets a parameter by ID through the parameter tree, as a host would: engine parameters take a
// normalised value 0..1, effect parameters a value in their own range. False with a message for an
// unknown ID or a value that is not a number inside the range.
bool setParameter (VornAudioProcessor& processor, const juce::String& id, const juce::String& valueText,
                   juce::String& error);

// Length of the render in samples: the settings' length, or the last event plus the tail. Saturates
// instead of overflowing; render() takes at most maxSamples.
juce::int64 samplesToRender (const juce::MidiMessageSequence& sequence, const Settings& settings);
constexpr juce::int64 maxSamples = std::numeric_limits<int>::max();

// Prepares the processor at the settings' rate and block size and renders the sequence through
// processBlock, each event at its own sample.
Result render (VornAudioProcessor& processor, const juce::MidiMessageSequence& sequence, const Settings& settings);

Stats analyse (const juce::AudioBuffer<float>& audio, double sampleRate);

// 32-bit float WAV.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);
} // namespace tamo::render
