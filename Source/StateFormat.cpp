#include "StateFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

const char* const StateFormat::effectParameterIds[13] = {
    "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay", "reverbInputLPF",
    "reverbInputHPF", "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages",
    "phaserAnalog"
};

namespace
{
const juce::Identifier& valueAttributeName (int index)
{
    static const auto names = []
    {
        std::array<juce::Identifier, numEngineParameters> result;
        for (int k = 0; k < numEngineParameters; ++k)
            result[(size_t) k] = juce::Identifier ("Val_" + juce::String (k));
        return result;
    }();
    return names[(size_t) index];
}

// Reads the 80 Val_k attributes of one stored program. A missing or non-finite value takes the
// default; anything else is held to 0..1 so a hand-edited file cannot push the engine out of range.
// Without a "voiceCount" attribute the stored voice count is read as a quarter of its value.
void readProgramValues (const juce::XmlElement& element, VornParams& program)
{
    const bool hasVoiceCount = element.hasAttribute ("voiceCount");
    program.resetValues();

    for (int k = 0; k < numEngineParameters; ++k)
    {
        const auto fallback = engineParameterDefaults[(size_t) k];
        const double read = element.getDoubleAttribute (valueAttributeName (k), (double) fallback);
        float v = std::isfinite (read) ? (float) juce::jlimit (0.0, 1.0, read) : fallback;

        if (k == EngineParam::VoiceCount && ! hasVoiceCount)
            v = v * 0.25f;

        program.values[k] = v;
    }
}

// True when "<?" appears anywhere but in a declaration at the very start. JUCE 7's XML parser
// never returns from a processing instruction followed by text inside an element ("<a><?p?>x");
// the writer's only one is the leading declaration.
bool hasProcessingInstructionAfterStart (const char* text, size_t length)
{
    const std::string_view view (text, ::strnlen (text, length));
    auto search = view.find_first_not_of (" \t\r\n");
    if (search != std::string_view::npos && view.substr (search, 2) == "<?")
    {
        const auto end = view.find ("?>", search + 2);
        if (end == std::string_view::npos)
            return true;
        search = end + 2;
    }
    return search != std::string_view::npos && view.find ("<?", search) != std::string_view::npos;
}

// Walks XML text the way JUCE 7's parser does, without recursing, to measure how deep its elements
// nest, how many attributes each carries and how many names (tags and attribute names) differ.
// The parser recurses once per level, so a deeply nested block exhausts the stack; and it keeps
// every new name in one sorted pool, so a block of many names takes time quadratic in their
// number. Only plain XML is measured: elements with quoted attributes, text, comments, CDATA and
// references. Anything else (a document type, which may define entities the parser expands into
// elements, a reference the parser would read as elements, a tag it would read differently) makes
// the scan fail, and the block is refused like any other damaged one.
class XmlShapeScan
{
public:
    struct Limits
    {
        int depth;                // the root is level 1
        int attributesPerElement; // repeated names included
        int distinctNames;
    };

    XmlShapeScan (const char* text, size_t length, Limits l) : p (text), end (text + length), limits (l) {}

    // True when the text is plain XML within the limits. Whatever follows the root element is never
    // parsed, so it is not looked at.
    bool fits()
    {
        if (! skipSpaceCommentsAndInstructions() || ! startsWith ("<"))
            return false;
        ++p;
        const auto root = readStartTag();
        if (root == Tag::refused)
            return false;

        int depth = root == Tag::open ? 1 : 0; // elements open around the cursor
        while (depth > 0)
        {
            if (! skipSpaceCommentsAndInstructions() || p == end)
                return false;

            if (startsWith ("</"))
            {
                if (! skipPast (">"))
                    return false;
                --depth;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<"))
            {
                if (depth == limits.depth)
                    return false; // an element one level too deep, empty or not
                ++p;
                const auto tag = readStartTag();
                if (tag == Tag::refused)
                    return false;
                if (tag == Tag::open)
                    ++depth;
            }
            else if (! skipText())
            {
                return false;
            }
        }
        return true;
    }

private:
    enum class Tag { open, empty, refused };

    static bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // The parser's name characters, as far as ASCII goes; other names are not measured.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool startsWith (std::string_view s) const noexcept
    {
        return (size_t) (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    bool skipPast (std::string_view terminator) noexcept
    {
        const auto at = std::string_view (p, (size_t) (end - p)).find (terminator);
        if (at == std::string_view::npos)
            return false;
        p += at + terminator.size();
        return true;
    }

    // What the parser skips between tokens.
    bool skipSpaceCommentsAndInstructions() noexcept
    {
        for (;;)
        {
            while (p != end && isSpace (*p))
                ++p;
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool skipName() noexcept
    {
        const auto* start = p;
        while (p != end && isNameChar (*p))
            ++p;
        return p != start;
    }

    // Skips a name and counts it among the distinct ones; false when there is none or one too many.
    bool readName()
    {
        const auto* start = p;
        if (! skipName())
            return false;
        names.insert (std::string_view (start, (size_t) (p - start)));
        return (int) names.size() <= limits.distinctNames;
    }

    // A reference as the parser reads it. Character references give one character. Any other name
    // runs to the next ';' and is kept as its own text, which in text between elements the parser
    // reads as elements when it starts with '<': such a reference is refused there.
    bool skipReference (bool inText) noexcept
    {
        ++p; // '&'
        for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto matches = (size_t) (end - p) >= name.size()
                                 && std::equal (name.begin(), name.end(), p, [] (char lower, char c)
                                                { return lower == ((c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c); });
            if (matches)
            {
                p += name.size();
                return true;
            }
        }

        if (! startsWith ("#"))
        {
            const auto* name = p;
            return skipPast (";") && ! (inText && *name == '<' && p - name > 2);
        }
        ++p;
        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        int digits = 0;
        while (p != end && (hex ? std::isxdigit ((unsigned char) *p) : std::isdigit ((unsigned char) *p)))
            ++p, ++digits;
        if (digits == 0 || digits > (hex ? 8 : 12) || ! startsWith (";"))
            return false;
        ++p;
        return true;
    }

    // After the '<': the name, then attributes up to "/>" or ">".
    Tag readStartTag()
    {
        if (! readName())
            return Tag::refused;

        for (int attributes = 0;; ++attributes)
        {
            if (! skipSpaceCommentsAndInstructions())
                return Tag::refused;
            if (startsWith ("/>"))
            {
                p += 2;
                return Tag::empty;
            }
            if (startsWith (">"))
            {
                ++p;
                return Tag::open;
            }
            if (attributes == limits.attributesPerElement || ! readName() || ! skipSpaceCommentsAndInstructions()
                || ! startsWith ("="))
                return Tag::refused;
            ++p;
            if (! skipSpaceCommentsAndInstructions() || ! (startsWith ("\"") || startsWith ("'")))
                return Tag::refused;

            const char quote = *p++;
            while (p != end && *p != quote)
                if (*p != '&')
                    ++p;
                else if (! skipReference (false))
                    return Tag::refused;
            if (p == end)
                return Tag::refused;
            ++p;
        }
    }

    // Text between elements, up to the next '<'.
    bool skipText() noexcept
    {
        while (p != end && *p != '<')
            if (*p != '&')
                ++p;
            else if (! skipReference (true))
                return false;
        return true;
    }

    const char* p;
    const char* const end;
    const Limits limits;
    std::unordered_set<std::string_view> names; // views into the text
};

// A bank nests three levels deep ("Quenlabs", "programs", "program"); a current-program block one.
// Both readers accept either, so neither takes anything deeper. The most attributes the writers put
// on one element are a program's (its name, "voiceCount" and the values), and all the names of a
// bank are those, the root's ("currentProgram" and the effect values) and its three tags; blocks
// of older versions hold fewer. Up to sixteen times as many (a hand-edited file, say) is still
// read, at no cost worth measuring; beyond that a block could not be a bank.
constexpr int attributesOfAProgram = numEngineParameters + 2;
constexpr int namesOfABank = 3 + 1 + (int) std::size (StateFormat::effectParameterIds) + attributesOfAProgram;
constexpr XmlShapeScan::Limits bankShape { 3, 16 * attributesOfAProgram, 16 * namesOfABank };

bool couldBeABank (const char* text, size_t length)
{
    return XmlShapeScan (text, ::strnlen (text, length), bankShape).fits();
}

// The effect settings travel in the bank block as attributes of its root, named by their parameter
// IDs, each holding its value in the parameter's own units. A reader of the older format ignores
// them, and a block without them leaves the effects as they are.
void writeEffectValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (const auto* id : StateFormat::effectParameterIds)
        if (const auto* value = tree.getRawParameterValue (id))
            root.setAttribute (id, (double) value->load());
}

// An effect attribute that is not a plain, finite number inside its parameter's range is ignored.
void readEffectValues (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (const auto* id : StateFormat::effectParameterIds)
    {
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr || ! root.hasAttribute (id))
            continue;

        const auto text = root.getStringAttribute (id).toStdString();
        double read = 0.0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), read);
        if (error != std::errc() || end != text.data() + text.size() || ! (std::abs (read) <= std::numeric_limits<float>::max()))
            continue;

        // Compared as the float it becomes, so a range end written as a decimal ("0.05") still fits.
        const auto value = (float) read;
        const auto& range = parameter->getNormalisableRange();
        if (value < range.start || value > range.end)
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

void writeProgramValues (juce::XmlElement& element, const VornParams& program)
{
    for (int k = 0; k < numEngineParameters; ++k)
        element.setAttribute (valueAttributeName (k), (double) program.values[k]);
}
} // namespace

// The XML of a state block, or nothing. A block shorter than the text length its header declares
// was cut off somewhere and is refused whole, rather than read as far as it happens to parse.
// Text the writer never produces and that JUCE's XML parser cannot take is refused too: text that
// is not valid UTF-8 (the parser can step over its end) and processing instructions after the
// declaration (the parser can loop forever), and so is nesting deeper than a bank's (the parser
// recurses once per level and can exhaust the stack) and far more attributes or names than a bank
// has (the parser's time grows with the square of the names).
std::unique_ptr<juce::XmlElement> StateFormat::readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength > (juce::uint32) (sizeInBytes - 8))
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) declaredLength)
        || hasProcessingInstructionAfterStart (text, declaredLength)
        || ! couldBeABank (text, declaredLength))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

juce::XmlElement StateFormat::writeBank (const VornBank& bank, juce::AudioProcessorValueTreeState& tree)
{
    juce::XmlElement root ("Quenlabs");
    root.setAttribute ("currentProgram", bank.currentProgram);
    writeEffectValues (root, tree);

    auto* programs = new juce::XmlElement ("programs");
    for (const auto& program : bank.programs)
    {
        auto* element = new juce::XmlElement ("program");
        element->setAttribute ("programName", program.name);
        element->setAttribute ("voiceCount", "32");
        writeProgramValues (*element, program);
        programs->addChildElement (element);
    }
    root.addChildElement (programs);
    return root;
}

int StateFormat::readBank (const juce::XmlElement& root, VornBank& bank, juce::AudioProcessorValueTreeState& tree)
{
    // The framework keeps stray text between elements as children of its own; text is no program.
    auto* programs = root.getFirstChildElement();
    while (programs != nullptr && programs->isTextElement())
        programs = programs->getNextElement();

    if (programs != nullptr && programs->getTagName().equalsIgnoreCase ("programs"))
    {
        // Elements beyond the bank's 128 slots are ignored.
        int j = 0;
        for (auto* element : programs->getChildIterator())
        {
            if (element->isTextElement())
                continue;
            if (j >= VornBank::numPrograms)
                break;

            readProgram (*element, bank.programs[j++]);
        }
    }

    readEffectValues (root, tree);

    // A program number outside the bank is treated like a missing one.
    const int stored = root.getIntAttribute ("currentProgram", 0);
    return VornBank::isValidProgram (stored) ? stored : 0;
}

juce::XmlElement StateFormat::writeProgram (const VornParams& program)
{
    juce::XmlElement root ("Quenlabs");
    writeProgramValues (root, program);
    root.setAttribute ("voiceCount", "32");
    root.setAttribute ("programName", program.name);
    return root;
}

void StateFormat::readProgram (const juce::XmlElement& element, VornParams& program)
{
    readProgramValues (element, program);
    program.name = element.getStringAttribute ("programName", "Default");
}
