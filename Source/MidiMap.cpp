#include "MidiMap.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct BuiltInBinding
{
    const char* name;
    int index;
    int controller;
};

// Applied in this order: 118 first goes to BENDRANGE and is then taken over by LEVEL_DIF, so BENDRANGE
// keeps its name but has no built-in controller.
constexpr BuiltInBinding builtInBindings[] = {
    { "VOLUME", 2, 71 },
    { "VOICE_COUNT", 3, 15 },
    { "TUNE", 4, 33 },
    { "OCTAVE", 5, 17 },
    { "BENDRANGE", 6, 118 },
    { "BENDOSC2", 7, 34 },
    { "LEGATOMODE", 8, 35 },
    { "BENDLFORATE", 9, 75 },
    { "VFLTENV", 10, 76 },
    { "VAMPENV", 11, 20 },
    { "ASPLAYEDALLOCATION", 12, 21 },
    { "PORTAMENTO", 13, 23 },
    { "UNISON", 14, 16 },
    { "UDET", 15, 24 },
    { "OSC2_DET", 16, 43 },
    { "LFOFREQ", 17, 19 },
    { "LFOSINWAVE", 18, 44 },
    { "LFOSQUAREWAVE", 19, 45 },
    { "LFOSHWAVE", 20, 46 },
    { "LFO1AMT", 21, 22 },
    { "LFO2AMT", 22, 25 },
    { "LFOOSC1", 23, 47 },
    { "LFOOSC2", 24, 48 },
    { "LFOFILTER", 25, 49 },
    { "LFOPW1", 26, 50 },
    { "LFOPW2", 27, 51 },
    { "OSC2HS", 28, 52 },
    { "XMOD", 29, 53 },
    { "OSC1P", 30, 54 },
    { "OSC2P", 31, 55 },
    { "OSCQuantize", 32, 56 },
    { "OSC1Saw", 33, 57 },
    { "OSC1Pul", 34, 58 },
    { "OSC2Saw", 35, 59 },
    { "OSC2Pul", 36, 60 },
    { "PW", 37, 61 },
    { "BRIGHTNESS", 38, 62 },
    { "ENVPITCH", 39, 63 },
    { "OSC1MIX", 40, 77 },
    { "OSC2MIX", 41, 78 },
    { "NOISEMIX", 42, 102 },
    { "FLT_KF", 43, 103 },
    { "CUTOFF", 44, 74 },
    { "RESONANCE", 45, 42 },
    { "MULTIMODE", 46, 104 },
    { "FILTER_WARM", 47, 18 },
    { "BANDPASS", 48, 105 },
    { "FOURPOLE", 49, 106 },
    { "ENVELOPE_AMT", 50, 107 },
    { "LATK", 51, 73 },
    { "LDEC", 52, 36 },
    { "LSUS", 53, 37 },
    { "LREL", 54, 72 },
    { "FATK", 55, 38 },
    { "FDEC", 56, 39 },
    { "FSUS", 57, 40 },
    { "FREL", 58, 41 },
    { "ENVDER", 59, 108 },
    { "FILTERDER", 60, 109 },
    { "PORTADER", 61, 110 },
    { "PAN1", 62, 81 },
    { "PAN2", 63, 82 },
    { "PAN3", 64, 83 },
    { "PAN4", 65, 84 },
    { "PAN5", 66, 85 },
    { "PAN6", 67, 86 },
    { "PAN7", 68, 87 },
    { "PAN8", 69, 88 },
    { "ECONOMY_MODE", 71, 111 },
    { "PW_ENV", 73, 113 },
    { "PW_ENV_BOTH", 74, 114 },
    { "ENV_PITCH_BOTH", 75, 115 },
    { "FENV_INVERT", 76, 116 },
    { "PW_OSC2_OFS", 77, 117 },
    { "LEVEL_DIF", 78, 118 },
    { "SELF_OSC_PUSH", 79, 119 },
};

// Stands for "no binding" in a map file.
const juce::String noBindingName ("undefine");

juce::String attributeName (int controller)
{
    return "MIDI_" + juce::String (controller);
}

// A map file the writer makes is a few kilobytes, "Config.xml" less; this leaves room for hand-made
// ones with very long names while keeping a start-up read short.
constexpr size_t largestReadableFile = 8 << 20;

// The bytes of a regular file no larger than largestReadableFile, or nothing. A device such as
// /dev/zero would be read forever and a FIFO would block start-up until someone writes to it, so
// anything but a regular file is refused without reading; it is opened non-blocking and checked
// again on the open descriptor in case the path was swapped in between.
std::optional<std::string> readRegularFile (const juce::File& file)
{
    const auto pathName = file.getFullPathName();
    const auto* path = pathName.toRawUTF8();
    struct stat info {};
    if (::stat (path, &info) != 0 || ! S_ISREG (info.st_mode) || (size_t) info.st_size > largestReadableFile)
        return {};

    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::optional<std::string> result;
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (size_t) info.st_size <= largestReadableFile)
    {
        // One byte more than its size, so a file that grew since the check is noticed and refused.
        std::string bytes ((size_t) info.st_size + 1, '\0');
        size_t filled = 0;
        ssize_t got = 0;
        while (filled < bytes.size() && ((got = ::read (fd, bytes.data() + filled, bytes.size() - filled)) > 0 || (got < 0 && errno == EINTR)))
            filled += (size_t) juce::jmax ((ssize_t) 0, got);

        if (got == 0)
        {
            bytes.resize (filled);
            result = std::move (bytes);
        }
    }
    ::close (fd);
    return result;
}
} // namespace

MidiMap::MidiMap()
{
    clearTables();
    set_default();
}

void MidiMap::clearTables() noexcept
{
    std::fill (std::begin (controllers), std::end (controllers), unbound);
    std::fill (std::begin (controllers_default), std::end (controllers_default), unbound);
}

void MidiMap::set_default()
{
    for (const auto& binding : builtInBindings)
    {
        controllers_default[binding.controller] = binding.index;
        controllers[binding.controller] = binding.index;
        mapping[binding.name] = binding.index;
    }
}

bool MidiMap::loadFile (const juce::File& file)
{
    clearTables();
    set_default();

    if (! file.existsAsFile())
        return false;

    const auto element = readRootElement (file);
    if (element == nullptr)
        return false;

    for (int cc = 0; cc < numControllers; ++cc)
    {
        const auto text = element->getStringAttribute (attributeName (cc), noBindingName);
        if (text == noBindingName)
            continue;
        // operator[] adds an unknown name with index 0: its controller is bound to no parameter.
        controllers[cc] = mapping[text];
    }

    // Controllers 100 and 101 select registered parameters and must not drive one of ours; a file that
    // tries gets them bound to nothing, and the oscillator mixes get their built-in controllers back.
    if (controllers[100] > 0)
    {
        controllers[77] = controllers_default[77];
        controllers[100] = 0;
    }
    if (controllers[101] > 0)
    {
        controllers[78] = controllers_default[78];
        controllers[101] = 0;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> MidiMap::readRootElement (const juce::File& file)
{
    // Parsed from the text, not the file: given a file, the framework reads only its first 8 kB when
    // asked for the root element alone, which would cut off a long attribute list.
    const auto bytes = readRegularFile (file);
    if (! bytes.has_value())
        return {};

    // Decoded as the framework decodes a whole file (byte-order marks, UTF-16).
    const auto text = juce::MemoryInputStream (bytes->data(), bytes->size(), false).readEntireStreamAsString();

    // Text that is not valid UTF-8 is no map: JUCE's XML parser can step over the end of such text.
    const auto* raw = text.toRawUTF8();
    if (! juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw)))
        return {};

    return juce::XmlDocument (text).getDocumentElement (true);
}

juce::String MidiMap::nameForIndex (int index) const
{
    for (const auto& [name, boundIndex] : mapping)
        if (boundIndex == index)
            return name;
    return noBindingName;
}

void MidiMap::saveFile (const juce::File& file) const
{
    saveFile (file, controllers);
}

void MidiMap::saveFile (const juce::File& file, const int (&table)[numControllers]) const
{
    juce::XmlElement data ("Data");
    for (int cc = 0; cc < numControllers; ++cc)
        if (table[cc] != unbound)
            data.setAttribute (attributeName (cc), nameForIndex (table[cc]));

    juce::XmlElement::TextFormat format; // declaration with UTF-8
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    data.writeTo (file, format);
}
