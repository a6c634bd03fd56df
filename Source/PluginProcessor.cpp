#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

namespace
{
// While voices sound, how often the callback looks whether the engine has fallen silent.
constexpr int samplesBetweenSilenceChecks = 32;

constexpr const char* effectParameterIds[] = {
    "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay", "reverbInputLPF",
    "reverbInputHPF", "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate", "phaserStages",
    "phaserAnalog"
};

// Copy-assigned on purpose: the framework's move assignment drops the storage of a message longer
// than 8 bytes without freeing it, so every system-exclusive event would leak.
void assignEvent (juce::MidiMessage& target, const juce::MidiMessageMetadata& event)
{
    const auto message = event.getMessage();
    target = message;
}

constexpr bool isEngineIndex (int index) noexcept
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (numEngineParameters);
}

// Indexes that are only stored and mirrored: "Undefined", "MidiLearn", "MidiUnlearn".
constexpr bool reachesEngine (int index) noexcept
{
    return index != SynthEngine::undefinedIndex && index != SynthEngine::midiLearnIndex
           && index != SynthEngine::midiUnlearnIndex;
}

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

        if (k == 3 && ! hasVoiceCount)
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
// nest. The parser recurses once per level, so a deeply nested block exhausts the stack. Only plain
// XML is measured: elements with quoted attributes, text, comments, CDATA and references. Anything
// else (a document type, which may define entities the parser expands into elements, a reference
// the parser would read as elements, a tag it would read differently) makes the scan fail, and the
// block is refused like any other damaged one.
class XmlNestingScan
{
public:
    XmlNestingScan (const char* text, size_t length) : p (text), end (text + length) {}

    // True when the text is plain XML with no element deeper than `deepest` levels (the root is level 1).
    // Whatever follows the root element is never parsed, so it is not looked at.
    bool fitsWithin (int deepest)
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
                if (depth == deepest)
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
    Tag readStartTag() noexcept
    {
        if (! skipName())
            return Tag::refused;

        for (;;)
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
            if (! skipName() || ! skipSpaceCommentsAndInstructions() || ! startsWith ("="))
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
};

// A bank nests three levels deep ("Quenlabs", "programs", "program"); a current-program block one.
// Both readers accept either, so neither takes anything deeper.
bool nestsNoDeeperThanABank (const char* text, size_t length)
{
    return XmlNestingScan (text, ::strnlen (text, length)).fitsWithin (3);
}

// The XML of a state block, or nothing. A block shorter than the text length its header declares
// was cut off somewhere and is refused whole, rather than read as far as it happens to parse.
// Text the writer never produces and that JUCE's XML parser cannot take is refused too: text that
// is not valid UTF-8 (the parser can step over its end) and processing instructions after the
// declaration (the parser can loop forever), and so is nesting deeper than a bank's (the parser
// recurses once per level and can exhaust the stack).
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength > (juce::uint32) (sizeInBytes - 8))
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) declaredLength)
        || hasProcessingInstructionAfterStart (text, declaredLength)
        || ! nestsNoDeeperThanABank (text, declaredLength))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

// The effect settings travel in the bank block as attributes of its root, named by their parameter
// IDs, each holding its value in the parameter's own units. A reader of the older format ignores
// them, and a block without them leaves the effects as they are.
void writeEffectValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (const auto* id : effectParameterIds)
        if (const auto* value = tree.getRawParameterValue (id))
            root.setAttribute (id, (double) value->load());
}

// An effect attribute that is not a plain, finite number inside its parameter's range is ignored.
void readEffectValues (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree)
{
    for (const auto* id : effectParameterIds)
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

// Holds the bank lock for a scope, when it can be had as the caller allows.
class VornAudioProcessor::BankScope
{
public:
    enum class Wait
    {
        always,
        unlessAudioThread,
        never // the tree's callback: it runs inside JUCE's listener locks, which the audio thread
              // takes inside the bank lock, so waiting there could wait forever
    };

    explicit BankScope (VornAudioProcessor& p, Wait wait = Wait::unlessAudioThread) noexcept
        : processor (p),
          entered (p.enterBank (wait == Wait::always || (wait == Wait::unlessAudioThread && ! p.onAudioThread())))
    {
    }

    ~BankScope()
    {
        if (entered)
            processor.exitBank();
    }

    VornAudioProcessor& processor;
    const bool entered;

    JUCE_DECLARE_NON_COPYABLE (BankScope)
};

//==============================================================================
VornAudioProcessor::VornAudioProcessor()
    // Both buses enabled by default: with JUCE 7 a disabled main output leaves the stand-alone
    // app without an audio device and VST3 hosts without outputs, and LV2 hosts may leave the
    // then optional ports unconnected, which JUCE's LV2 wrapper reads anyway.
    // No input bus in a VST3: JUCE 7.0.5's VST3 wrapper copies the channel map of every declared
    // input bus, enabled or not, in every block, which allocates on the audio thread. The input is
    // never heard anyway.
    : AudioProcessor ((juce::PluginHostType::getPluginLoadedAs() == wrapperType_VST3
                           ? BusesProperties()
                           : BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true))
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    isHostAutomatedChange = true;
    midiControlledParamSet = false;
    lastMovedController = 0;
    lastUsedParameter = 0;

    for (int index = 0; index < numEngineParameters; ++index)
    {
        auto* parameter = apvts.getParameter (getEngineParameterId (index));
        engineParameters[(size_t) index] = parameter;
        engineParameterIdTexts[(size_t) index] = parameter != nullptr ? parameter->paramID : juce::String (getEngineParameterId (index));
    }

    setEngineSampleRate (44100.0f);

    juce::PropertiesFile::Options options;
    options.applicationName = "Tamo Synth 2";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 2500;
    options.processLock = &configLock;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    config = std::make_unique<juce::PropertiesFile> (getDocumentFolder().getChildFile ("Skin.xml"), options);

    for (int index = 0; index < numEngineParameters; ++index)
        setEngineParameterValue (index, bank.currentProgramPtr->values[index], true);

    const VornParams defaults;
    for (int index = 0; index < numEngineParameters; ++index)
        if (auto* parameter = apvts.getParameter (getEngineParameterId (index)))
            parameter->setValueNotifyingHost (defaults.values[index]);

    for (int index = 0; index < numEngineParameters; ++index)
        apvts.addParameterListener (getEngineParameterId (index), this);

    std::atomic<float>** const effectValues[] = {
        &reverbDryWetValue, &reverbDecayValue, &reverbWidthValue, &reverbDampValue,
        &reverbPredelayValue, &reverbInputLPFValue, &reverbInputHPFValue, &phaserMixValue,
        &phaserDepthValue, &phaserFeedbackValue, &phaserRateValue, &phaserStagesValue,
        &phaserAnalogValue
    };
    for (size_t i = 0; i < std::size (effectParameterIds); ++i)
        *effectValues[i] = apvts.getRawParameterValue (effectParameterIds[i]);

    apvts.state = juce::ValueTree ("Tamo Synth 2");

    loadControllerMap();
    learntMapWriter.startTimer (100);
    letMessageThreadIn();
}

VornAudioProcessor::~VornAudioProcessor()
{
    keepMessageThreadOut();

    // A learn of the last moments still reaches its file.
    learntMapWriter.stopTimer();
    writeLearntMap();

    if (config != nullptr)
        config->saveIfNeeded();

    config.reset();
}

//==============================================================================
const juce::String VornAudioProcessor::getName() const { return "Tamo Synth 2"; }

void VornAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    nextMidi = std::make_unique<juce::MidiMessage> (0xf0, 0.0);
    midiMsg = std::make_unique<juce::MidiMessage> (0xf0, 0.0);

    setEngineSampleRate ((float) sampleRate);

    // The smoothed targets follow the current program, which the tree and the editor show.
    for (const int index : { 2, 44, 45 })
        synth.applyParameter (index, bank.currentProgramPtr->values[index]);

    reverb.prepare (sampleRate);
    phaser.prepare ((float) sampleRate, samplesPerBlock);
}

void VornAudioProcessor::releaseResources() {}

void VornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
   #if defined(__x86_64__) || defined(__i386__)
    // Flush-to-zero stays on for the audio thread; denormals-are-zero is left as it was.
    _mm_setcsr (_mm_getcsr() | 0x8000);
   #endif

    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    const int n = buffer.getNumSamples();

    // The only lock on this path; no engine work happens under it. An empty block has no sample to
    // put the on-screen keyboard's events on, and the merge would drop them from its queue for good
    // (a lost release leaves its note hanging), so they wait for the next block.
    if (n > 0)
        keyboardState.processNextMidiBuffer (midiMessages, 0, n, true);

    auto cursor = midiMessages.cbegin();
    const auto end = midiMessages.cend();
    hasMidiMessage = cursor != end;
    if (hasMidiMessage)
    {
        const auto event = *cursor;
        assignEvent (*nextMidi, event);
        midiEventPos = event.samplePosition;
        ++cursor;
    }

    const int numChannels = buffer.getNumChannels();
    float* const left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (synth.motherboard.modLfo.synced)
    {
        // Without a play head or a position the LFO runs on at the default tempo. A stopped
        // transport's position stands still: following it would pull the LFO back every block.
        std::optional<float> bpm;
        std::optional<double> ppq;
        if (auto* playHead = getPlayHead())
        {
            if (const auto position = playHead->getPosition(); position.hasValue())
            {
                if (const auto b = position->getBpm())
                    bpm = (float) *b;
                if (const auto q = position->getPpqPosition(); q.hasValue() && position->getIsPlaying())
                    ppq = *q;
            }
        }
        synth.motherboard.modLfo.syncToHost (bpm, ppq);
    }

    applyDeferredBankWork();

    for (int i = 0; i < n;)
    {
        while (hasMidiMessage && midiEventPos <= i)
        {
            // The due event moves to midiMsg by swapping the two messages, which copies nothing.
            std::swap (midiMsg, nextMidi);
            hasMidiMessage = cursor != end;
            if (hasMidiMessage)
            {
                const auto event = *cursor;
                assignEvent (*nextMidi, event);
                midiEventPos = event.samplePosition;
                ++cursor;
            }
            dispatchMidiEvent (*midiMsg);
        }

        // Up to the next event nothing from outside changes: while no voice can sound, the whole
        // stretch is rendered at once; otherwise sample by sample, looking for silence again
        // every few samples.
        const int stretchEnd = hasMidiMessage ? std::min (n, midiEventPos) : n;

        if (right != nullptr && synth.isSilent())
        {
            synth.renderSilence (left + i, right + i, stretchEnd - i);
            i = stretchEnd;
            continue;
        }

        const int stop = std::min (stretchEnd, i + samplesBetweenSilenceChecks);
        synth.render (left != nullptr ? left + i : nullptr, right != nullptr ? right + i : nullptr, stop - i);
        i = stop;
    }
    releaseBankAfterBlock();

    phaser.processBlock (buffer, TamoPhaser::RawParameters { phaserMixValue->load(), phaserDepthValue->load(),
                                                             phaserFeedbackValue->load(), phaserRateValue->load(),
                                                             phaserStagesValue->load(), phaserAnalogValue->load() });
    reverb.processBlock (buffer, NRevB::RawParameters { reverbDryWetValue->load(), reverbDecayValue->load(),
                                                        reverbWidthValue->load(), reverbDampValue->load(),
                                                        reverbPredelayValue->load(), reverbInputLPFValue->load(),
                                                        reverbInputHPFValue->load() });
}

void VornAudioProcessor::dispatchMidiEvent (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    // Only the upper four bits of the status choose the action: every channel acts alike.
    const int kind = data[0] & 0xf0;
    if (kind < 0x80 || kind == 0xf0)
        return; // system messages, and data bytes without a status

    // A channel message that is cut short, or whose data bytes are not 7-bit, is not a message at all;
    // its bytes would index past the 128 notes and the controller table.
    const int length = (kind == 0xc0 || kind == 0xd0) ? 2 : 3;
    if (size < length)
        return;
    const int data1 = data[1];
    const int data2 = length > 2 ? data[2] : 0;
    if (((data1 | data2) & 0x80) != 0)
        return;

    auto& board = synth.motherboard;

    if (kind == 0x90 && data2 > 0)
        board.startNote (data1, (float) data2 / 127.0f);
    else if (kind == 0x80 || kind == 0x90)
        board.setNoteOff (data1);
    else if (kind == 0xe0)
        synth.pitchBendSmoother.target = (float) (data2 * 128 + data1 - 8192) / 8192.0f;
    else if (kind == 0xc0)
        applyBankEvent ({ (juce::uint8) kind, (juce::uint8) data1, 0 });
    else if (kind == 0xb0)
    {
        if (data1 == 1)
            synth.modWheelSmoother.target = (float) data2 / 127.0f;
        else if (data1 == 64 && data2 >= 64)
            board.sustainOn();
        else if (data1 == 64)
            board.sustainOff();
        else if (data1 == 123)
            board.allNotesOff();
        else if (data1 == 120)
            board.allSoundOff();

        applyBankEvent ({ (juce::uint8) kind, (juce::uint8) data1, (juce::uint8) data2 });
    }
}

bool VornAudioProcessor::onAudioThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == audioThread.load (std::memory_order_relaxed);
}

bool VornAudioProcessor::enterBank (bool wait) noexcept
{
    if (wait)
        bankLock.enter();
    else if (! bankLock.tryEnter())
        return false;
    ++bankDepth;
    return true;
}

void VornAudioProcessor::exitBank() noexcept
{
    const bool outermost = --bankDepth == 0;
    bankLock.exit();

    // Tree changes that found the bank taken are applied by its last holder, checked after the
    // release so that none deferred at the very end is left waiting. The fence pairs with the one
    // in deferTreeValue: either this holder sees the deferred value or the deferrer finds the
    // bank free.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    while (outermost && anyDeferredValue.load (std::memory_order_acquire) && bankLock.tryEnter())
    {
        ++bankDepth;
        applyDeferredTreeValues();
        --bankDepth;
        bankLock.exit();
    }
}

void VornAudioProcessor::applyDeferredTreeValues() noexcept
{
    if (anyDeferredValue.exchange (false, std::memory_order_acquire))
        for (int index = 0; index < numEngineParameters; ++index)
            if (deferredValueSet[(size_t) index].exchange (false, std::memory_order_acquire))
                parameterChanged (engineParameterIdTexts[(size_t) index], deferredValues[(size_t) index].load (std::memory_order_relaxed));
}

void VornAudioProcessor::applyBankEvent (BankEvent event)
{
    // Once one event had to wait, every later one waits behind it, so their order holds.
    if (! holdingBank && numDeferredEvents == 0 && enterBank (false))
        holdingBank = true;

    if (holdingBank)
        runBankEvent (event);
    else if (numDeferredEvents < (int) deferredEvents.size())
        deferredEvents[(size_t) numDeferredEvents++] = event;
}

void VornAudioProcessor::runBankEvent (BankEvent event)
{
    if (event.kind == 0xc0)
        setCurrentProgram (event.data1);
    else
        handleControlChange (event.data1, event.data2);
}

void VornAudioProcessor::applyDeferredBankWork()
{
    const bool hostWaiting = deferredProgram.load (std::memory_order_relaxed) >= 0
                             || anyDeferredValue.load (std::memory_order_relaxed);
    if ((numDeferredEvents == 0 && ! hostWaiting) || ! enterBank (false))
        return;
    holdingBank = true;

    // All of it before the block's first sample, the host's requests first.
    if (const int program = deferredProgram.exchange (-1, std::memory_order_acquire); program >= 0)
        setCurrentProgram (program);
    applyDeferredTreeValues();

    for (int k = 0; k < numDeferredEvents; ++k)
        runBankEvent (deferredEvents[(size_t) k]);
    numDeferredEvents = 0;
}

void VornAudioProcessor::releaseBankAfterBlock() noexcept
{
    if (holdingBank)
    {
        holdingBank = false;
        exitBank();
    }
}

void VornAudioProcessor::deferTreeValue (int index, float value) noexcept
{
    deferredValues[(size_t) index].store (value, std::memory_order_relaxed);
    deferredValueSet[(size_t) index].store (true, std::memory_order_release);
    anyDeferredValue.store (true, std::memory_order_release);

    // The holder may have let go and looked for deferred values between this thread's try and the
    // stores above. Without audio running no block would apply the value, and a later save would
    // miss it: one more try, whose release applies it.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    if (enterBank (false))
        exitBank();
}

void VornAudioProcessor::writeLearntMap()
{
    int table[MidiMap::numControllers];
    if (learntMaps.take (table))
        bindings.saveFile (midiFolderFile ("Custom.xml"), table);
}

juce::File VornAudioProcessor::midiFolderFile (const char* name) const
{
    return getDocumentFolder().getChildFile ("MIDI").getChildFile (name);
}

void VornAudioProcessor::handleControlChange (int controller, int value)
{
    lastMovedController = controller;

    // A program that arrives armed has no parameter moved yet: learn waits for one.
    if (bank.currentProgramPtr->values[SynthEngine::midiLearnIndex] > 0.5f && lastUsedParameter != noLearnTarget)
    {
        // Learn: the parameter touched last gives up its former controllers and takes this one.
        // The message that completes a learn sets no parameter; the file is written on the message
        // thread.
        midiControlledParamSet = true;
        const int target = lastUsedParameter;
        for (auto& bound : bindings.controllers)
            if (bound == target)
                bound = MidiMap::unbound;
        bindings.controllers[controller] = target;
        learntMaps.publish (bindings.controllers);
        setEngineParameterValue (SynthEngine::midiLearnIndex, 0.0f, true);
        lastMovedController = 0;
        lastUsedParameter = 0;
        midiControlledParamSet = false;
        return;
    }

    if (const int index = bindings.controllers[controller]; index > 0)
    {
        // The flag keeps the mapped parameter from becoming the next learn target.
        midiControlledParamSet = true;
        setEngineParameterValue (index, (float) value / 127.0f, true);
        setEngineParameterValue (SynthEngine::midiLearnIndex, 0.0f, true);
        lastMovedController = 0;
        lastUsedParameter = 0;
        midiControlledParamSet = false;
    }
}

void VornAudioProcessor::loadControllerMap()
{
    // Each file is looked for in a freshly asked documents folder.
    auto defaultFile = midiFolderFile ("Default.xml");
    if (! defaultFile.exists())
        bindings.saveFile (defaultFile);

    // Only the root's tag and its "name" matter; the framework matches the tag as it does for
    // getDocumentElementIfTagMatches.
    const auto config = MidiMap::readRootElement (midiFolderFile ("Config.xml"));
    if (config == nullptr || ! config->hasTagName ("File"))
        return;

    const auto mapFile = getDocumentFolder().getChildFile ("MIDI").getChildFile (config->getStringAttribute ("name"));
    if (! bindings.loadFile (mapFile))
        bindings.loadFile (midiFolderFile ("Default.xml"));
}

void VornAudioProcessor::setEngineSampleRate (float rate)
{
    // Smoother rate factors (rate / 44000), then every rate-dependent engine field.
    synth.setSampleRate (rate);
}

double VornAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool VornAudioProcessor::acceptsMidi() const { return true; }
bool VornAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VornAudioProcessor::createEditor() { return new VornAudioProcessorEditor (*this); }
bool VornAudioProcessor::hasEditor() const { return true; }

const juce::String VornAudioProcessor::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
const juce::String VornAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool VornAudioProcessor::isInputChannelStereoPair (int) const { return true; }
bool VornAudioProcessor::isOutputChannelStereoPair (int) const { return true; }

//==============================================================================
void VornAudioProcessor::setEngineParameterValue (int index, float value, bool notifyToHost)
{
    // Every caller passes an engine index; anything else has no slot in the program.
    if (! isEngineIndex (index))
        return;

    const BankScope scope (*this);
    if (! scope.entered)
    {
        deferTreeValue (index, value);
        return;
    }

    if (! midiControlledParamSet || index == 1 || index == 70)
        lastUsedParameter = index;

    bank.currentProgramPtr->values[index] = value;

    // With host notification the tree calls parameterChanged back from inside this call whenever
    // the rounded value differs from the one it last reported.
    if (auto* parameter = engineParameters[(size_t) index])
    {
        if (notifyToHost)
            parameter->setValueNotifyingHost (value);
        else
            parameter->setValue (value);
    }

    if (reachesEngine (index))
        applyToEngine (index, value);

    if (isHostAutomatedChange)
        broadcastChange();
}

void VornAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The IDs are unique, so the index found by the text's address is also the first exact match.
    int match = -1;
    for (int index = 0; index < numEngineParameters && match < 0; ++index)
        if (parameterID.getCharPointer() == engineParameterIdTexts[(size_t) index].getCharPointer())
            match = index;

    for (int index = 0; index < numEngineParameters && match < 0; ++index)
        if (parameterID == engineParameterIdTexts[(size_t) index])
            match = index;

    if (match < 0)
        return;

    const BankScope scope (*this, BankScope::Wait::never);
    if (! scope.entered)
    {
        deferTreeValue (match, newValue);
        return;
    }

    isHostAutomatedChange = false;
    setEngineParameterValue (match, newValue, false);
    isHostAutomatedChange = true;
}

void VornAudioProcessor::applyToEngine (int index, float value)
{
    if (entryPointObserver != nullptr)
        entryPointObserver->engineWritten (index, value);

    synth.applyParameter (index, value);
}

void VornAudioProcessor::broadcastChange()
{
    if (entryPointObserver != nullptr)
        entryPointObserver->changeMessageSent();

    sendChangeMessage();
}

//==============================================================================
int VornAudioProcessor::getNumPrograms() { return VornBank::numPrograms; }
int VornAudioProcessor::getCurrentProgram() { return selectedProgram.load (std::memory_order_relaxed); }

void VornAudioProcessor::setCurrentProgram (int index)
{
    const BankScope scope (*this);
    if (! scope.entered)
    {
        if (VornBank::isValidProgram (index))
            deferredProgram.store (index, std::memory_order_release);
        return;
    }

    if (! bank.select (index))
        return;
    selectedProgram.store (index, std::memory_order_relaxed);

    isHostAutomatedChange = false;
    for (int k = 0; k < numEngineParameters; ++k)
        setEngineParameterValue (k, bank.currentProgramPtr->values[k], true);
    isHostAutomatedChange = true;
    lastUsedParameter = noLearnTarget; // applying a program moves no parameter

    broadcastChange();
    hostDisplayUpdate.request();
}

const juce::String VornAudioProcessor::getProgramName (int index)
{
    const BankScope scope (*this, BankScope::Wait::always);
    return VornBank::isValidProgram (index) ? bank.programs[index].name : juce::String();
}

void VornAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    const BankScope scope (*this, BankScope::Wait::always);
    if (VornBank::isValidProgram (index))
        bank.programs[index].name = newName;
}

void VornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const BankScope scope (*this, BankScope::Wait::always); // the bank of one moment
    juce::XmlElement root ("Quenlabs");
    root.setAttribute ("currentProgram", bank.currentProgram);
    writeEffectValues (root, apvts);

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

    copyXmlToBinary (root, destData);
}

void VornAudioProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    const BankScope scope (*this, BankScope::Wait::always);
    juce::XmlElement root ("Quenlabs");
    writeProgramValues (root, *bank.currentProgramPtr);
    root.setAttribute ("voiceCount", "32");
    root.setAttribute ("programName", bank.currentProgramPtr->name);

    copyXmlToBinary (root, destData);
}

void VornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const BankScope scope (*this, BankScope::Wait::always);

    // The framework keeps stray text between elements as children of its own; text is no program.
    auto* programs = xml->getFirstChildElement();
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

            auto& program = bank.programs[j++];
            readProgramValues (*element, program);
            program.name = element->getStringAttribute ("programName", "Default");
        }
    }

    readEffectValues (*xml, apvts);

    // A program number outside the bank is treated like a missing one.
    const int stored = xml->getIntAttribute ("currentProgram", 0);
    setCurrentProgram (VornBank::isValidProgram (stored) ? stored : 0);
    broadcastChange();
}

void VornAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const BankScope scope (*this, BankScope::Wait::always);

    auto& program = *bank.currentProgramPtr;
    readProgramValues (*xml, program);
    program.name = xml->getStringAttribute ("programName", "Default");

    setCurrentProgram (bank.currentProgram);
    broadcastChange();
}

//==============================================================================
VornAudioProcessor::UndoHistoryLimit::UndoHistoryLimit (juce::ValueTree& t, juce::UndoManager& m) : tree (t), manager (m)
{
    tree.addListener (this);
}

VornAudioProcessor::UndoHistoryLimit::~UndoHistoryLimit() { tree.removeListener (this); }

// Called from inside the manager's perform(), before it files the change: a transaction begun here
// is the one the change goes into.
void VornAudioProcessor::UndoHistoryLimit::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    manager.beginNewTransaction();
}

//==============================================================================
juce::File VornAudioProcessor::getDocumentFolder() const
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                      .getChildFile ("Quenlabs")
                      .getChildFile ("Vorn");

    // exists() follows links, so a link to a missing target counts as missing.
    if (! folder.exists())
    {
        folder.createDirectory();
        for (const auto* sub : { "Themes", "Banks", "MIDI", "Presets" })
            folder.getChildFile (sub).createDirectory();
    }

    if (folder.isSymbolicLink())
        folder = folder.getLinkedTarget();

    return folder;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornAudioProcessor();
}
