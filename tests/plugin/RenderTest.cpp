// End-to-end renders through the offline renderer and its command-line tool.
#include <gtest/gtest.h>

#include "OfflineRenderer.h"
#include "ProcessorFixture.h"
#include "Twins.h"

#include <cmath>

namespace
{
using tamo::test::ScopedHome;
namespace render = tamo::render;

// Magnitude of one frequency over a Hann-windowed stretch of the left channel.
double magnitudeAt (const juce::AudioBuffer<float>& audio, double rate, double hz, int start, int length)
{
    // A single-bin Fourier transform: the windowed samples are summed against a complex
    // exponential at hz, so the result grows with how much of that frequency the stretch holds.
    // The range start to start + length must lie inside the buffer, and length must be at least 2.
    double re = 0.0, im = 0.0;
    // Phase step per sample in radians. For example, 440 Hz at 44100 gives about 0.0627.
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    for (int i = 0; i < length; ++i)
    {
        // The Hann window rises from 0 at both ends to 1 in the middle. This keeps energy from
        // strong nearby partials out of the measured bin, so the on-pitch and off-pitch readings
        // stay apart.
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const double x = window * audio.getSample (0, start + i);
        re += x * std::cos (w * i);
        im -= x * std::sin (w * i);
    }
    return std::hypot (re, im);
}

// Shifts a frequency by c cents. 100 cents is a semitone and 1200 an octave, so cents (440, -1200)
// gives 220.
double cents (double hz, double c) { return hz * std::pow (2.0, c / 1200.0); }

// The engine's tuning: note 81 sounds at 440 Hz.
double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 81) / 12.0); }

// RMS of the first difference of the left channel: rises with the brightness of the sound.
double edgeRms (const juce::AudioBuffer<float>& audio, int start, int end)
{
    // Averages the squared differences of the end - start - 1 neighbouring pairs, so end must
    // exceed start + 1. A sine's first difference grows with its frequency, so a less filtered
    // sound gives a larger value.
    double sum = 0.0;
    for (int i = start + 1; i < end; ++i)
    {
        const double d = audio.getSample (0, i) - audio.getSample (0, i - 1);
        sum += d * d;
    }
    return std::sqrt (sum / (end - start - 1));
}
// A standard MIDI file of one track at 960 ticks a quarter note.
bool writeMidiFile (const juce::MidiMessageSequence& track, const juce::File& file)
{
    juce::MidiFile midiFile;
    // The track's timestamps are read as ticks, so 960 is one quarter note.
    midiFile.setTicksPerQuarterNote (960);
    midiFile.addTrack (track);
    juce::FileOutputStream out (file);
    // Returns false if the file cannot be opened or the write fails.
    return out.openedOk() && midiFile.writeTo (out);
}
} // namespace

TEST (Render, ChordOfTheDefaultProgramSoundsAtItsPitches)
{
    VornAudioProcessor processor;
    const int notes[] = { 60, 64, 67 };
    std::vector<render::Note> chord;
    for (int n : notes)
        chord.push_back ({ n, 0.0, 1.5, 100 });
    const double rate = 44100.0;
    // Renders the chord at 44100 Hz in blocks of 256 samples.
    const auto result = render::render (processor, render::sequenceFromNotes (chord), { rate, 256, 1.5 });

    // Rendering must produce no NaN or infinite sample, and some sound.
    ASSERT_EQ (result.stats.nonFinite, 0);
    ASSERT_GT (result.stats.peak, 0.01f);
    // The analysis starts at 0.25 s, past the attack, and runs for one second (44100 samples),
    // ending before the notes do.
    const int start = (int) (0.25 * rate), length = (int) rate;

    for (int n : notes)
    {
        SCOPED_TRACE (n);
        // With note 81 at 440 Hz, note 60 is 440 * 2^(-21/12), about 130.8 Hz.
        const double f = noteHz (n);
        double onPitch = 0.0, offPitch = 0.0;
        for (double c : { -10.0, -5.0, 0.0, 5.0, 10.0, 15.0 }) // oscillator 2 sits a few cents above
            onPitch = std::max (onPitch, magnitudeAt (result.audio, rate, cents (f, c), start, length));
        // Neighbouring quarter tones and semitones, and the octave below (a tuning an octave off
        // would still have a harmonic at f).
        for (double c : { -100.0, -50.0, 50.0, 100.0, -1200.0 })
            offPitch = std::max (offPitch, magnitudeAt (result.audio, rate, cents (f, c), start, length));
        // The loudest bin near the note must beat the loudest off-pitch bin twentyfold, so a
        // detuned or octave-shifted chord fails.
        EXPECT_GT (onPitch, 20.0 * offPitch) << "at " << f << " Hz";
    }
}

TEST (Render, ProgramChangeMidBlockSwitchesAtItsSample)
{
    // Both processors get the same random draws, so with the same program they would render
    // identical samples. Any difference between them can then come only from the program change.
    VornAudioProcessor switched, steady;
    tamo::test::copyRandomDraws (steady, switched);
    // Program 5 is changed the same way in both banks, so it sounds different from the program the
    // note starts on.
    for (auto* p : { &switched, &steady })
    {
        auto& program = p->bank.programs[5];
        program.values[EngineParam::Osc1Saw] = 0.0f; // oscillator 1: pulse instead of saw
        program.values[EngineParam::Osc1Pulse] = 1.0f;
        program.values[EngineParam::Cutoff] = 0.25f; // darker
    }

    const double rate = 44100.0;
    // Sample 1000 lies 488 samples into block 1 (samples 512 to 1023). A switch applied only at
    // block starts would show at 512 or 1024 and fail one of the two bounds below.
    const int changeAt = 1000; // inside the second block of 512
    auto withChange = render::sequenceFromNotes ({ { 57, 0.0, 0.2, 100 } });
    auto without = withChange;
    // A program change to program 5 on channel 3. Its timestamp is in seconds: 1000 / 44100 is
    // about 0.0227 s.
    withChange.addEvent (juce::MidiMessage::programChange (3, 5).withTimeStamp (changeAt / rate));
    withChange.sort();

    const render::Settings settings { rate, 512, 0.1 };
    const auto a = render::render (switched, withChange, settings);
    const auto b = render::render (steady, without, settings);

    // Holds the index of the first sample where either channel differs, or -1 if none does. The
    // loop stops there.
    int firstDifference = -1;
    for (int i = 0; i < a.audio.getNumSamples() && firstDifference < 0; ++i)
        if (a.audio.getSample (0, i) != b.audio.getSample (0, i) || a.audio.getSample (1, i) != b.audio.getSample (1, i))
            firstDifference = i;
    EXPECT_EQ (switched.getCurrentProgram(), 5);
    EXPECT_GE (firstDifference, changeAt) << "nothing may change before the event's sample";
    // The new program may take up to 64 samples to become audible. A render with no difference
    // keeps -1 and fails the check above.
    EXPECT_LT (firstDifference, changeAt + 64) << "the new program is heard from its sample on";
}

TEST (Render, LearntControllerMovesItsParameter)
{
    ScopedHome home;
    VornAudioProcessor processor;
    juce::String error;
    // With MIDI learn on, the next controller message binds a parameter instead of moving one. On
    // failure, setParameter returns false and error holds the reason.
    ASSERT_TRUE (render::setParameter (processor, "MidiLearn", "1", error)) << error;
    // The cutoff starts low so the note begins dull.
    ASSERT_TRUE (render::setParameter (processor, "Cutoff", "0.2", error)) << error;

    const double rate = 44100.0;
    auto sequence = render::sequenceFromNotes ({ { 45, 0.0, 0.6, 100 } });
    // At 0.1 s, controller 20 on channel 2 goes to 5. At 0.3 s it goes to 127, which should drive
    // the bound parameter to its top.
    sequence.addEvent (juce::MidiMessage::controllerEvent (2, 20, 5).withTimeStamp (0.1));   // learnt
    sequence.addEvent (juce::MidiMessage::controllerEvent (2, 20, 127).withTimeStamp (0.3)); // applied
    sequence.sort();
    const auto result = render::render (processor, sequence, { rate, 256, 0.6 });

    // 44 is the index the program format writes as Val_44, which reads back as the cutoff.
    EXPECT_EQ (processor.bindings.controllers[20], 44);
    EXPECT_EQ (processor.apvts.getParameter ("Cutoff")->getValue(), 1.0f);
    // MidiLearn is back at 0, so learning ended after one binding.
    EXPECT_EQ (processor.apvts.getParameter ("MidiLearn")->getValue(), 0.0f);
    // At 44100 Hz, the dull stretch covers samples 6615 to 13230, between the two controller
    // messages. The bright stretch covers samples 17640 to 24255, after the second message.
    const double dull = edgeRms (result.audio, (int) (0.15 * rate), (int) (0.3 * rate));
    const double bright = edgeRms (result.audio, (int) (0.4 * rate), (int) (0.55 * rate));
    EXPECT_GT (bright, 2.0 * dull);
}

TEST (Render, ToolReportsAndRefusesBadInput)
{
    ScopedHome home;
    // The temporary home as a juce::File. It holds the test's MIDI files and the rendered WAV.
    const auto dir = juce::File (home.path.string());

    juce::MidiMessageSequence track;
    // Note on at tick 0 and off at tick 960: one quarter note.
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (0));
    track.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (960));
    const auto mid = dir.getChildFile ("phrase.mid");
    ASSERT_TRUE (writeMidiFile (track, mid));
    // A .mid file holding plain text, for the unreadable-file case.
    ASSERT_TRUE (dir.getChildFile ("garbage.mid").replaceWithText ("not midi"));

    struct Case
    {
        const char* what;
        juce::StringArray args;
        // 0 for success and 1 for bad input. 2 appears only where the output cannot be written.
        int exitCode;
        const char* says;
    };
    const juce::String wav = dir.getChildFile ("out.wav").getFullPathName();
    // Note strings take colon-separated fields in the order of render::Note, with the fourth left
    // out in most cases. Parameter IDs are case-sensitive, since "cutoff" is refused where
    // "Cutoff" is accepted. Both 100000 seconds and a note starting at 1e15 s must be refused as
    // too long.
    const Case cases[] = {
        { "MIDI file", { "--midi", mid.getFullPathName(), "--out", wav, "--rate", "48000", "--block", "100" }, 0, "real-time factor" },
        { "note list and parameters", { "--notes", "60:0:0.2,64:0:0.2:90", "--out", wav, "--set", "Cutoff=0.5", "--set", "reverbDryWet=0.3" }, 0,
          "subnormal samples: 0" },
        { "missing MIDI file", { "--midi", dir.getChildFile ("none.mid").getFullPathName(), "--out", wav }, 1, "MIDI file not found" },
        { "not a MIDI file", { "--midi", dir.getChildFile ("garbage.mid").getFullPathName(), "--out", wav }, 1, "not a readable" },
        { "unknown parameter", { "--notes", "60:0:1", "--out", wav, "--set", "cutoff=0.5" }, 1, "unknown parameter ID \"cutoff\"" },
        { "value out of range", { "--notes", "60:0:1", "--out", wav, "--set", "Cutoff=2" }, 1, "bad value \"2\" for Cutoff" },
        { "value not a number", { "--notes", "60:0:1", "--out", wav, "--set", "phaserStages=many" }, 1, "bad value \"many\"" },
        { "bad note", { "--notes", "60:0:-1", "--out", wav }, 1, "bad note" },
        { "bad block size", { "--notes", "60:0:1", "--out", wav, "--block", "0" }, 1, "bad value \"0\" for --block" },
        { "longer than a render holds", { "--notes", "60:0:1", "--out", wav, "--seconds", "100000" }, 1, "too long" },
        { "a note beyond any render", { "--notes", "60:1e15:1", "--out", wav }, 1, "too long" },
        { "no output", { "--notes", "60:0:1" }, 1, "no --out" },
        { "unwritable output", { "--notes", "60:0:1", "--out", dir.getChildFile ("no/such/dir/x.wav").getFullPathName() }, 2, "cannot write" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The first element is the tool's path, given by the TAMO_RENDER_TOOL macro.
        juce::StringArray command { TAMO_RENDER_TOOL };
        command.addArray (c.args);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command));
        // The output is read before waiting, so a child writing more than the pipe holds is not
        // left blocked.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ ((int) child.getExitCode(), c.exitCode) << output;
        // The expected message only needs to appear somewhere in the output.
        EXPECT_TRUE (output.contains (c.says)) << output;
    }

    // The phrase: one quarter note, half a second at the default 120 bpm, plus the one-second tail.
    juce::WavAudioFormat format;
    // This run writes out.wav again, from the MIDI file at 48000 Hz with the default block size.
    juce::StringArray command { TAMO_RENDER_TOOL, "--midi", mid.getFullPathName(), "--out", wav, "--rate", "48000" };
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (command));
    // The exit code is not checked here. A failed run shows up as a missing or mismatched WAV
    // below.
    child.waitForProcessToFinish (60000);
    // Passing true lets the reader delete the input stream when it is destroyed.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (juce::File (wav)), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // A 0.5 s note plus a 1 s tail is 1.5 s, and 1.5 * 48000 = 72000 samples.
    EXPECT_EQ (reader->lengthInSamples, 72000);
}

TEST (Render, SetParameterTakesBothEndsOfEveryRange)
{
    ScopedHome home;
    VornAudioProcessor processor;
    struct Case
    {
        const char* id;
        const char* text;
        bool accepted;
        float stored; // raw value afterwards, when accepted
    };
    // Each range is probed just inside and just beyond its ends. 1e39 and -1e39 lie beyond the
    // range of float, whose largest value is about 3.4e38.
    const Case cases[] = {
        { "phaserFeedback", "0.05", true, 0.05f },   { "phaserFeedback", "0.95", true, 0.95f },
        { "phaserFeedback", "0.049", false, 0.0f },  { "phaserFeedback", "0.951", false, 0.0f },
        { "reverbInputLPF", "20", true, 20.0f },     { "reverbInputLPF", "20000", true, 20000.0f },
        { "reverbInputLPF", "19.9", false, 0.0f },   { "reverbPredelay", "100", true, 100.0f },
        { "phaserStages", "1", true, 1.0f },         { "phaserStages", "12", true, 12.0f },
        { "phaserStages", "13", false, 0.0f },       { "Cutoff", "0", true, 0.0f },
        { "Cutoff", "1", true, 1.0f },               { "Cutoff", "-0.001", false, 0.0f },
        { "reverbDryWet", "1e39", false, 0.0f },     { "reverbDryWet", "-1e39", false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        // A value unlike every expected one, so that a refused call visibly leaves it alone.
        const float before = processor.apvts.getParameter (c.id)->convertFrom0to1 (0.5f);
        processor.apvts.getParameter (c.id)->setValueNotifyingHost (0.5f);
        juce::String error;
        EXPECT_EQ (render::setParameter (processor, c.id, c.text, error), c.accepted) << error;
        // The raw, unnormalised value held by the tree.
        const float now = processor.apvts.getRawParameterValue (c.id)->load();
        if (c.accepted)
            EXPECT_FLOAT_EQ (now, c.stored);
        else
            EXPECT_EQ (now, before);
    }
}

// The tool works in a temporary home of its own: the user's documents folder is neither created
// nor read (its controller map would change the sound), unless --user-files asks for it.
TEST (Render, ToolLeavesTheUsersFilesAloneUnlessAsked)
{
    ScopedHome home;
    const auto dir = juce::File (home.path.string());
    // The folder holding Config.xml and the controller maps that the tool reads with --user-files.
    const auto midiFolder = dir.getChildFile ("Documents/Quenlabs/Vorn/MIDI");
    // TMPDIR points here during the runs, so any temporary home the tool leaves behind can be
    // counted.
    const auto temp = dir.getChildFile ("tmp");
    ASSERT_TRUE (midiFolder.createDirectory());
    ASSERT_TRUE (temp.createDirectory());
    // The user's map sends controller 20 to the cutoff.
    ASSERT_TRUE (midiFolder.getChildFile ("Config.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<File name=\"Mine.xml\"/>"));
    // Binds controller 20 to CUTOFF, and Config.xml names this file.
    ASSERT_TRUE (midiFolder.getChildFile ("Mine.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<Data MIDI_20=\"CUTOFF\"/>"));

    // A low note, and controller 20 at 0 before it sounds.
    juce::MidiMessageSequence track;
    // Under the user's map, this message shuts the cutoff before the note starts. Without the map,
    // it moves nothing.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0).withTimeStamp (0));
    track.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100).withTimeStamp (0));
    track.addEvent (juce::MidiMessage::noteOff (1, 45).withTimeStamp (960));
    const auto mid = dir.getChildFile ("phrase.mid");
    ASSERT_TRUE (writeMidiFile (track, mid));

    // The old TMPDIR is saved and restored, because setenv changes it for the whole test process.
    // The value is copied, since setenv may replace the string that getenv pointed to.
    const char* previousTemp = std::getenv ("TMPDIR");
    const std::string keptTemp = previousTemp != nullptr ? previousTemp : "";
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
    // Runs the tool on the phrase, adding --user-files when asked. Returns a reader of the WAV, or
    // nullptr if the tool does not start or the file is not a readable WAV.
    const auto renderTo = [&] (const juce::String& name, bool userFiles) -> std::unique_ptr<juce::AudioFormatReader>
    {
        const auto wav = dir.getChildFile (name);
        juce::StringArray command { TAMO_RENDER_TOOL, "--midi", mid.getFullPathName(), "--out", wav.getFullPathName() };
        if (userFiles)
            command.add ("--user-files");
        juce::ChildProcess child;
        if (! child.start (command))
            return nullptr;
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        // A non-fatal check, because a fatal assertion cannot be used in a lambda that returns a
        // value.
        EXPECT_EQ ((int) child.getExitCode(), 0) << output;
        juce::WavAudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::FileInputStream (wav), true));
    };
    const auto brightness = [] (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio (2, (int) reader.lengthInSamples);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        const int rate = (int) reader.sampleRate;
        // Measures from 0.1 s to 0.5 s, while the half-second note sounds.
        return edgeRms (audio, rate / 10, rate / 2);
    };

    const auto own = renderTo ("own.wav", false);
    // Counted before the second run, so the count only reflects what the first run left behind.
    const auto ownTempLeft = temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    const auto ownCreatedDefault = midiFolder.getChildFile ("Default.xml").exists();
    const auto user = renderTo ("user.wav", true);
    // TMPDIR is restored before the assertions, so an early return from a failed ASSERT cannot
    // leave it changed.
    if (previousTemp != nullptr)
        setenv ("TMPDIR", keptTemp.c_str(), 1);
    else
        unsetenv ("TMPDIR");

    ASSERT_NE (own, nullptr);
    ASSERT_NE (user, nullptr);
    EXPECT_FALSE (ownCreatedDefault) << "the user's documents folder was written";
    EXPECT_EQ (ownTempLeft, 0) << "the temporary home was left behind";
    EXPECT_TRUE (midiFolder.getChildFile ("Default.xml").exists()) << "--user-files uses the documents folder";
    // Only the user's map closes the filter.
    EXPECT_GT (brightness (*own), 4.0 * brightness (*user));
}
