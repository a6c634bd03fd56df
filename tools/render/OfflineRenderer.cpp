/*
 * Turns a note list or a MIDI file into one time-sorted sequence of messages stamped in seconds,
 * then drives the processor through prepareToPlay, a run of processBlock calls and
 * releaseResources, copying each block into a single stereo buffer. samplesToRender fixes the
 * length; the caller checks it against maxSamples, and render calls it again and clamps.
 * Afterwards analyse measures the finished buffer, render adds the thread CPU time spent preparing
 * and processing, and writeWav stores the buffer. The parsing and file functions report failure
 * through an error string together with an empty optional or false.
 */
#include "OfflineRenderer.h"

#include <cmath>
#include <ctime>

namespace tamo::render
{
namespace
{
// Counts only this thread's CPU time, so work done on other threads is not included; seconds and
// nanoseconds are joined into one double.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The whole text as a finite number, or nothing.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::string s = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (s.c_str(), &end);
    // The end pointer must reach the end of the text, so " 1.5 " gives 1.5 but "1.5s" gives
    // nothing. Unlike positiveNumber in the tool, zero and negative values pass here; callers
    // check the ranges.
    if (end != s.c_str() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

// Each note becomes a note-on at start and a note-off at start + length, both on channel 1; for
// example 60:0:1 gives an on at 0.0 s and an off at 1.0 s. The sort is needed because notes may be
// given in any order, and render walks the events with one forward index, stopping at the first
// one past the current block.
juce::MidiMessageSequence sequenceFromNotes (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence sequence;
    for (const auto& n : notes)
    {
        // parseNotes keeps velocity within 1..127, so it fits the uint8.
        sequence.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity).withTimeStamp (n.start));
        sequence.addEvent (juce::MidiMessage::noteOff (1, n.note).withTimeStamp (n.start + n.length));
    }
    sequence.sort();
    return sequence;
}

std::optional<std::vector<Note>> parseNotes (const juce::String& text, juce::String& error)
{
    std::vector<Note> notes;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto fields = juce::StringArray::fromTokens (item, ":", "");
        // A StringArray index past the end yields an empty string, so an item with too few fields
        // fails parseNumber instead of reading out of range.
        const auto note = parseNumber (fields[0]), start = parseNumber (fields[1]), length = parseNumber (fields[2]);
        const auto velocity = fields.size() > 3 ? parseNumber (fields[3]) : std::optional<double> (100.0);
        // For example "60:0:1" gives note 60, start 0, length 1 and velocity 100. "60.5:0:1" fails
        // the whole-number test, "60:0:0" fails length > 0, and a five-field item fails the count.
        const bool valid = (fields.size() == 3 || fields.size() == 4) && note && start && length && velocity
                           && *note >= 0 && *note <= 127 && std::floor (*note) == *note && *start >= 0 && *length > 0
                           && *velocity >= 1 && *velocity <= 127 && std::floor (*velocity) == *velocity;
        if (! valid)
        {
            error = "bad note \"" + item + "\": expected NOTE:START:LENGTH[:VELOCITY] with note 0..127, start >= 0 s, "
                    "length > 0 s, velocity 1..127";
            return std::nullopt;
        }
        // Both casts are exact, because the floor tests above admit only whole numbers.
        notes.push_back ({ (int) *note, *start, *length, (int) *velocity });
    }
    // Reached when the text yields no comma-separated items at all.
    if (notes.empty())
    {
        error = "no notes given";
        return std::nullopt;
    }
    return notes;
}

std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return std::nullopt;
    }
    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;
    if (! stream.openedOk() || ! midiFile.readFrom (stream))
    {
        error = "not a readable standard MIDI file: " + file.getFullPathName();
        return std::nullopt;
    }
    // Tempo changes are meta events, so this conversion has to happen before the merge below drops
    // them.
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence merged;
    // Every track's non-meta events are appended and then sorted together, because render needs
    // ascending time stamps.
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack (t))
            if (! holder->message.isMetaEvent())
                merged.addEvent (holder->message);
    merged.sort();
    return merged;
}

bool setParameter (VornAudioProcessor& processor, const juce::String& id, const juce::String& valueText,
                   juce::String& error)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
    {
        error = "unknown parameter ID \"" + id + "\"";
        return false;
    }
    // The check uses the parameter's own range, which for engine parameters is 0..1.
    const auto& range = parameter->getNormalisableRange();
    const auto value = parseNumber (valueText);
    // Compared as the float the parameter holds: "0.05" as a double lies below the float 0.05f.
    if (! value || (float) *value < range.start || (float) *value > range.end)
    {
        error = "bad value \"" + valueText + "\" for " + id + ": expected a number from " + juce::String (range.start)
                + " to " + juce::String (range.end);
        return false;
    }
    // convertTo0to1 maps the plain value to the normalised form that the host path expects; on a
    // linear 0..10 range, 5 becomes 0.5.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) *value));
    return true;
}

juce::int64 samplesToRender (const juce::MidiMessageSequence& sequence, const Settings& settings)
{
    double seconds = settings.seconds;
    // A negative length means automatic: the last event's time plus the tail. With the defaults, a
    // note 60:0:1 ends at 1.0 s, plus a 1 s tail, which at 44100 Hz gives 88200 samples. An empty
    // sequence gives just the tail.
    if (seconds < 0.0)
        seconds = (sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0) + settings.tailSeconds;
    const double samples = std::round (seconds * settings.sampleRate);
    // Written as a negated comparison so that NaN also saturates; values at or above 2^62 return
    // the int64 maximum instead of overflowing the cast.
    if (! (samples < 0x1p62))
        return std::numeric_limits<juce::int64>::max();
    return std::max<juce::int64> (0, (juce::int64) samples);
}

Result render (VornAudioProcessor& processor, const juce::MidiMessageSequence& sequence, const Settings& settings)
{
    const double rate = settings.sampleRate;
    const int blockSize = settings.blockSize;
    // Only debug builds assert; release builds clamp on the next line.
    jassert (samplesToRender (sequence, settings) <= maxSamples);
    const auto total = (int) std::min (samplesToRender (sequence, settings), maxSamples);

    Result result;
    // The whole output is allocated up front, which is where a long render can throw
    // std::bad_alloc.
    result.audio.setSize (2, total);
    result.audio.clear();

    // The clock starts before the buses are enabled and prepareToPlay runs, so the preparation
    // counts toward cpuSeconds.
    const double cpuStart = threadCpuSeconds();
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // Reserves 64 KiB of event storage so that typical blocks can add events without the buffer
    // growing.
    midi.ensureSize ((size_t) 64 * 1024);
    // Index of the first event not yet delivered; it only moves forward, so each event is sent
    // exactly once.
    int next = 0;
    double cpuSeconds = threadCpuSeconds() - cpuStart;

    for (int start = 0, n = 0; start < total; start += n)
    {
        // The last block may be shorter: with a total of 1000 and a block size of 256, the blocks
        // are 256, 256, 256 and 232.
        n = std::min (blockSize, total - start);
        midi.clear();
        // Events are placed at their own sample; an event before the first sample goes to sample 0.
        while (next < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (next)->message;
            // In double until it is known to fall inside this block: a far-off time stamp must not
            // wrap round to an early sample.
            const double position = std::max (0.0, std::round (message.getTimeStamp() * rate));
            if (! (position < (double) (start + n)))
                break;
            midi.addEvent (message, (int) position - start);
            ++next;
        }

        // Reallocation is avoided, so shrinking for the last block reuses the memory. Clearing
        // then gives processBlock a silent buffer, as a host would.
        block.setSize (2, n, false, false, true);
        block.clear();
        const double before = threadCpuSeconds();
        processor.processBlock (block, midi);
        cpuSeconds += threadCpuSeconds() - before;

        for (int ch = 0; ch < 2; ++ch)
            result.audio.copyFrom (ch, start, block, ch, 0, n);
    }

    // Called after the last block and not counted in the CPU time.
    processor.releaseResources();
    result.stats = analyse (result.audio, rate);
    result.stats.cpuSeconds = cpuSeconds;
    // For example, 2 s rendered in 0.05 CPU s gives 40x. A CPU time of zero reports 0 rather than
    // dividing by zero.
    result.stats.realTimeFactor = cpuSeconds > 0.0 ? result.stats.secondsRendered / cpuSeconds : 0.0;
    return result;
}

Stats analyse (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Stats stats;
    stats.secondsRendered = audio.getNumSamples() / sampleRate;
    double sumOfSquares = 0.0;
    juce::int64 finiteCount = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample (ch, i);
            // Non-finite samples are counted but kept out of the peak and the RMS, so that a
            // single NaN does not turn the RMS into NaN.
            if (! std::isfinite (x))
            {
                ++stats.nonFinite;
                continue;
            }
            if (std::fpclassify (x) == FP_SUBNORMAL)
                ++stats.subnormal;
            stats.peak = std::max (stats.peak, std::abs (x));
            sumOfSquares += (double) x * x;
            ++finiteCount;
        }
    }
    // The RMS pools the finite samples of all channels: a constant 0.5 on both channels gives 0.5.
    // A buffer with no finite samples gives 0.
    stats.rms = finiteCount > 0 ? (float) std::sqrt (sumOfSquares / (double) finiteCount) : 0.0f;
    return stats;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // FileOutputStream appends to an existing file, so the old file is deleted first to start the
    // WAV from byte zero.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + file.getFullPathName();
        return false;
    }
    // Released only after the writer exists: if createWriterFor returns null, the unique_ptr still
    // owns the stream and closes it.
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    return true;
}
} // namespace tamo::render
