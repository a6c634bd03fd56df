#include "MidiMap.h"

#include "Engine/EngineParam.h"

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
    { "VOLUME", EngineParam::Volume, 71 },
    { "VOICE_COUNT", EngineParam::VoiceCount, 15 },
    { "TUNE", EngineParam::Tune, 33 },
    { "OCTAVE", EngineParam::Octave, 17 },
    { "BENDRANGE", EngineParam::BendRange, 118 },
    { "BENDOSC2", EngineParam::BendOsc2Only, 34 },
    { "LEGATOMODE", EngineParam::LegatoMode, 35 },
    { "BENDLFORATE", EngineParam::VibratoRate, 75 },
    { "VFLTENV", EngineParam::VFltFactor, 76 },
    { "VAMPENV", EngineParam::VAmpFactor, 20 },
    { "ASPLAYEDALLOCATION", EngineParam::AsPlayedAllocation, 21 },
    { "PORTAMENTO", EngineParam::Portamento, 23 },
    { "UNISON", EngineParam::Unison, 16 },
    { "UDET", EngineParam::VoiceDetune, 24 },
    { "OSC2_DET", EngineParam::Oscillator2detune, 43 },
    { "LFOFREQ", EngineParam::LfoFrequency, 19 },
    { "LFOSINWAVE", EngineParam::LfoSineWave, 44 },
    { "LFOSQUAREWAVE", EngineParam::LfoSquareWave, 45 },
    { "LFOSHWAVE", EngineParam::LfoSampleHoldWave, 46 },
    { "LFO1AMT", EngineParam::LfoAmount1, 22 },
    { "LFO2AMT", EngineParam::LfoAmount2, 25 },
    { "LFOOSC1", EngineParam::LfoOsc1, 47 },
    { "LFOOSC2", EngineParam::LfoOsc2, 48 },
    { "LFOFILTER", EngineParam::LfoFilter, 49 },
    { "LFOPW1", EngineParam::LfoPw1, 50 },
    { "LFOPW2", EngineParam::LfoPw2, 51 },
    { "OSC2HS", EngineParam::Osc2HardSync, 52 },
    { "XMOD", EngineParam::Xmod, 53 },
    { "OSC1P", EngineParam::Osc1Pitch, 54 },
    { "OSC2P", EngineParam::Osc2Pitch, 55 },
    { "OSCQuantize", EngineParam::PitchQuant, 56 },
    { "OSC1Saw", EngineParam::Osc1Saw, 57 },
    { "OSC1Pul", EngineParam::Osc1Pulse, 58 },
    { "OSC2Saw", EngineParam::Osc2Saw, 59 },
    { "OSC2Pul", EngineParam::Osc2Pulse, 60 },
    { "PW", EngineParam::PulseWidth, 61 },
    { "BRIGHTNESS", EngineParam::Brightness, 62 },
    { "ENVPITCH", EngineParam::EnvelopeToPitch, 63 },
    { "OSC1MIX", EngineParam::Osc1Mix, 77 },
    { "OSC2MIX", EngineParam::Osc2Mix, 78 },
    { "NOISEMIX", EngineParam::NoiseMix, 102 },
    { "FLT_KF", EngineParam::FilterKeyFollow, 103 },
    { "CUTOFF", EngineParam::Cutoff, 74 },
    { "RESONANCE", EngineParam::Resonance, 42 },
    { "MULTIMODE", EngineParam::Multimode, 104 },
    { "FILTER_WARM", EngineParam::Filter_Warm, 18 },
    { "BANDPASS", EngineParam::BandpassBlend, 105 },
    { "FOURPOLE", EngineParam::FourPole, 106 },
    { "ENVELOPE_AMT", EngineParam::FilterEnvAmount, 107 },
    { "LATK", EngineParam::Attack, 73 },
    { "LDEC", EngineParam::Decay, 36 },
    { "LSUS", EngineParam::Sustain, 37 },
    { "LREL", EngineParam::Release, 72 },
    { "FATK", EngineParam::FilterAttack, 38 },
    { "FDEC", EngineParam::FilterDecay, 39 },
    { "FSUS", EngineParam::FilterSustain, 40 },
    { "FREL", EngineParam::FilterRelease, 41 },
    { "ENVDER", EngineParam::EnvelopeDetune, 108 },
    { "FILTERDER", EngineParam::FilterDetune, 109 },
    { "PORTADER", EngineParam::PortamentoDetune, 110 },
    { "PAN1", EngineParam::Pan1, 81 },
    { "PAN2", EngineParam::Pan2, 82 },
    { "PAN3", EngineParam::Pan3, 83 },
    { "PAN4", EngineParam::Pan4, 84 },
    { "PAN5", EngineParam::Pan5, 85 },
    { "PAN6", EngineParam::Pan6, 86 },
    { "PAN7", EngineParam::Pan7, 87 },
    { "PAN8", EngineParam::Pan8, 88 },
    { "ECONOMY_MODE", EngineParam::EconomyMode, 111 },
    { "PW_ENV", EngineParam::PwEnv, 113 },
    { "PW_ENV_BOTH", EngineParam::PwEnvBoth, 114 },
    { "ENV_PITCH_BOTH", EngineParam::EnvPitchBoth, 115 },
    { "FENV_INVERT", EngineParam::FenvInvert, 116 },
    { "PW_OSC2_OFS", EngineParam::PwOfs, 117 },
    { "LEVEL_DIF", EngineParam::LevelDif, 118 },
    { "SELF_OSC_PUSH", EngineParam::SelfOscPush, 119 },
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
        // operator[] adds an unknown name as "Undefined": its controller is bound to no parameter.
        controllers[cc] = mapping[text];
    }

    // Controllers 100 and 101 select registered parameters and must not drive one of ours; a file that
    // tries gets them bound to nothing, and the oscillator mixes get their built-in controllers back.
    if (controllers[100] > 0)
    {
        controllers[77] = controllers_default[77];
        controllers[100] = EngineParam::Undefined;
    }
    if (controllers[101] > 0)
    {
        controllers[78] = controllers_default[78];
        controllers[101] = EngineParam::Undefined;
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
