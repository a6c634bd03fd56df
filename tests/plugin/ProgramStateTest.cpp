/*
 * Tests for how the processor saves and restores its 128-program bank and its current program
 * through the host state entry points, and how selecting and renaming programs behave. Blocks are
 * made by the framework's getters, or built from XML with copyXmlToBinary or from raw text with
 * the shared framing helper, and fed back through loadBank or loadProgram. fillBank gives every
 * program distinct seeded values and names, so a value landing in the wrong program shows up.
 * ObservedProcessor tests read the fixture's log of engine writes and change messages, and compare
 * program data with what the parameter tree holds.
 */
#include "ProcessorFixture.h"
#include "StateBlocks.h"

#include <map>
#include <random>

namespace
{
using tamo::test::ObservedProcessor;

// Half the engine parameters' step: the most a value changes on its way through the tree.
constexpr float halfStep = 0.00005f;

// Whole-bank block as a host saving a session would get it: every program plus the effect
// settings.
juce::MemoryBlock bankState (VornAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Block for the current program only; the tests check that it carries no effect values.
juce::MemoryBlock programState (VornAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getCurrentProgramStateInformation (block);
    return block;
}

// copyXmlToBinary puts the framework's header in front of the XML text, so the readers accept the
// block as if the processor had written it.
juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The framework's own writer cannot write text between elements on one line.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    // The raw text goes into the block unchanged, so tests can put text, comments, entities and
    // odd nesting exactly where they want them.
    return tamo::test::frameStateText (xmlText.toStdString());
}

void loadBank (VornAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

void loadProgram (VornAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setCurrentProgramStateInformation (block.getData(), (int) block.getSize());
}

// Names in document order, so comparing these vectors checks the attribute order as well as which
// attributes are present.
std::vector<juce::String> attributeNames (const juce::XmlElement& e)
{
    std::vector<juce::String> names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.push_back (e.getAttributeName (i));
    return names;
}

// Builds Val_0 to Val_(numEngineParameters-1) in index order, the value attribute names a program
// element must carry.
std::vector<juce::String> valueNames()
{
    std::vector<juce::String> names;
    for (int k = 0; k < numEngineParameters; ++k)
        names.push_back ("Val_" + juce::String (k));
    return names;
}

// Fills every program with its own values and name so a mix-up between programs shows.
void fillBank (VornAudioProcessor& processor, bool onTheTreeGrid)
{
    // A fixed seed makes every run fill the same values, so a failure can be repeated.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Cutoff's parameter is used only as a rounding grid: convertFrom0to1 puts a unit value on
    // that parameter's step, so a value that later passes through the tree comes back unchanged.
    auto* grid = processor.apvts.getParameter ("Cutoff");
    for (int j = 0; j < 128; ++j)
    {
        auto& program = processor.bank.programs[j];
        for (auto& v : program.values)
            v = onTheTreeGrid ? grid->convertFrom0to1 (unit (random)) : unit (random);
        program.name = "Program " + juce::String (j);
    }
}

// Program 5 differs from program 0 only at Cutoff, so the test can count which writes and messages
// are caused by a changed value.
TEST (Programs, SelectingAppliesEveryValueThroughTheEntryPoint)
{
    ObservedProcessor op;
    auto& processor = op.processor;
    processor.bank.programs[5].values[EngineParam::Cutoff] = 0.25f;   // the only value that differs from program 0
    processor.bank.programs[5].values[EngineParam::MidiLearn] = 1.0f; // stored with learn armed... and MidiLearn comes first
    processor.bank.programs[5].values[EngineParam::MidiLearn] = 0.0f;

    // Stands in for a host: it counts audioProcessorChanged calls and keeps the last
    // programChanged flag, which is the notice a host needs to refresh its program display.
    struct HostDisplay : juce::AudioProcessorListener
    {
        int calls = 0;
        bool programChanged = false;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            ++calls;
            programChanged = d.programChanged;
        }
    } hostDisplay;
    processor.addListener (&hostDisplay);

    // Goes through the public entry point a host calls, not through the bank directly.
    processor.setCurrentProgram (5);

    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (processor.bank.currentProgramPtr, &processor.bank.programs[5]);
    EXPECT_EQ (op.treeValue (EngineParam::Cutoff), 0.25f);

    // 77 indexes reach the engine; the changed one is applied twice. Until that value the flag is
    // off; the nested call turns it on, so it and every later index send a message, plus the
    // closing one.
    EXPECT_EQ (op.log.writes.size(), 78u);
    // Cutoff is Val_44, as the reader tests show, so indexes 44 to 79 each send a message: 80 - 44
    // = 36, plus the closing message, makes 37.
    EXPECT_EQ (op.log.changeMessages, (80 - 44) + 1);
    EXPECT_TRUE (processor.isHostAutomatedChange);
    EXPECT_EQ (hostDisplay.calls, 1);
    EXPECT_TRUE (hostDisplay.programChanged);
    processor.removeListener (&hostDisplay);

    // Selecting it again changes nothing in the tree: one message only.
    op.log.clear();
    // Every value already matches the tree, so there is no nested call: 77 plain writes and only
    // the closing message.
    processor.setCurrentProgram (5);
    EXPECT_EQ (op.log.writes.size(), 77u);
    EXPECT_EQ (op.log.changeMessages, 1);
}

// The armed flag stored in program 9 reaches the tree's MidiLearn parameter, and the stored
// program keeps it at 1 rather than having it cleared on the way in.
TEST (Programs, ProgramStoredWithLearnArmedReArmsIt)
{
    VornAudioProcessor processor;
    processor.bank.programs[9].values[EngineParam::MidiLearn] = 1.0f;
    processor.setCurrentProgram (9);
    EXPECT_EQ (processor.apvts.getParameter ("MidiLearn")->getValue(), 1.0f);
    EXPECT_EQ (processor.bank.currentProgramPtr->values[EngineParam::MidiLearn], 1.0f);
}

TEST (Programs, NumbersOutsideTheBankAreIgnored)
{
    // INT_MIN is included so a bounds check that negates or offsets the index cannot slip past;
    // each index gets a fresh fixture.
    for (const int index : { -1, 128, 1000, std::numeric_limits<int>::min() })
    {
        ObservedProcessor op;
        auto& processor = op.processor;
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_TRUE (op.log.writes.empty());
        EXPECT_EQ (op.log.changeMessages, 0);

        processor.changeProgramName (index, "x");
        // Out-of-range indexes read as an empty name, and the rename must not reach any real
        // program, which the loop below checks for all 128.
        EXPECT_EQ (processor.getProgramName (index), "");
        for (int j = 0; j < 128; ++j)
            EXPECT_EQ (processor.getProgramName (j), "Default");
    }
}

TEST (Programs, RenamingTouchesOnlyThatName)
{
    ObservedProcessor op;
    // A rename only changes bank data: no tree writes and no change messages.
    op.processor.changeProgramName (7, "Warm Pad");
    EXPECT_EQ (op.processor.getProgramName (7), "Warm Pad");
    EXPECT_EQ (op.processor.getProgramName (6), "Default");
    EXPECT_EQ (op.processor.getProgramName (8), "Default");
    EXPECT_TRUE (op.log.writes.empty());
    EXPECT_EQ (op.log.changeMessages, 0);
}

//==============================================================================
TEST (BankState, RoundTripRestoresNamesValuesAndCurrentProgram)
{
    VornAudioProcessor source;
    // Off-grid values are fine for programs that are never applied; their exact floats must come
    // back from the block unchanged.
    fillBank (source, false);
    // Markup characters, quotes and a non-ASCII letter check that the writer escapes the name and
    // the reader restores it exactly.
    source.bank.programs[77].name = "<Brass & \"Strings\">\u00e9";
    // The selected program passes through the tree, which rounds to its step; keep it on that
    // grid so every value comes back unchanged.
    auto* grid = source.apvts.getParameter ("Cutoff");
    for (auto& v : source.bank.programs[77].values)
        v = grid->convertFrom0to1 (v);
    // Selecting 77 only after its values are on the grid keeps the tree from rounding them before
    // the block is written.
    source.setCurrentProgram (77);

    const auto block = bankState (source);

    ObservedProcessor op;
    loadBank (op.processor, block);

    EXPECT_EQ (op.processor.getCurrentProgram(), 77);
    for (int j = 0; j < 128; ++j)
    {
        EXPECT_EQ (op.processor.getProgramName (j), source.getProgramName (j));
        for (int k = 0; k < numEngineParameters; ++k)
            ASSERT_EQ (op.processor.bank.programs[j].values[k], source.bank.programs[j].values[k]) << "program " << j << " Val_" << k;
    }
    // The restored current program must also reach the tree, not just the bank.
    for (int k = 0; k < numEngineParameters; ++k)
        EXPECT_EQ (op.treeValue (k), source.bank.programs[77].values[k]);
    // At least two messages, since other writes may add more.
    EXPECT_GE (op.log.changeMessages, 2); // the program's closing message and the reader's
}

TEST (BankState, DocumentLayout)
{
    VornAudioProcessor processor;
    // Paired with the "32" check below: the saved voiceCount attribute does not follow the stored
    // VoiceCount value.
    processor.bank.programs[0].values[EngineParam::VoiceCount] = 1.0f; // whatever the voice count, "voiceCount" says 32
    processor.setCurrentProgram (4);
    const auto block = bankState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Quenlabs");
    // The root holds currentProgram followed by the 13 effect settings in this fixed order, and no
    // engine values.
    EXPECT_EQ (attributeNames (*xml), (std::vector<juce::String> { "currentProgram", "reverbDryWet", "reverbDecay", "reverbWidth",
                                                                    "reverbDamp", "reverbPredelay", "reverbInputLPF", "reverbInputHPF",
                                                                    "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate",
                                                                    "phaserStages", "phaserAnalog" }));
    EXPECT_EQ (xml->getStringAttribute ("currentProgram"), "4");
    ASSERT_EQ (xml->getNumChildElements(), 1);

    const auto* programs = xml->getFirstChildElement();
    EXPECT_EQ (programs->getTagName(), "programs");
    EXPECT_EQ (programs->getNumAttributes(), 0);
    ASSERT_EQ (programs->getNumChildElements(), 128);

    auto expected = valueNames();
    // A program element holds programName and voiceCount first, then Val_0 upward.
    expected.insert (expected.begin(), { "programName", "voiceCount" });
    for (auto* program : programs->getChildIterator())
    {
        EXPECT_EQ (program->getTagName(), "program");
        EXPECT_EQ (attributeNames (*program), expected);
        EXPECT_EQ (program->getStringAttribute ("voiceCount"), "32");
        EXPECT_EQ (program->getNumChildElements(), 0);
    }
}

//==============================================================================
// The 13 effect values, in the parameters' own units.
float effectValue (VornAudioProcessor& processor, const char* id)
{
    // getRawParameterValue holds the value in the parameter's own units, for example milliseconds
    // for reverbPredelay, not the normalized 0..1 form.
    return processor.apvts.getRawParameterValue (id)->load();
}

void setEffectValue (VornAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // setValueNotifyingHost takes a normalized value, so the unit value is converted first; the
    // parameter then snaps it to its step.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Effect settings away from their defaults, each on its parameter's step, the range ends included.
const std::pair<const char*, float> storedEffects[] = {
    { "reverbDryWet", 0.5f },    { "reverbDecay", 1.0f },   { "reverbWidth", 0.0f },      { "reverbDamp", 0.12f },
    { "reverbPredelay", 42.5f }, { "reverbInputLPF", 5000.0f }, { "reverbInputHPF", 150.0f }, { "phaserMix", 0.3f },
    { "phaserDepth", 0.2f },     { "phaserFeedback", 0.95f }, { "phaserRate", 0.05f },     { "phaserStages", 12.0f },
    { "phaserAnalog", 1.0f },
};

// The values the effects hold after storedEffects were set: each as close to its setting as a float
// on the parameter's step can be.
std::map<juce::String, float> setStoredEffects (VornAudioProcessor& processor)
{
    // The held values, not the written ones, are what later comparisons use, since snapping can
    // change the last bits.
    std::map<juce::String, float> held;
    for (const auto& [id, value] : storedEffects)
    {
        setEffectValue (processor, id, value);
        held[id] = effectValue (processor, id);
        // The tolerance scales with size: for reverbInputLPF at 5000 it is 0.005, and for values
        // at or below 1 it is 1e-6.
        EXPECT_NEAR (held[id], value, 1e-6f * std::max (1.0f, value)) << id;
    }
    return held;
}

TEST (EffectState, TravelsInTheBankBlockOnly)
{
    VornAudioProcessor source;
    const auto held = setStoredEffects (source);
    const auto block = bankState (source);

    VornAudioProcessor processor;
    loadProgram (processor, block); // the current-program reader takes no effect values
    for (const auto& [id, value] : storedEffects)
        EXPECT_GT (std::abs (effectValue (processor, id) - value), 0.01f) << id;

    // The bank reader restores every effect exactly as held.
    loadBank (processor, block);
    for (const auto& [id, value] : held)
        EXPECT_EQ (effectValue (processor, id.toRawUTF8()), value) << id;

    processor.setCurrentProgram (9); // effects are no part of a program
    for (const auto& [id, value] : held)
        EXPECT_EQ (effectValue (processor, id.toRawUTF8()), value) << id;

    // A fresh processor's block puts every effect back where a fresh processor has it.
    VornAudioProcessor fresh;
    // Loading a fresh processor's block resets the effects; it does not leave them where they
    // were.
    loadBank (processor, bankState (fresh));
    for (const auto& [id, value] : storedEffects)
        EXPECT_EQ (effectValue (processor, id), effectValue (fresh, id)) << id;
}

TEST (EffectState, BlockWithoutThemLeavesTheEffectsAlone)
{
    VornAudioProcessor processor;
    const auto held = setStoredEffects (processor);

    // The block has no effect attributes and only one program element; currentProgram 3 is still
    // selected and program 0 takes the name Old.
    loadBank (processor, wrap (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quenlabs currentProgram=\"3\"><programs>"
                                             "<program programName=\"Old\" voiceCount=\"32\"/></programs></Quenlabs>")));

    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.getProgramName (0), "Old");
    for (const auto& [id, value] : held)
        EXPECT_EQ (effectValue (processor, id.toRawUTF8()), value) << id;
}

TEST (EffectState, DamagedValueIsIgnored)
{
    // value text of "reverbDryWet" (range 0..1), and what the effect holds afterwards (-1: as before)
    const std::pair<const char*, float> cases[] = {
        { "abc", -1 }, { "", -1 }, { "0.5x", -1 }, { " 0.5", -1 }, { "0x1p-1", -1 }, { "nan", -1 },
        { "inf", -1 }, { "-inf", -1 }, { "1e999", -1 }, { "1e300", -1 }, { "1.01", -1 }, { "-0.01", -1 },
        { "1", 1.0f }, { "0", 0.0f }, { "5e-1", 0.5f },
    };
    // reverbDryWet ranges over 0..1. Text with junk, hex, non-finite or overflowing values, and
    // anything outside the range is dropped whole, not clamped; "5e-1" shows exponent notation is
    // accepted.
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        VornAudioProcessor processor;
        setEffectValue (processor, "reverbDryWet", 0.3f);
        setEffectValue (processor, "phaserFeedback", 0.5f);
        // The value before loading is read back instead of assuming 0.3, because the parameter may
        // have snapped it.
        const float before = effectValue (processor, "reverbDryWet");

        loadBank (processor, wrap ("<Quenlabs currentProgram=\"4\" reverbDryWet=\"" + juce::String (text)
                                   + "\" phaserFeedback=\"0.05\"><programs/></Quenlabs>"));

        // A rejected attribute does not stop the reader; currentProgram and phaserFeedback, which
        // come after it, are still applied.
        EXPECT_EQ (processor.getCurrentProgram(), 4) << "the rest of the block is read";
        EXPECT_EQ (effectValue (processor, "reverbDryWet"), expected < 0 ? before : expected);
        EXPECT_NEAR (effectValue (processor, "phaserFeedback"), 0.05f, 1e-7f) << "the lowest value of the range, written as a double";
    }
}

TEST (ProgramState, DocumentLayout)
{
    VornAudioProcessor processor;
    processor.changeProgramName (0, "Lead");
    const auto block = programState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    auto expected = valueNames();
    expected.insert (expected.end(), { "voiceCount", "programName" });
    EXPECT_EQ (xml->getTagName(), "Quenlabs");
    // Program blocks put Val_0 upward first and voiceCount and programName last, the reverse of
    // the bank's program elements.
    EXPECT_EQ (attributeNames (*xml), expected);
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getStringAttribute ("voiceCount"), "32");
    EXPECT_EQ (xml->getStringAttribute ("programName"), "Lead");
    EXPECT_EQ ((float) xml->getDoubleAttribute ("Val_3"), 0.22580644f);
}

// Program 5 is selected, so the block's name and values must land in program 5 alone; program 4
// keeps its seeded value and name.
TEST (ProgramState, ReadsIntoTheCurrentProgramOnly)
{
    VornAudioProcessor source;
    source.setEngineParameterValue (EngineParam::Cutoff, 0.3f, true);
    source.changeProgramName (0, "Bass");
    const auto block = programState (source);

    ObservedProcessor op;
    auto& processor = op.processor;
    fillBank (processor, true);
    const auto untouched = processor.bank.programs[4].values[EngineParam::Cutoff];
    processor.setCurrentProgram (5);
    // Clearing the log here leaves only the load's writes, which include at least one per engine
    // index.
    op.log.clear();

    loadProgram (processor, block);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (processor.getProgramName (5), "Bass");
    // The value goes through the tree, so it may move by up to half a step.
    EXPECT_NEAR (processor.bank.programs[5].values[EngineParam::Cutoff], 0.3f, halfStep);
    EXPECT_NEAR (op.treeValue (EngineParam::Cutoff), 0.3f, halfStep);
    EXPECT_EQ (processor.bank.programs[4].values[EngineParam::Cutoff], untouched);
    EXPECT_EQ (processor.getProgramName (4), "Program 4");
    EXPECT_GE (op.log.writes.size(), 77u);
}

TEST (ProgramState, BankDocumentReadAsProgramGivesDefaults)
{
    VornAudioProcessor source;
    fillBank (source, true);
    VornAudioProcessor processor;
    fillBank (processor, true);
    loadProgram (processor, bankState (source));

    // The current program is applied afterwards, so a value may come back rounded by the tree.
    const VornParams defaults;
    auto& current = processor.bank.programs[0];
    EXPECT_EQ (current.name, "Default");
    for (int k = 0; k < numEngineParameters; ++k)
    {
        // Without voiceCount, VoiceCount takes a quarter of its default, as the ValueRules
        // quarter-rule cases show.
        const float expected = defaults.values[k] * (k == EngineParam::VoiceCount ? 0.25f : 1.0f);
        EXPECT_NEAR (current.values[k], expected, halfStep) << k;
    }
}

// Values as read from one program element, by the bank reader and by the program reader.
TEST (StateReaders, ValueRules)
{
    // Each case is read twice, once inside a bank block and once as a program block. Without
    // voiceCount, Val_3 is VoiceCount and is divided by four, so 0.4 gives 0.1; if voiceCount is
    // present with any text, Val_3 is kept as it is.
    const VornParams defaults;
    struct Case { const char* what; const char* attributes; int index; float expected; };
    const Case cases[] = {
        { "quarter rule without voiceCount", "Val_3=\"0.4\"", EngineParam::VoiceCount, 0.1f },
        { "quarter of the default without voiceCount or Val_3", "", EngineParam::VoiceCount, defaults.values[EngineParam::VoiceCount] * 0.25f },
        { "voiceCount present, any text", "voiceCount=\"abc\" Val_3=\"0.4\"", EngineParam::VoiceCount, 0.4f },
        { "missing value takes its default", "voiceCount=\"32\"", EngineParam::Cutoff, 1.0f },
        { "missing value takes its default, not the old value", "voiceCount=\"32\"", EngineParam::VFltFactor, 0.0f },
        { "unparsable text reads as 0", "voiceCount=\"32\" Val_44=\"abc\"", EngineParam::Cutoff, 0.0f },
        { "leading number is read", "voiceCount=\"32\" Val_44=\"0.3xyz\"", EngineParam::Cutoff, 0.3f },
        { "above 1 held at 1", "voiceCount=\"32\" Val_44=\"1.5\"", EngineParam::Cutoff, 1.0f },
        { "below 0 held at 0", "voiceCount=\"32\" Val_62=\"-0.2\"", EngineParam::Pan1, 0.0f },
        { "overflowing number takes the default", "voiceCount=\"32\" Val_62=\"1e999\"", EngineParam::Pan1, 0.5f },
        { "infinity takes the default", "voiceCount=\"32\" Val_62=\"inf\"", EngineParam::Pan1, 0.5f },
        { "not-a-number takes the default", "voiceCount=\"32\" Val_62=\"nan\"", EngineParam::Pan1, 0.5f },
        { "tiny double narrows to 0", "voiceCount=\"32\" Val_62=\"1e-300\"", EngineParam::Pan1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String attributes (c.attributes);
        {
            VornAudioProcessor processor;
            // Old value 0.9 for VFltFactor, so a missing attribute can be shown to give the
            // default 0, not what was there before.
            processor.bank.programs[0].values[EngineParam::VFltFactor] = 0.9f;
            // A value the reader never wrote would still show 0.77 and fail the comparison.
            processor.bank.programs[0].values[c.index] = 0.77f;
            // Program 5 is selected afterwards, so program 0 keeps the values as read.
            loadBank (processor, wrap ("<Quenlabs currentProgram=\"5\"><programs><program " + attributes + "/></programs></Quenlabs>"));
            EXPECT_EQ (processor.bank.programs[0].values[c.index], c.expected) << "bank reader";
            EXPECT_EQ (processor.bank.programs[0].name, "Default");
        }
        {
            VornAudioProcessor processor;
            processor.bank.programs[0].values[EngineParam::VFltFactor] = 0.9f;
            loadProgram (processor, wrap ("<Quenlabs " + attributes + "/>"));
            // The program reader applies the current program, so the expected value is first put
            // on the parameter's step by convertFrom0to1.
            EXPECT_EQ (processor.bank.programs[0].values[c.index], processor.apvts.getParameter (getEngineParameterId (c.index))->convertFrom0to1 (c.expected))
                << "program reader (the current program is applied, so rounded)";
        }
    }
}

// Only the root's first child element counts as the program list, whatever its tag; each of its
// child elements, whatever its tag, fills the next program, and text nodes fill none.
TEST (BankState, ProgramsElementRules)
{
    struct Case { const char* what; const char* document; int readPrograms; };
    const Case cases[] = {
        { "upper-case PROGRAMS, other child tags", "<Quenlabs><PROGRAMS><preset voiceCount=\"32\" Val_44=\"0.1\"/><x voiceCount=\"32\" Val_44=\"0.1\"/></PROGRAMS></Quenlabs>", 2 },
        { "three children change three programs", "<Q><programs><p/><p/><p/></programs></Q>", 3 },
        { "programs not the first child", "<Quenlabs><other/><programs><program/></programs></Quenlabs>", 0 },
        { "no child at all", "<Quenlabs/>", 0 },
        { "another first child", "<Quenlabs><program Val_44=\"0.1\"/></Quenlabs>", 0 },
        { "text before programs is not a child element", "<Quenlabs>note<programs><p/><p/></programs></Quenlabs>", 2 },
        { "text between programs takes no program", "<Quenlabs><programs><p/>stray<p/></programs></Quenlabs>", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornAudioProcessor processor;
        fillBank (processor, true);
        processor.setCurrentProgram (9);
        VornBank before;
        // A copy of all 128 programs before loading, so unread ones can be compared field by
        // field.
        for (int j = 0; j < 128; ++j)
            before.programs[j] = processor.bank.programs[j];

        loadBank (processor, wrap (juce::String (c.document)));

        EXPECT_EQ (processor.getCurrentProgram(), 0); // no "currentProgram": program 0
        for (int j = 0; j < 128; ++j)
        {
            if (j < c.readPrograms)
            {
                EXPECT_EQ (processor.getProgramName (j), "Default");
                // A program that was read takes FilterEnvAmount's default, which differs from the
                // seeded value before the load.
                EXPECT_NE (processor.bank.programs[j].values[EngineParam::FilterEnvAmount], before.programs[j].values[EngineParam::FilterEnvAmount]);
                continue;
            }
            EXPECT_EQ (processor.getProgramName (j), before.programs[j].name);
            // Program 0 is selected and applied; its values pass the tree's rounding unchanged.
            EXPECT_TRUE (std::equal (std::begin (before.programs[j].values), std::end (before.programs[j].values),
                                     processor.bank.programs[j].values)) << "program " << j;
        }
    }
}

// Of 300 program elements, only the first 128 reach the bank; currentProgram 127 still selects the
// last one read.
TEST (BankState, MoreThan128ProgramsReadsTheFirst128)
{
    juce::XmlElement root ("Quenlabs");
    root.setAttribute ("currentProgram", 127);
    auto* programs = root.createNewChildElement ("programs");
    for (int j = 0; j < 300; ++j)
    {
        auto* p = programs->createNewChildElement ("program");
        p->setAttribute ("programName", "P" + juce::String (j));
        p->setAttribute ("voiceCount", "32");
    }

    VornAudioProcessor processor;
    loadBank (processor, wrap (root));
    EXPECT_EQ (processor.getProgramName (0), "P0");
    EXPECT_EQ (processor.getProgramName (127), "P127");
    EXPECT_EQ (processor.getCurrentProgram(), 127);
}

// Leading whitespace and a plus sign are accepted; out-of-range, overflowing, unparsable and empty
// text all select program 0.
TEST (BankState, CurrentProgramAttribute)
{
    // text of "currentProgram" (null: absent), program selected afterwards
    const std::pair<const char*, int> cases[] = {
        { nullptr, 0 }, { "12", 12 }, { " +12", 12 }, { "127", 127 }, { "128", 0 }, { "-1", 0 },
        { "99999999999", 0 }, { "abc", 0 }, { "", 0 },
    };
    for (const auto& [text, expected] : cases)
    {
        juce::XmlElement root ("Quenlabs");
        if (text != nullptr)
            root.setAttribute ("currentProgram", text);
        root.createNewChildElement ("programs");

        ObservedProcessor op;
        // The expected program gets Cutoff 0.5, and 64 is selected first, so the selection only
        // shows in the tree if the expected program was really applied.
        op.processor.bank.programs[expected].values[EngineParam::Cutoff] = 0.5f;
        op.processor.setCurrentProgram (64);
        op.log.clear();
        loadBank (op.processor, wrap (root));
        EXPECT_EQ (op.processor.getCurrentProgram(), expected) << (text == nullptr ? "(absent)" : text);
        EXPECT_EQ (op.treeValue (EngineParam::Cutoff), 0.5f);
        // An empty programs element leaves the bank as it is, but the selected program is still
        // applied: at least one write per engine index.
        EXPECT_GE (op.log.writes.size(), 77u);
    }
}

// Each damaged block is tried with both readers: the processor must keep program 6 selected, make
// no writes and send no messages, and keep its seeded names.
TEST (StateReaders, DamagedBlocksChangeNothing)
{
    VornAudioProcessor source;
    fillBank (source, true);
    source.setCurrentProgram (3);
    const auto good = bankState (source);

    std::vector<juce::MemoryBlock> blocks;
    blocks.emplace_back();                                   // empty
    blocks.emplace_back ("garbage, not a state block", 26);
    {
        std::mt19937 random (7);
        juce::MemoryBlock noise (4096);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) (random() & 0xff);
        blocks.push_back (noise);
    }
    // Cuts inside and just past the framework's 8-byte header (a 4-byte magic number and a 4-byte
    // size), at half, and near the end of a good block.
    for (const size_t length : { size_t (4), size_t (8), size_t (9), size_t (100), good.getSize() / 2, good.getSize() - 20, good.getSize() - 2 })
        blocks.emplace_back (good.getData(), length);        // cut off
    {
        auto wrongText = good;                               // a valid header around text that is not XML
        // The header stays valid and 64 bytes of text after it are overwritten, so the block
        // passes the header check but the XML does not parse.
        std::memset (static_cast<char*> (wrongText.getData()) + 8, 'x', 64);
        blocks.push_back (wrongText);
    }
    {
        auto longer = good;                                  // a header claiming more than is there
        // The second 32-bit word is the header's size field; it now claims far more text than the
        // block holds.
        static_cast<juce::uint32*> (longer.getData())[1] = 0x7fffffff;
        blocks.push_back (longer);
    }

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        for (const bool wholeBank : { true, false })
        {
            ObservedProcessor op;
            fillBank (op.processor, true);
            op.processor.setCurrentProgram (6);
            op.log.clear();

            const auto& block = blocks[b];
            if (wholeBank)
                loadBank (op.processor, block);
            else
                loadProgram (op.processor, block);

            EXPECT_EQ (op.processor.getCurrentProgram(), 6) << "block " << b;
            EXPECT_TRUE (op.log.writes.empty()) << "block " << b;
            EXPECT_EQ (op.log.changeMessages, 0) << "block " << b;
            EXPECT_EQ (op.processor.getProgramName (0), "Program 0") << "block " << b;
        }
    }
}

// The XML parser recurses once per level of nesting: a deep block would exhaust the stack; and its
// time grows with the square of the distinct names in a block. Blocks nested deeper than a bank
// (root, "programs", "program"), holding what could expand into elements, or far more names than a
// bank, are refused whole by both readers before parsing.
TEST (StateReaders, WhatCouldNotBeABankIsRefused)
{
    // 40000 nested program elements, deep enough that a recursive parse could run out of stack.
    const juce::String deep = "<Quenlabs><programs>" + juce::String::repeatedString ("<program>", 40000)
                              + juce::String::repeatedString ("</program>", 40000) + "</programs></Quenlabs>";
    // From the shared helper: a document with 20000 names, far more than a bank uses.
    const auto manyNames = tamo::test::manyNamesText (20000, "refused");
    // Apart from the first two, each document goes one level deeper than root, programs and
    // program, or holds an entity that could produce elements.
    const char* const documents[] = {
        deep.toRawUTF8(),
        manyNames.c_str(),
        "<Quenlabs><programs><program voiceCount=\"32\"><x/></program></programs></Quenlabs>",
        "<Quenlabs><programs><program>text<x>more</x></program></programs></Quenlabs>",
        "<Quenlabs Val_44=\"0.1\"><a><b><c/></b></a></Quenlabs>",
        // Elements the parser would make of an entity: defined in a document type, or unknown.
        "<!DOCTYPE Quenlabs [<!ENTITY e \"<a><b><c><d/></c></b></a>\">]><Quenlabs>&e;</Quenlabs>",
        "<Quenlabs><programs>&<a><b><c/></b></a>;</programs></Quenlabs>",
    };

    for (const auto* document : documents)
    {
        for (const bool wholeBank : { true, false })
        {
            // The trace is cut to 80 characters so the deep document does not flood the output.
            SCOPED_TRACE (juce::String (document).substring (0, 80) + (wholeBank ? " (bank)" : " (program)"));
            ObservedProcessor op;
            fillBank (op.processor, true);
            op.processor.setCurrentProgram (6);
            op.log.clear();

            const auto block = wrap (juce::String::fromUTF8 (document));
            if (wholeBank)
                loadBank (op.processor, block);
            else
                loadProgram (op.processor, block);

            EXPECT_EQ (op.processor.getCurrentProgram(), 6);
            EXPECT_TRUE (op.log.writes.empty());
            EXPECT_EQ (op.log.changeMessages, 0);
            EXPECT_EQ (op.processor.getProgramName (0), "Program 0");
            EXPECT_EQ (op.processor.getProgramName (6), "Program 6");
        }
    }
}

// What the nesting check must still let through: a bank's depth with the XML a hand-edited file
// may hold.
TEST (StateReaders, PlainXmlAsDeepAsABankIsRead)
{
    // Each document is a bank as deep as allowed, with XML a hand-edited file may contain; all
    // must select program 2 and set program 0's name.
    struct Case { const char* what; const char* document; const char* name0; };
    const Case cases[] = {
        { "comments, CDATA and text at every level",
          "<?xml version=\"1.0\"?><!-- a bank --><Quenlabs currentProgram=\"2\">x<!-- <a><b> --><programs>"
          "<program programName=\"Pad\"><![CDATA[<a><b><c>]]></program></programs></Quenlabs>", "Pad" },
        { "references and single quotes",
          "<Quenlabs currentProgram='2'><programs><program programName='A &amp; B &#233;&#xE9;&LT;'/></programs>"
          "</Quenlabs>", "A & B \u00e9\u00e9<" },
        { "attributes across lines, whatever follows the root",
          "<Quenlabs\r\n currentProgram = \"2\"\r\n><programs\t><program\n programName=\"Lead\" /></programs></Quenlabs>"
          "<a><b><c><d>", "Lead" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornAudioProcessor processor;
        loadBank (processor, wrap (juce::String::fromUTF8 (c.document)));
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (processor.getProgramName (0), juce::String::fromUTF8 (c.name0));
    }
}
} // namespace
