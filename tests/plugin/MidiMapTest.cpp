#include <gtest/gtest.h>

#include "MidiMap.h"
#include "ProcessorFixture.h"

#include "HeapLockCounter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
// A scratch folder per test: map files are plain files here, no documents folder is involved.
class MidiMapFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp, because ctest runs the tests of this suite in parallel processes.
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tamo-midimap-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = juce::File (pattern);
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    juce::File writeBytes (const juce::String& name, const void* data, size_t size) const
    {
        auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data, size));
        return file;
    }

    juce::String savedText (const MidiMap& map) const
    {
        const auto file = dir.getChildFile ("saved.xml");
        map.saveFile (file);
        return file.loadFileAsString();
    }

    juce::File dir;
};

juce::String mapFile (const juce::String& attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data " + attributes + "/>\r\n";
}

bool isBuiltIn (const MidiMap& map)
{
    const MidiMap fresh;
    return std::equal (std::begin (map.controllers), std::end (map.controllers), std::begin (fresh.controllers))
           && std::equal (std::begin (map.controllers_default), std::end (map.controllers_default),
                          std::begin (fresh.controllers_default));
}

// Differences from the built-in map as {controller, index} pairs, to state a case's whole effect.
std::map<int, int> changesFromBuiltIn (const MidiMap& map)
{
    const MidiMap fresh;
    std::map<int, int> changes;
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
        if (map.controllers[cc] != fresh.controllers[cc])
            changes[cc] = map.controllers[cc];
    return changes;
}

// Scrambles a map so a later reset to the built-in one is visible.
void scramble (MidiMap& map)
{
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
        map.controllers[cc] = cc % EngineParam::count;
}

// A FIFO with complete content waiting in it. The test holds it open for reading and writing, so
// a reader that opens it finds a writer and bytes at once and nothing blocks, whatever the reader
// does; what it takes out shows in the bytes left.
class FilledFifo
{
public:
    FilledFifo (const juce::File& path, const juce::String& text) : content (text.toStdString())
    {
        const auto* name = path.getFullPathName().toRawUTF8();
        EXPECT_EQ (mkfifo (name, 0600), 0);
        fd = ::open (name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (::write (fd, content.data(), content.size()), (ssize_t) content.size());
    }
    ~FilledFifo()
    {
        if (fd >= 0)
            ::close (fd);
    }
    FilledFifo (const FilledFifo&) = delete;
    FilledFifo& operator= (const FilledFifo&) = delete;

    bool untouched() const
    {
        int waiting = -1;
        return ::ioctl (fd, FIONREAD, &waiting) == 0 && waiting == (int) content.size();
    }

private:
    std::string content;
    int fd = -1;
};
} // namespace

TEST (MidiMapBuiltIn, BindsExactlyTheBuiltInControllers)
{
    const MidiMap map;
    std::set<int> bound; // the built-in controllers as ranges, written independently of the table
    for (auto [first, last] : { std::pair { 15, 25 }, { 33, 63 }, { 71, 78 }, { 81, 88 }, { 102, 111 }, { 113, 119 } })
        for (int cc = first; cc <= last; ++cc)
            bound.insert (cc);
    ASSERT_EQ (bound.size(), 75u);

    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
    {
        EXPECT_EQ (map.controllers[cc] != MidiMap::unbound, bound.count (cc) == 1) << "controller " << cc;
        EXPECT_EQ (map.controllers[cc], map.controllers_default[cc]) << "controller " << cc;
    }

    using namespace EngineParam;
    const std::pair<int, int> samples[] = { { 71, Volume }, { 74, Cutoff }, { 118, LevelDif }, { 119, SelfOscPush },
                                            { 15, VoiceCount }, { 77, Osc1Mix }, { 78, Osc2Mix }, { 42, Resonance },
                                            { 111, EconomyMode } };
    for (auto [cc, index] : samples)
        EXPECT_EQ (map.controllers[cc], index) << "controller " << cc;

    // Nothing drives "Undefined", "MidiLearn", "BendRange" (118 went to "LevelDif"), "MidiUnlearn", "LfoSync".
    for (int index : { Undefined, MidiLearn, BendRange, MidiUnlearn, LfoSync })
        EXPECT_EQ (std::count (std::begin (map.controllers), std::end (map.controllers), index), 0) << index;

    EXPECT_EQ (map.mapping.size(), 76u);
    EXPECT_EQ (map.mapping.at ("BENDRANGE"), BendRange);
    EXPECT_EQ (map.mapping.at ("OSCQuantize"), PitchQuant);
    EXPECT_EQ (map.mapping.count ("OSCQUANTIZE"), 0u);
}

TEST (MidiMapBuiltIn, SetDefaultOverlaysWithoutClearing)
{
    MidiMap map;
    map.controllers[5] = EngineParam::VibratoRate;
    map.controllers[74] = EngineParam::VoiceCount;
    map.mapping["EXTRA"] = 0;
    map.set_default();
    EXPECT_EQ (map.controllers[5], EngineParam::VibratoRate);
    EXPECT_EQ (map.controllers[74], EngineParam::Cutoff);
    EXPECT_EQ (map.mapping.at ("EXTRA"), EngineParam::Undefined);
}

TEST_F (MidiMapFiles, SavedBuiltInMapIsByteExact)
{
    const MidiMap map;
    const auto file = dir.getChildFile ("Default.xml");
    map.saveFile (file);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<Data MIDI_15=\"VOICE_COUNT\" MIDI_16=\"UNISON\" MIDI_17=\"OCTAVE\" MIDI_18=\"FILTER_WARM\"\r\n"
        "      MIDI_19=\"LFOFREQ\" MIDI_20=\"VAMPENV\" MIDI_21=\"ASPLAYEDALLOCATION\"\r\n"
        "      MIDI_22=\"LFO1AMT\" MIDI_23=\"PORTAMENTO\" MIDI_24=\"UDET\" MIDI_25=\"LFO2AMT\"\r\n"
        "      MIDI_33=\"TUNE\" MIDI_34=\"BENDOSC2\" MIDI_35=\"LEGATOMODE\" MIDI_36=\"LDEC\"\r\n"
        "      MIDI_37=\"LSUS\" MIDI_38=\"FATK\" MIDI_39=\"FDEC\" MIDI_40=\"FSUS\" MIDI_41=\"FREL\"\r\n"
        "      MIDI_42=\"RESONANCE\" MIDI_43=\"OSC2_DET\" MIDI_44=\"LFOSINWAVE\" MIDI_45=\"LFOSQUAREWAVE\"\r\n"
        "      MIDI_46=\"LFOSHWAVE\" MIDI_47=\"LFOOSC1\" MIDI_48=\"LFOOSC2\" MIDI_49=\"LFOFILTER\"\r\n"
        "      MIDI_50=\"LFOPW1\" MIDI_51=\"LFOPW2\" MIDI_52=\"OSC2HS\" MIDI_53=\"XMOD\"\r\n"
        "      MIDI_54=\"OSC1P\" MIDI_55=\"OSC2P\" MIDI_56=\"OSCQuantize\" MIDI_57=\"OSC1Saw\"\r\n"
        "      MIDI_58=\"OSC1Pul\" MIDI_59=\"OSC2Saw\" MIDI_60=\"OSC2Pul\" MIDI_61=\"PW\"\r\n"
        "      MIDI_62=\"BRIGHTNESS\" MIDI_63=\"ENVPITCH\" MIDI_71=\"VOLUME\" MIDI_72=\"LREL\"\r\n"
        "      MIDI_73=\"LATK\" MIDI_74=\"CUTOFF\" MIDI_75=\"BENDLFORATE\" MIDI_76=\"VFLTENV\"\r\n"
        "      MIDI_77=\"OSC1MIX\" MIDI_78=\"OSC2MIX\" MIDI_81=\"PAN1\" MIDI_82=\"PAN2\"\r\n"
        "      MIDI_83=\"PAN3\" MIDI_84=\"PAN4\" MIDI_85=\"PAN5\" MIDI_86=\"PAN6\" MIDI_87=\"PAN7\"\r\n"
        "      MIDI_88=\"PAN8\" MIDI_102=\"NOISEMIX\" MIDI_103=\"FLT_KF\" MIDI_104=\"MULTIMODE\"\r\n"
        "      MIDI_105=\"BANDPASS\" MIDI_106=\"FOURPOLE\" MIDI_107=\"ENVELOPE_AMT\"\r\n"
        "      MIDI_108=\"ENVDER\" MIDI_109=\"FILTERDER\" MIDI_110=\"PORTADER\" MIDI_111=\"ECONOMY_MODE\"\r\n"
        "      MIDI_113=\"PW_ENV\" MIDI_114=\"PW_ENV_BOTH\" MIDI_115=\"ENV_PITCH_BOTH\"\r\n"
        "      MIDI_116=\"FENV_INVERT\" MIDI_117=\"PW_OSC2_OFS\" MIDI_118=\"LEVEL_DIF\"\r\n"
        "      MIDI_119=\"SELF_OSC_PUSH\"/>\r\n";
    EXPECT_EQ (bytes.toString(), expected);
}

TEST_F (MidiMapFiles, LoadOverlaysTheBuiltInMap)
{
    struct Case
    {
        const char* what;
        juce::String attributes;
        std::map<int, int> changes; // controller -> index, against the built-in map
    };
    const Case cases[] = {
        { "no attributes", "", {} },
        { "a second controller for a parameter", "MIDI_71=\"CUTOFF\"", { { 71, EngineParam::Cutoff } } },
        { "a free controller", "MIDI_5=\"VOLUME\" MIDI_200=\"PAN8\"", { { 5, EngineParam::Volume }, { 200, EngineParam::Pan8 } } },
        { "undefine keeps the built-in binding", "MIDI_74=\"undefine\" MIDI_5=\"undefine\"", {} },
        { "unknown name binds to no parameter", "MIDI_5=\"NOSUCH\" MIDI_74=\"cutoff\"", { { 5, EngineParam::Undefined }, { 74, EngineParam::Undefined } } },
        { "empty name is a name", "MIDI_5=\"\"", { { 5, EngineParam::Undefined } } },
        { "100 given a parameter", "MIDI_100=\"OSC1MIX\" MIDI_77=\"CUTOFF\"", { { 100, EngineParam::Undefined } } },
        { "101 given a parameter", "MIDI_101=\"VOLUME\" MIDI_78=\"CUTOFF\"", { { 101, EngineParam::Undefined } } },
        { "100 given no parameter leaves 77", "MIDI_100=\"NOSUCH\" MIDI_77=\"CUTOFF\"", { { 100, EngineParam::Undefined }, { 77, EngineParam::Cutoff } } },
        { "names outside MIDI_0..254 are ignored",
          "MIDI_071=\"CUTOFF\" midi_72=\"CUTOFF\" MIDI_255=\"CUTOFF\" MIDI_-1=\"CUTOFF\" MIDI_5.0=\"CUTOFF\" "
          "MIDI_5x=\"CUTOFF\" OTHER=\"CUTOFF\"",
          {} },
        { "highest controller", "MIDI_254=\"SELF_OSC_PUSH\" MIDI_0=\"TUNE\"", { { 254, EngineParam::SelfOscPush }, { 0, EngineParam::Tune } } },
    };

    for (const auto& c : cases)
    {
        MidiMap map;
        scramble (map);
        EXPECT_TRUE (map.loadFile (write ("map.xml", mapFile (c.attributes)))) << c.what;
        EXPECT_EQ (changesFromBuiltIn (map), c.changes) << c.what;
        const MidiMap fresh;
        EXPECT_TRUE (std::equal (std::begin (map.controllers_default), std::end (map.controllers_default),
                                 std::begin (fresh.controllers_default)))
            << c.what;
    }
}

TEST_F (MidiMapFiles, LoadReadsALongAttributeList)
{
    juce::String attributes;
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
        attributes << "MIDI_" << cc << "=\"" << (cc == 254 ? "VOLUME" : "A_LONG_NAME_NOBODY_HAS_GIVEN_A_PARAMETER") << "\" ";
    const auto file = write ("long.xml", mapFile (attributes));
    ASSERT_GT (file.getSize(), 8192);

    MidiMap map;
    ASSERT_TRUE (map.loadFile (file));
    EXPECT_EQ (map.controllers[0], EngineParam::Undefined);
    EXPECT_EQ (map.controllers[254], EngineParam::Volume);
}

TEST_F (MidiMapFiles, LoadIgnoresTheRootTagAndChildren)
{
    MidiMap map;
    EXPECT_TRUE (map.loadFile (write ("map.xml", "<Whatever MIDI_5=\"VOLUME\"><Data MIDI_6=\"VOLUME\"/></Whatever>")));
    EXPECT_EQ (changesFromBuiltIn (map), (std::map<int, int> { { 5, EngineParam::Volume } }));
}

TEST_F (MidiMapFiles, UnknownNamesAreKeptAndWrittenBack)
{
    MidiMap map;
    ASSERT_TRUE (map.loadFile (write ("map.xml", mapFile ("MIDI_5=\"MYKNOB\""))));
    EXPECT_EQ (map.mapping.at ("MYKNOB"), EngineParam::Undefined);

    const auto text = savedText (map);
    EXPECT_TRUE (text.contains ("MIDI_5=\"MYKNOB\"")) << text;

    // The name stays known across loads, and a reload of the saved file gives the same map.
    MidiMap reloaded;
    ASSERT_TRUE (reloaded.loadFile (dir.getChildFile ("saved.xml")));
    EXPECT_EQ (changesFromBuiltIn (reloaded), (std::map<int, int> { { 5, EngineParam::Undefined } }));
    ASSERT_TRUE (map.loadFile (write ("empty-map.xml", mapFile (""))));
    EXPECT_EQ (map.mapping.count ("MYKNOB"), 1u);
}

TEST_F (MidiMapFiles, SaveNamesBindingsWithoutANameUndefine)
{
    // Learn can bind "MidiLearn" (1), "MidiUnlearn" (70), "LfoSync" (72) or no parameter (0); none of
    // them has a name, and a reload hands the controller its built-in binding back.
    MidiMap map;
    map.controllers[20] = EngineParam::MidiLearn;
    map.controllers[21] = EngineParam::MidiUnlearn;
    map.controllers[5] = EngineParam::LfoSync;
    map.controllers[6] = EngineParam::Undefined;
    map.controllers[74] = MidiMap::unbound;
    const auto text = savedText (map);
    for (auto* attribute : { "MIDI_20=\"undefine\"", "MIDI_21=\"undefine\"", "MIDI_5=\"undefine\"", "MIDI_6=\"undefine\"" })
        EXPECT_TRUE (text.contains (attribute)) << attribute << "\n" << text;
    EXPECT_FALSE (text.contains ("MIDI_74=")) << text;

    MidiMap reloaded;
    ASSERT_TRUE (reloaded.loadFile (dir.getChildFile ("saved.xml")));
    EXPECT_TRUE (isBuiltIn (reloaded)) << "a file cannot unbind a built-in controller";
}

TEST_F (MidiMapFiles, SaveUsesTheFirstNameInKeyOrder)
{
    MidiMap map;
    ASSERT_TRUE (map.loadFile (write ("map.xml", mapFile ("MIDI_5=\"ZED\" MIDI_6=\"ALPHA\""))));
    map.mapping["AAA_CUTOFF"] = 44; // a second name for "Cutoff", ahead of "CUTOFF"
    const auto text = savedText (map);
    EXPECT_TRUE (text.contains ("MIDI_5=\"ALPHA\" MIDI_6=\"ALPHA\"")) << text;
    EXPECT_TRUE (text.contains ("MIDI_74=\"AAA_CUTOFF\"")) << text;
}

TEST_F (MidiMapFiles, BadFilesFallBackToTheBuiltInMap)
{
    const juce::String hugeName = juce::String::repeatedString ("X", 4 * 1024 * 1024);
    const juce::String deep = juce::String::repeatedString ("<a>", 1000000);

    juce::MemoryBlock binary;
    juce::Random random (42);
    for (int i = 0; i < 4096; ++i)
        binary.append (&"\0\xff<>\"&MIDI_="[random.nextInt (12)], 1);
    for (int i = 0; i < 4096; ++i)
    {
        const auto byte = (char) random.nextInt (256);
        binary.append (&byte, 1);
    }

    struct Case
    {
        const char* what;
        juce::File file;
        bool loads;
        std::map<int, int> changes;
    };
    const Case cases[] = {
        { "no path", juce::File(), false, {} },
        { "missing file", dir.getChildFile ("missing.xml"), false, {} },
        { "a directory", dir, false, {} },
        { "empty file", write ("empty.xml", ""), false, {} },
        { "only a declaration", write ("decl.xml", "<?xml version=\"1.0\"?>\r\n"), false, {} },
        // The framework reads a root whose attribute list is complete, whatever follows it.
        { "unclosed element", write ("open.xml", "<Data MIDI_5=\"VOLUME\""), true, { { 5, EngineParam::Volume } } },
        { "unterminated value", write ("quote.xml", "<Data MIDI_5=\"VOLUME/>"), false, {} },
        { "mismatched end tag", write ("tags.xml", "<Data MIDI_5=\"VOLUME\"><x></y></Data>"), true, { { 5, EngineParam::Volume } } },
        { "plain text", write ("text.xml", "MIDI_5=VOLUME"), false, {} },
        { "binary", writeBytes ("binary.xml", binary.getData(), binary.getSize()), false, {} },
        { "deeply nested", write ("deep.xml", deep), true, {} },
        { "attribute cut short", write ("cut.xml", "<Data MIDI_5=\"VOL"), false, {} },
        { "huge attribute value", write ("huge.xml", mapFile ("MIDI_5=\"" + hugeName + "\"")), true, { { 5, EngineParam::Undefined } } },
        { "huge attribute name", write ("hugename.xml", mapFile (hugeName + "=\"VOLUME\" MIDI_5=\"VOLUME\"")), true,
          { { 5, EngineParam::Volume } } },
    };

    for (const auto& c : cases)
    {
        MidiMap map;
        scramble (map);
        EXPECT_EQ (map.loadFile (c.file), c.loads) << c.what;
        EXPECT_EQ (changesFromBuiltIn (map), c.changes) << c.what;
    }
}

// Only regular files of at most 8 MiB are read; anything else counts as unreadable, without
// waiting on it: /dev/zero would be read until memory runs out, a FIFO blocks until written to.
TEST_F (MidiMapFiles, OnlyRegularFilesOfASaneSizeAreRead)
{
    constexpr size_t limit = 8 << 20;
    const juce::String map = mapFile ("MIDI_5=\"VOLUME\"");
    const auto padded = [&map] (size_t size) { return map + juce::String::repeatedString (" ", (int) (size - (size_t) map.length())); };

    const auto fifo = dir.getChildFile ("fifo.xml");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = dir.getChildFile ("link.xml");
    ASSERT_TRUE (write ("target.xml", map).createSymbolicLink (link, false));

    struct Case
    {
        const char* what;
        juce::File file;
        bool loads;
    };
    const Case cases[] = {
        { "a character device", juce::File ("/dev/zero"), false },
        { "a FIFO nobody writes to", fifo, false },
        { "one byte over the limit", write ("over.xml", padded (limit + 1)), false },
        { "exactly at the limit", write ("at.xml", padded (limit)), true },
        { "a link to a regular file", link, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.file.existsAsFile()) << "a file as far as an existence test can tell";
        MidiMap map;
        scramble (map);
        EXPECT_EQ (map.loadFile (c.file), c.loads);
        EXPECT_EQ (changesFromBuiltIn (map), c.loads ? (std::map<int, int> { { 5, EngineParam::Volume } }) : (std::map<int, int> {}));
        EXPECT_EQ (MidiMap::readRootElement (c.file) != nullptr, c.loads);
    }
}

// What is not a regular file is not even opened: opening a device can act on it, and a FIFO that
// holds a whole map would lose bytes to the reader. Followed links count as their targets.
TEST_F (MidiMapFiles, WhatIsNotARegularFileIsNeitherOpenedNorRead)
{
    const juce::String map = mapFile ("MIDI_5=\"VOLUME\"");
    const FilledFifo fifo (dir.getChildFile ("fifo.xml"), map);
    const auto fifoLink = dir.getChildFile ("fifo-link.xml");
    ASSERT_TRUE (dir.getChildFile ("fifo.xml").createSymbolicLink (fifoLink, false));
    const auto folder = dir.getChildFile ("folder.xml");
    ASSERT_TRUE (folder.createDirectory());
    const auto folderLink = dir.getChildFile ("folder-link.xml");
    ASSERT_TRUE (folder.createSymbolicLink (folderLink, false));

    for (const auto& file : { dir.getChildFile ("fifo.xml"), fifoLink, folder, folderLink })
    {
        SCOPED_TRACE (file.getFileName());
        bool opened = false;
        const auto path = file.getFullPathName();
        const tamo::test::ScopedBeforeOpen watch ([&] (const char* p) { opened = opened || path == p; });

        MidiMap loaded;
        scramble (loaded);
        EXPECT_FALSE (loaded.loadFile (file));
        EXPECT_TRUE (isBuiltIn (loaded));
        EXPECT_EQ (MidiMap::readRootElement (file), nullptr);

        EXPECT_TRUE (fifo.untouched());
        EXPECT_FALSE (opened); // seen only where opens can be intercepted
    }
}

// A regular file replaced by a FIFO between its check and its opening is not read either.
TEST_F (MidiMapFiles, AFileSwappedForAFifoBeforeItOpensIsNotRead)
{
    if (! tamo::test::heapAndLockCountingAvailable())
        GTEST_SKIP() << "opens cannot be intercepted in this build";

    const juce::String map = mapFile ("MIDI_5=\"VOLUME\"");
    const std::function<bool (const juce::File&)> readers[] = {
        [] (const juce::File& f) { return MidiMap::readRootElement (f) != nullptr; },
        [] (const juce::File& f)
        {
            MidiMap loaded;
            return loaded.loadFile (f) && ! isBuiltIn (loaded);
        },
    };
    for (const auto& read : readers)
    {
        const auto file = write ("swapped.xml", map);
        const auto fifoPath = dir.getChildFile ("to-swap-in.xml");
        const FilledFifo fifo (fifoPath, map);
        const auto path = file.getFullPathName();
        bool swapped = false;
        const tamo::test::ScopedBeforeOpen swap ([&] (const char* p)
                                                 {
                                                     if (! swapped && path == p)
                                                         swapped = ::rename (fifoPath.getFullPathName().toRawUTF8(), p) == 0;
                                                 });
        EXPECT_FALSE (read (file));
        EXPECT_TRUE (swapped) << "the swap must happen for the test to mean anything";
        EXPECT_TRUE (fifo.untouched());
        file.deleteFile();
    }
}

// At start-up such a file falls back as an unreadable one does: a "Config.xml" that cannot be read
// leaves the built-in map; a named map that cannot be read falls back to "Default.xml".
TEST (ControllerMapStartUp, UnreadableSpecialFilesFallBack)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const juce::String editedDefault = header + "<Data MIDI_5=\"VOLUME\"/>";

    const juce::String customMap = header + "<Data MIDI_7=\"VOLUME\"/>";
    const juce::String namingCustom = header + "<File name=\"Custom.xml\"/>";

    // Each FIFO holds what would be valid in its place: a map, or a "Config.xml" naming one.
    struct Case
    {
        const char* what;
        const char* fifo;    // made a FIFO in the "MIDI" folder, holding fifoText
        juce::String fifoText;
        juce::String config; // text of "Config.xml" when it is no FIFO
        std::map<int, int> expected;
    };
    const Case cases[] = {
        { "Config.xml names /dev/zero", nullptr, {}, header + "<File name=\"/dev/zero\"/>", { { 5, EngineParam::Volume } } },
        { "Config.xml names a FIFO", "Custom.xml", customMap, namingCustom, { { 5, EngineParam::Volume } } },
        { "Config.xml is a FIFO", "Config.xml", namingCustom, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tamo::test::ScopedHome home;
        const auto folder = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn/MIDI");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("Default.xml").replaceWithText (editedDefault));
        ASSERT_TRUE (folder.getChildFile ("Custom.xml").replaceWithText (customMap));
        ASSERT_TRUE (folder.getChildFile ("Config.xml").replaceWithText (c.config));
        std::optional<FilledFifo> fifo;
        if (c.fifo != nullptr)
        {
            folder.getChildFile (c.fifo).deleteFile();
            fifo.emplace (folder.getChildFile (c.fifo), c.fifoText);
        }

        VornAudioProcessor processor;
        EXPECT_EQ (changesFromBuiltIn (processor.bindings), c.expected);
        EXPECT_TRUE (! fifo.has_value() || fifo->untouched()) << "nothing taken out of the FIFO";
    }
}

TEST_F (MidiMapFiles, FailedSaveLeavesTheMapAlone)
{
    MidiMap map;
    map.controllers[5] = EngineParam::Volume;
    map.saveFile (dir.getChildFile ("no-such-folder").getChildFile ("Custom.xml"));
    EXPECT_EQ (changesFromBuiltIn (map), (std::map<int, int> { { 5, EngineParam::Volume } }));
    EXPECT_FALSE (dir.getChildFile ("no-such-folder").exists());
}

TEST_F (MidiMapFiles, SaveReplacesTheWholeFile)
{
    const auto file = write ("Custom.xml", juce::String::repeatedString ("old content ", 1000));
    MidiMap map;
    map.saveFile (file);
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text.substring (0, 40);
    EXPECT_FALSE (text.contains ("old content"));
    EXPECT_TRUE (map.loadFile (file));
    EXPECT_TRUE (isBuiltIn (map));
}

//==============================================================================
namespace
{
// A slot of the hand-over that runs the test's step at one chosen access, counting the loads and
// stores of all slots: the other thread's work, put exactly between two of this one's accesses.
struct SteppingSlot
{
    static inline int accesses = 0;
    static inline int stepAt = -1;
    static inline std::function<void()> step;

    static void tick()
    {
        if (++accesses == stepAt)
            step();
    }

    void store (int v, std::memory_order order)
    {
        value.store (v, order);
        tick();
    }

    int load (std::memory_order order) const
    {
        tick();
        return value.load (order);
    }

    std::atomic<int> value { 0 };
};

using SteppedHandOver = BasicControllerTableHandOver<SteppingSlot>;

struct Table
{
    explicit Table (int fill) { std::fill (std::begin (entries), std::end (entries), fill); }
    int entries[MidiMap::numControllers];
};
} // namespace

// The writer's whole publication put inside the reader's copy, and the reader's whole copy inside
// the writer's publication, at the first, a middle and the last slot. Whatever the reader takes is
// one published table whole, each at most once and never an older after a newer, and the newest
// is taken once the writer is done.
TEST (ControllerTableHandOver, ATableIsTakenOnlyWholeWhereverTheOtherSideCutsIn)
{
    constexpr int older = 11, newer = 22;
    const Table olderTable (older), newerTable (newer);
    enum class CutIn
    {
        publishDuringCopy,
        copyDuringPublish
    };
    for (const auto cutIn : { CutIn::publishDuringCopy, CutIn::copyDuringPublish })
    {
        for (const int at : { 1, MidiMap::numControllers / 2, MidiMap::numControllers })
        {
            SCOPED_TRACE (testing::Message() << (cutIn == CutIn::publishDuringCopy ? "publish during copy" : "copy during publish")
                                             << " at slot access " << at);
            SteppedHandOver handOver;
            handOver.publish (olderTable.entries); // not taken yet: the reader has something new to look at

            // Each table taken, by its one value; -1 for a mix.
            std::vector<int> taken;
            const auto tryTake = [&]
            {
                Table table (0);
                if (! handOver.take (table.entries))
                    return false;
                const bool whole = std::all_of (std::begin (table.entries), std::end (table.entries),
                                                [&] (int v) { return v == table.entries[0]; });
                taken.push_back (whole ? table.entries[0] : -1);
                return true;
            };

            bool stepped = false;
            SteppingSlot::accesses = 0;
            SteppingSlot::stepAt = at;
            SteppingSlot::step = [&]
            {
                stepped = true;
                if (cutIn == CutIn::publishDuringCopy)
                    handOver.publish (newerTable.entries);
                else
                    tryTake();
            };
            if (cutIn == CutIn::publishDuringCopy)
                tryTake();
            else
                handOver.publish (newerTable.entries);
            SteppingSlot::stepAt = -1;
            ASSERT_TRUE (stepped);

            // The writer is done: one more try may take the newest, and then there is nothing new.
            tryTake();
            EXPECT_FALSE (tryTake());

            ASSERT_FALSE (taken.empty());
            EXPECT_EQ (taken.back(), newer);
            for (size_t k = 0; k < taken.size(); ++k)
            {
                EXPECT_TRUE (taken[k] == older || taken[k] == newer) << "take " << k << " is a mix";
                EXPECT_TRUE (k == 0 || taken[k] > taken[k - 1]) << "take " << k << " repeats or goes back";
            }
        }
    }
}
