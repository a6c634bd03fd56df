// tamo-render: renders a standard MIDI file or a short note list through the synthesizer's processor
// into a WAV file and prints what it measured. A developer tool; exits 1 on bad input, 2 when the
// output (or its temporary home) cannot be written.
#include "OfflineRenderer.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>

namespace
{
constexpr const char* usage =
    "usage: tamo-render (--midi FILE.mid | --notes NOTE:START:LENGTH[:VELOCITY],...) --out FILE.wav\n"
    "                   [--rate HZ] [--block SAMPLES] [--seconds S] [--set ID=VALUE]... [--user-files]\n"
    "  --notes    times in seconds, velocity 1..127 (default 100), e.g. 60:0:1,64:0:1,67:0:1\n"
    "  --rate     sample rate, default 44100\n"
    "  --block    block size, default 256\n"
    "  --seconds  length to render, default: the last event plus 1 s\n"
    "  --set      parameter by ID: engine parameters 0..1, effect parameters in their own range\n"
    "  --user-files  use your documents folder and its controller map (Config.xml); by default the\n"
    "             render runs in a temporary home of its own and touches none of your files\n";

// Prints the message to stderr under the tool's name and returns 1, the exit status for bad input;
// main returns that value directly.
int fail (const juce::String& message)
{
    std::cerr << "tamo-render: " << message << "\n";
    return 1;
}

// The whole trimmed text must parse as a finite number above zero: "44100" gives 44100, while
// "44100x", "0", "-5" and "inf" give nothing.
std::optional<double> positiveNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || ! std::isfinite (v) || v <= 0.0)
        return std::nullopt;
    return v;
}

// The processor creates its documents folder and reads its controller map from the home folder: a
// render runs in a temporary home of its own, removed when it ends.
class TemporaryHome
{
public:
    // mkdtemp replaces the trailing X characters in place, which is why the pattern is a mutable
    // string and the path is taken from it after the call. On failure, HOME is left unchanged.
    bool create()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path (error) / "tamo-render-XXXXXX").string();
        if (error || mkdtemp (pattern.data()) == nullptr)
            return false;
        path = pattern;
        // HOME points at the new folder, and both XDG variables are removed so that lookups fall
        // back to locations under HOME rather than the user's settings.
        setenv ("HOME", path.c_str(), 1);
        unsetenv ("XDG_DOCUMENTS_DIR");
        unsetenv ("XDG_CONFIG_HOME");
        return true;
    }

    // path is still empty when create was never called or failed, so with --user-files nothing is
    // removed; removal errors are ignored.
    ~TemporaryHome()
    {
        std::error_code ignored;
        if (! path.empty())
            std::filesystem::remove_all (path, ignored);
    }

private:
    std::filesystem::path path;
};
} // namespace

// Exit status is 0 on success, 1 for bad arguments, unreadable input, a render that is too long or
// that runs out of memory, and 2 when the temporary home or the output cannot be written.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String midiPath, notesText, outPath;
    tamo::render::Settings settings;
    std::vector<std::pair<juce::String, juce::String>> parameters;
    bool userFiles = false;

    // Every option other than --help, -h and --user-files takes the next argument as its value,
    // and the index is advanced past it.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        if (option == "--help" || option == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (option == "--user-files")
        {
            userFiles = true;
            continue;
        }
        if (i + 1 >= args.size())
            return fail ("missing value after " + option + "\n" + usage);
        const auto value = args[++i];

        if (option == "--midi")
            midiPath = value;
        else if (option == "--notes")
            notesText = value;
        else if (option == "--out")
            outPath = value;
        else if (option == "--rate" || option == "--block" || option == "--seconds")
        {
            const auto number = positiveNumber (value);
            // --block must be a whole number no greater than 65536, so "256.5" and "100000" fail.
            // --rate must lie between 8000 and 768000. Each test passes automatically for the
            // other options.
            const bool wholeBlock = option != "--block" || (number && std::floor (*number) == *number && *number <= 1 << 16);
            const bool sensibleRate = option != "--rate" || (number && *number >= 8000.0 && *number <= 768000.0);
            if (! number || ! wholeBlock || ! sensibleRate)
                return fail ("bad value \"" + value + "\" for " + option);
            // A repeated option overwrites its earlier value; the same holds for --midi, --notes
            // and --out.
            if (option == "--rate")
                settings.sampleRate = *number;
            else if (option == "--block")
                settings.blockSize = (int) *number;
            else
                settings.seconds = *number;
        }
        else if (option == "--set")
        {
            const int equals = value.indexOfChar ('=');
            // Rejects both a missing '=' (index -1) and an empty ID (index 0). The value after '='
            // may be empty, and setParameter then rejects it as not a number.
            if (equals <= 0)
                return fail ("bad --set \"" + value + "\": expected ID=VALUE");
            parameters.emplace_back (value.substring (0, equals), value.substring (equals + 1));
        }
        else
            return fail ("unknown option " + option + "\n" + usage);
    }

    // Both empty or both given make the two tests equal, so exactly one of the two sources is
    // accepted.
    if (midiPath.isEmpty() == notesText.isEmpty())
        return fail (juce::String ("give either --midi or --notes\n") + usage);
    if (outPath.isEmpty())
        return fail (juce::String ("no --out file\n") + usage);

    juce::String error;
    std::optional<juce::MidiMessageSequence> sequence;
    if (midiPath.isNotEmpty())
        sequence = tamo::render::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiPath), error);
    else if (const auto notes = tamo::render::parseNotes (notesText, error))
        sequence = tamo::render::sequenceFromNotes (*notes);
    // When --notes fails to parse, the sequence stays empty and error holds the message from
    // parseNotes or readMidiFile.
    if (! sequence)
        return fail (error);

    // The length is checked before any folder or processor exists. For example, --seconds 100000
    // at 44100 Hz is 4.41e9 samples, which exceeds maxSamples.
    const auto samples = tamo::render::samplesToRender (*sequence, settings);
    if (samples > tamo::render::maxSamples)
        return fail ("too long: " + juce::String ((double) samples / settings.sampleRate) + " s at "
                     + juce::String (settings.sampleRate) + " Hz is more than one render holds");

    // Before the processor and the JUCE runtime, so that it outlives both.
    TemporaryHome home;
    // With --user-files, create is never called and the destructor removes nothing.
    if (! userFiles && ! home.create())
    {
        std::cerr << "tamo-render: cannot create a temporary home folder\n";
        return 2;
    }

    // Declared after home, so it is destroyed before home; the processor, declared after it, is
    // destroyed first of all.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    VornAudioProcessor processor;
    // Parameters are applied in the order given, so a repeated ID ends with its last value; the
    // first failure exits with status 1.
    for (const auto& [id, value] : parameters)
        if (! tamo::render::setParameter (processor, id, value, error))
            return fail (error);

    // Held in an optional so the result can be declared outside the try block; leaving the catch
    // always returns, so it holds a value afterwards.
    std::optional<tamo::render::Result> rendered;
    try
    {
        rendered = tamo::render::render (processor, *sequence, settings);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory for " + juce::String ((double) samples / settings.sampleRate) + " s");
    }
    const auto& result = *rendered;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    // Write failures exit with 2, not through fail, which would return 1.
    if (! tamo::render::writeWav (out, result.audio, settings.sampleRate, error))
    {
        std::cerr << "tamo-render: " << error << "\n";
        return 2;
    }

    const auto& s = result.stats;
    // A floor of -200 dB makes silence print -200.00 dBFS instead of minus infinity.
    const auto dB = [] (float x) { return juce::String (juce::Decibels::gainToDecibels (x, -200.0f), 2) + " dBFS"; };
    std::cout << "seconds rendered: " << juce::String (s.secondsRendered, 3) << "\n"
              << "CPU seconds: " << juce::String (s.cpuSeconds, 4) << "\n"
              << "real-time factor: " << juce::String (s.realTimeFactor, 1) << "x\n"
              << "peak: " << juce::String (s.peak, 6) << " (" << dB (s.peak) << ")\n"
              << "RMS: " << juce::String (s.rms, 6) << " (" << dB (s.rms) << ")\n"
              << "non-finite samples: " << s.nonFinite << "\n"
              << "subnormal samples: " << s.subnormal << "\n"
              << "written: " << out.getFullPathName() << "\n";
    return 0;
}
