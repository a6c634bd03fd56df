// The state format on its own, without a processor: the block checks before parsing, and the bank
// and program elements as written and read.
#include <gtest/gtest.h>

#include "ParameterTable.h"
#include "StateBlocks.h"
#include "StateFormat.h"

#include <string>
#include <vector>

namespace
{
using tamo::test::frameStateText;

// Accepted means readStateBlock returned an element rather than nullptr.
bool accepted (const juce::MemoryBlock& block)
{
    return StateFormat::readStateBlock (block.getData(), (int) block.getSize()) != nullptr;
}

// Attribute names in document order, so the comparisons below check the order as well.
std::vector<std::string> attributeNames (const juce::XmlElement& e)
{
    std::vector<std::string> names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.push_back (e.getAttributeName (i).toStdString());
    return names;
}

// Val_0 to Val_79, one per program value.
std::vector<std::string> valueNames()
{
    std::vector<std::string> names;
    for (int k = 0; k < 80; ++k)
        names.push_back ("Val_" + std::to_string (k));
    return names;
}

// The smallest processor that can hold the parameter tree the effect attributes are read into.
struct TreeHolder : juce::AudioProcessor
{
    // Every override is a stub; the class exists only to hold the tree member below.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Built from the plugin's parameter layout with no undo manager.
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "PARAMETERS", createParameterLayout() };
};

// Reads the raw, unnormalised value.
float effect (TreeHolder& holder, const char* id) { return holder.tree.getRawParameterValue (id)->load(); }

TEST (StateFormat, BlockFrameMustHoldTheTextItDeclares)
{
    const std::string text = "<Quenlabs currentProgram=\"3\"/>";
    EXPECT_TRUE (accepted (frameStateText (text)));
    // A declared length one byte past the text is still inside the block. Two bytes past runs
    // beyond the block's end.
    EXPECT_TRUE (accepted (frameStateText (text, (int) text.size() + 1))) << "the terminating zero counts";
    EXPECT_FALSE (accepted (frameStateText (text, (int) text.size() + 2))) << "cut off";
    // A negative declared length is refused.
    EXPECT_FALSE (accepted (frameStateText (text, -1)));

    const auto whole = frameStateText (text);
    // Null data, a block cut to 8 bytes, and a zero size are each refused before any parsing.
    EXPECT_EQ (StateFormat::readStateBlock (nullptr, 100), nullptr);
    EXPECT_EQ (StateFormat::readStateBlock (whole.getData(), 8), nullptr);
    EXPECT_EQ (StateFormat::readStateBlock (whole.getData(), 0), nullptr);

    const auto xml = StateFormat::readStateBlock (whole.getData(), (int) whole.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Quenlabs");
    EXPECT_EQ (xml->getIntAttribute ("currentProgram"), 3);
}

// What the checks before parsing let through and what they refuse, each case on its own.
TEST (StateFormat, TextChecksBeforeParsing)
{
    struct Case { const char* what; std::string text; bool accepted; };
    // Nesting deeper than three elements is refused, and depth is tracked across closed siblings.
    // Tags inside CDATA or comments do not count toward the depth. An unknown reference in text is
    // refused, but the same sequence inside a quoted attribute is accepted.
    const Case cases[] = {
        { "three levels", "<a><b><c/></b></a>", true },
        { "three levels, the third with text", "<a><b><c>x</c></b></a>", true },
        { "four levels", "<a><b><c><d/></c></b></a>", false },
        { "four levels after a closed sibling", "<a><b/><b><c><d/></c></b></a>", false },
        { "declaration and comments around the root", "<?xml version=\"1.0\"?><!-- x --><a/><!-- y -->", true },
        { "CDATA holding tags", "<a><b><c><![CDATA[<d><e>]]></c></b></a>", true },
        { "comment holding tags", "<a><b><c><!-- <d><e> --></c></b></a>", true },
        { "known references", "<a x='&amp;&lt;&#65;&#x41;'>&gt;&quot;&apos;</a>", true },
        { "character reference without digits", "<a x='&#;'/>", false },
        { "character reference too long", "<a x='&#1234567890123;'/>", false },
        { "unknown reference starting a tag in text", "<a>&<b><c><d/></c></b>;</a>", false },
        { "unknown reference in an attribute", "<a x='&<b>;'/>", true },
        { "document type", "<!DOCTYPE a><a/>", false },
        { "processing instruction after the declaration", "<?xml version=\"1.0\"?><a><?p?>x</a>", false },
        { "processing instruction after the root", "<a/><?p?>", false },
        { "unclosed declaration", "<?xml version=\"1.0\"", false },
        { "unquoted attribute", "<a x=1/>", false },
        { "unterminated attribute", "<a x='1/>", false },
        { "unclosed root", "<a><b>", false },
        { "text before the root", "x<a/>", false },
        { "invalid UTF-8", "<a x='\xc3'/>", false },
        { "valid UTF-8", "<a x='\xc3\xa9'/>", true },
    };

    // Each text is framed and checked separately.
    for (const auto& c : cases)
        EXPECT_EQ (accepted (frameStateText (c.text)), c.accepted) << c.what;
}

// Text of an element named `tag` with `count` attributes, named `prefix` and a number, or all
// named `prefix` when `distinct` is false.
std::string element (const std::string& tag, int count, const std::string& prefix, bool distinct)
{
    // For example, element ("p", 2, "x", true) gives <p x0="0.5" x1="0.5"/>.
    std::string text = std::string ("<").append (tag);
    for (int k = 0; k < count; ++k)
        text.append (" ").append (prefix).append (distinct ? std::to_string (k) : "").append ("=\"0.5\"");
    return text + "/>";
}

// The parser's time grows with the square of the distinct names in a block: what could not be a
// bank is refused before parsing, while a bank, even with many names added by hand, is read.
TEST (StateFormat, BlocksOfFarMoreNamesThanABankAreRefused)
{
    const auto bank = [] (const std::string& programs)
    { return std::string ("<Quenlabs currentProgram=\"1\"><programs>").append (programs).append ("</programs></Quenlabs>"); };
    // The first string holds 200 programs, all using the names Val_0 to Val_81. The second holds
    // 200 programs with names of their own, p0_0 to p199_79, which makes 16000 distinct names.
    std::string manyElementsOfFewNames, elementsOfOwnNames;
    for (int j = 0; j < 200; ++j)
    {
        manyElementsOfFewNames += element ("program", 82, "Val_", true);
        elementsOfOwnNames += element ("program", 80, std::string ("p").append (std::to_string (j)).append ("_"), true);
    }
    // 5000 tags, each with a distinct name from t0 to t4999.
    std::string manyTags;
    for (int j = 0; j < 5000; ++j)
        manyTags.append ("<t").append (std::to_string (j)).append ("/>");

    struct Case { const char* what; std::string text; bool accepted; };
    // The accepted cases reach 495 attribute names beyond the bank's own. Among the refused ones,
    // a single name repeated 20000 times is refused too, not only many distinct names.
    const Case cases[] = {
        { "a bank's names, and far more programs than a bank", bank (manyElementsOfFewNames), true },
        { "four times a program's attributes, all of other names", bank (element ("program", 4 * 82, "x", true)), true },
        { "five times a bank's names", bank (element ("program", 5 * 99, "x", true)), true },
        { "a root of 20000 names", element ("Quenlabs", 20000, "n", true), false },
        { "a program of 20000 attributes of one name", bank (element ("program", 20000, "Val_1", false)), false },
        { "200 programs of 80 names each", bank (elementsOfOwnNames), false },
        { "5000 tags", bank (manyTags), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (accepted (frameStateText (c.text)), c.accepted) << c.what;

}

TEST (StateFormat, ProgramElementAsWritten)
{
    // The & and < in the name check escaping on write and unescaping on read.
    VornParams program;
    program.name = "Bright & <Wide>";
    // Value k is k / 80, so Val_40 holds 0.5.
    for (int k = 0; k < 80; ++k)
        program.values[k] = (float) k / 80.0f;

    const auto xml = StateFormat::writeProgram (program);
    EXPECT_EQ (xml.getTagName(), "Quenlabs");
    auto expected = valueNames();
    expected.push_back ("voiceCount");
    expected.push_back ("programName");
    // In a lone program, the 80 values come first, then voiceCount, then programName.
    EXPECT_EQ (attributeNames (xml), expected);
    EXPECT_EQ (xml.getStringAttribute ("voiceCount"), "32");
    EXPECT_EQ (xml.getStringAttribute ("Val_40"), "0.5");
    EXPECT_EQ (xml.getNumChildElements(), 0);

    VornParams read;
    StateFormat::readProgram (xml, read);
    EXPECT_EQ (read.name, program.name);
    // Exact comparison: the written text must read back to the very same float.
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ (read.values[k], program.values[k]) << "Val_" << k;
}

TEST (StateFormat, ProgramReadStartsFromTheDefaults)
{
    // Every field is set away from the defaults, so anything readProgram fails to reset shows up
    // below.
    VornParams program;
    program.name = "Old";
    for (auto& v : program.values)
        v = 0.75f;

    juce::XmlElement element ("program");
    // Val_44 reads back as the cutoff.
    element.setAttribute ("Val_44", "0.25");
    element.setAttribute ("Val_3", "0.5");
    StateFormat::readProgram (element, program);

    EXPECT_EQ (program.name, "Default");
    EXPECT_EQ (program.values[EngineParam::Cutoff], 0.25f);
    EXPECT_EQ (program.values[EngineParam::VoiceCount], 0.125f) << "no voiceCount: a quarter";
    EXPECT_EQ (program.values[EngineParam::Pan1], 0.5f);
    EXPECT_EQ (program.values[EngineParam::Undefined], 0.0f);
}

TEST (StateFormat, BankElementAsWritten)
{
    TreeHolder holder;
    // Sets the normalised value to 0.5. The root then stores the raw value, compared below.
    holder.tree.getParameter ("reverbDecay")->setValueNotifyingHost (0.5f);
    VornBank bank;
    // Selecting program 7 should make currentProgram 7 in the written root.
    bank.select (7);
    bank.programs[127].name = "Last";
    bank.programs[127].values[EngineParam::Cutoff] = 0.25f;

    const auto root = StateFormat::writeBank (bank, holder.tree);
    EXPECT_EQ (root.getTagName(), "Quenlabs");
    // currentProgram comes first, then 13 effect parameters in this exact order.
    const std::vector<std::string> rootNames {
        "currentProgram", "reverbDryWet", "reverbDecay", "reverbWidth", "reverbDamp", "reverbPredelay",
        "reverbInputLPF", "reverbInputHPF", "phaserMix", "phaserDepth", "phaserFeedback", "phaserRate",
        "phaserStages", "phaserAnalog"
    };
    EXPECT_EQ (attributeNames (root), rootNames);
    EXPECT_EQ (root.getIntAttribute ("currentProgram"), 7);
    // The attribute is read as a double, then cast to float for the comparison.
    EXPECT_EQ ((float) root.getDoubleAttribute ("reverbDecay"), effect (holder, "reverbDecay"));

    ASSERT_EQ (root.getNumChildElements(), 1);
    const auto* programs = root.getChildElement (0);
    EXPECT_EQ (programs->getTagName(), "programs");
    EXPECT_EQ (programs->getNumAttributes(), 0);
    ASSERT_EQ (programs->getNumChildElements(), 128);

    auto programNames = valueNames();
    // Within a bank, programName and voiceCount come before the values, unlike a lone program
    // where they come last.
    programNames.insert (programNames.begin(), { "programName", "voiceCount" });
    for (const auto* element : programs->getChildIterator())
    {
        EXPECT_EQ (element->getTagName(), "program");
        EXPECT_EQ (attributeNames (*element), programNames);
        EXPECT_EQ (element->getNumChildElements(), 0);
    }
    EXPECT_EQ (programs->getChildElement (127)->getStringAttribute ("programName"), "Last");
    // The cutoff of 0.25 is written as the text "0.25".
    EXPECT_EQ (programs->getChildElement (127)->getStringAttribute ("Val_44"), "0.25");
    EXPECT_EQ (programs->getChildElement (0)->getStringAttribute ("programName"), "Default");
}

TEST (StateFormat, BankReadFillsProgramsAndEffectsButSelectsNothing)
{
    TreeHolder source;
    source.tree.getParameter ("phaserRate")->setValueNotifyingHost (0.25f);
    VornBank written;
    written.select (9);
    for (int j = 0; j < 128; ++j)
    {
        written.programs[j].name = "P" + juce::String (j);
        written.programs[j].values[EngineParam::Cutoff] = (float) j / 128.0f;
    }

    TreeHolder target;
    VornBank bank;
    bank.select (2);
    // readBank returns the stored program number, 9, but leaves the bank's selection at 2.
    EXPECT_EQ (StateFormat::readBank (StateFormat::writeBank (written, source.tree), bank, target.tree), 9);
    EXPECT_EQ (bank.currentProgram, 2);
    // The current-program pointer still points at program 2.
    EXPECT_EQ (bank.currentProgramPtr, &bank.programs[2]);
    for (int j = 0; j < 128; ++j)
    {
        EXPECT_EQ (bank.programs[j].name, "P" + juce::String (j));
        EXPECT_EQ (bank.programs[j].values[EngineParam::Cutoff], (float) j / 128.0f);
    }
    TreeHolder fresh;
    // A fresh tree shows that the read changed phaserRate away from its default.
    EXPECT_FLOAT_EQ (effect (target, "phaserRate"), effect (source, "phaserRate"));
    EXPECT_NE (effect (target, "phaserRate"), effect (fresh, "phaserRate"));
}

TEST (StateFormat, BankReadOfOddDocuments)
{
    // Each case gives readBank's expected return value and the names programs 0 and 1 should have
    // afterwards.
    struct Case { const char* what; const char* document; int selected; const char* name0; const char* name1; };
    // A missing or out-of-range number gives 0. Only the first child element is checked for
    // programs, and its tag is matched regardless of case. Text between elements is skipped, and
    // every child element counts as a program whatever its name. An element with no programName
    // gets "Default".
    const Case cases[] = {
        { "no programs, no number", "<Quenlabs/>", 0, "Kept", "Kept" },
        { "number outside the bank", "<Quenlabs currentProgram=\"128\"/>", 0, "Kept", "Kept" },
        { "negative number", "<Quenlabs currentProgram=\"-1\"/>", 0, "Kept", "Kept" },
        { "text before the programs", "<Quenlabs currentProgram=\"5\">x<programs><program programName=\"A\"/>y<p/></programs></Quenlabs>",
          5, "A", "Default" },
        { "another first element", "<Quenlabs><other/><programs><program programName=\"A\"/></programs></Quenlabs>", 0, "Kept", "Kept" },
        { "upper-case tag, any element name", "<Quenlabs><PROGRAMS><x programName=\"A\"/></PROGRAMS></Quenlabs>", 0, "A", "Kept" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TreeHolder holder;
        VornBank bank;
        for (auto& program : bank.programs)
            program.name = "Kept";

        const auto block = frameStateText (c.document);
        const auto xml = StateFormat::readStateBlock (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (StateFormat::readBank (*xml, bank, holder.tree), c.selected);
        EXPECT_EQ (bank.programs[0].name, c.name0);
        EXPECT_EQ (bank.programs[1].name, c.name1);
        // No document here has a third program, so program 2 keeps its name in every case.
        EXPECT_EQ (bank.programs[2].name, "Kept");
    }
}

TEST (StateFormat, ProgramsBeyondTheBankAreIgnored)
{
    juce::XmlElement root ("Quenlabs");
    auto* programs = root.createNewChildElement ("programs");
    // 130 program elements, two more than the bank's 128.
    for (int j = 0; j < 130; ++j)
        programs->createNewChildElement ("program")->setAttribute ("programName", "P" + juce::String (j));

    TreeHolder holder;
    VornBank bank;
    StateFormat::readBank (root, bank, holder.tree);
    // Program 127 keeps P127, so the two extra elements neither wrap around nor overwrite the last
    // program.
    EXPECT_EQ (bank.programs[127].name, "P127");
    EXPECT_EQ (bank.programs[0].name, "P0");
}
} // namespace
