/*
 * Checks where the plugin keeps its user files and how it treats them. The folder is
 * Documents/Quenlabs/Vorn under the home path a ScopedHome supplies, and it is worked out afresh
 * on each request. It is created together with Banks, MIDI, Presets and Themes only when the
 * folder itself is missing, and a symbolic link standing in its place is followed. The same tests
 * then check that Skin.xml is only ever read, that its keys are case-sensitive, and that using or
 * destroying a processor leaves the home tree unchanged.
 */
#include "ProcessorFixture.h"

#include "DocumentFolder.h"

#include <set>

namespace
{
namespace fs = std::filesystem;
using tamo::test::ScopedHome;

// The path every test expects the folder at, built here from the home path rather than taken from
// the code under test, so a changed location shows up as a failure.
fs::path vornIn (const fs::path& home) { return home / "Documents" / "Quenlabs" / "Vorn"; }

// Lists every path below root, relative to it, so snapshots taken before and after a call compare
// the whole tree; by the standard default the iterator does not descend into symbolic links to
// directories.
std::set<std::string> entriesUnder (const fs::path& root)
{
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator (root))
        entries.insert (fs::relative (e.path(), root).string());
    return entries;
}

// Only the immediate sub-directories, by name; files and deeper levels are ignored, so the
// comparisons hold whatever else the folder contains.
std::set<std::string> subFolders (const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator (folder))
        if (e.is_directory())
            names.insert (e.path().filename().string());
    return names;
}

// Nothing is remembered between calls: each one looks at the disk (and at HOME) again.
TEST (DocumentFolder, EveryCallWorksTheFolderOutAgain)
{
    ScopedHome home;
    VornAudioProcessor processor;
    const std::set<std::string> all { "Banks", "MIDI", "Presets", "Themes" };
    // The constructor has already made the folder, so this is an ASSERT: nothing below means
    // anything if the starting tree is wrong.
    ASSERT_EQ (subFolders (vornIn (home.path)), all);

    // Removed behind the processor's back: the next call makes it again, sub-folders and all.
    fs::remove_all (home.path / "Documents" / "Quenlabs");
    // A processor built before the removal still finds and rebuilds the folder, so neither the
    // path nor its existence can be cached at construction.
    EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(), vornIn (home.path).string());
    EXPECT_EQ (subFolders (vornIn (home.path)), all);

    // Replaced by a link: the next call returns the link's target.
    const auto elsewhere = home.path / "elsewhere";
    fs::create_directories (elsewhere);
    // The real folder must go before the link can take its name, because create_directory_symlink
    // fails when the path already exists.
    fs::remove_all (vornIn (home.path));
    fs::create_directory_symlink (elsewhere, vornIn (home.path));
    EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(), elsewhere.string());

    // Another user's home: the folder moves with it.
    {
        // A second home inside the first; while it lives the same processor resolves against it,
        // and it ends before the outer one.
        ScopedHome other;
        EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(), vornIn (other.path).string());
        EXPECT_EQ (subFolders (vornIn (other.path)), all);
    }
}

TEST (DocumentFolder, CreatedWithItsSubFoldersWhenMissing)
{
    ScopedHome home;
    VornAudioProcessor processor; // the constructor already asks for the folder

    const auto folder = processor.getDocumentFolder();
    EXPECT_EQ (folder.getFullPathName().toStdString(), vornIn (home.path).string());
    EXPECT_EQ (subFolders (vornIn (home.path)), (std::set<std::string> { "Banks", "MIDI", "Presets", "Themes" }));

    // A second call creates nothing more.
    const auto before = entriesUnder (home.path);
    // The File is compared as well as the tree: the second call must give the same path and touch
    // no entry anywhere under home.
    EXPECT_EQ (processor.getDocumentFolder(), folder);
    EXPECT_EQ (entriesUnder (home.path), before);
}

// Without a processor: the folder and the MIDI files' place in it.
TEST (DocumentFolder, LocatedAndCreatedOnItsOwn)
{
    ScopedHome home;
    // With no processor built, the folder can only come from locate itself.
    ASSERT_FALSE (fs::exists (vornIn (home.path)));
    EXPECT_EQ (DocumentFolder::locate().getFullPathName().toStdString(), vornIn (home.path).string());
    EXPECT_EQ (subFolders (vornIn (home.path)), (std::set<std::string> { "Banks", "MIDI", "Presets", "Themes" }));

    // Dropping all of Documents makes midiFile rebuild from nothing; it returns a path inside MIDI
    // but, per the last check, never creates the file.
    fs::remove_all (home.path / "Documents");
    EXPECT_EQ (DocumentFolder::midiFile ("Custom.xml").getFullPathName().toStdString(),
               (vornIn (home.path) / "MIDI" / "Custom.xml").string());
    EXPECT_TRUE (fs::is_directory (vornIn (home.path) / "MIDI")) << "asked afresh, so made again";
    EXPECT_FALSE (fs::exists (vornIn (home.path) / "MIDI" / "Custom.xml"));
}

TEST (DocumentFolder, MissingSubFolderOfAnExistingFolderStaysMissing)
{
    ScopedHome home;
    // The Vorn folder exists, holding only Themes, so nothing may add the missing sub-folders:
    // they are made only when the folder itself is missing.
    fs::create_directories (vornIn (home.path) / "Themes");
    VornAudioProcessor processor;
    processor.getDocumentFolder();
    EXPECT_FALSE (fs::exists (vornIn (home.path) / "MIDI"));
    EXPECT_FALSE (fs::exists (vornIn (home.path) / "Banks"));
}

TEST (DocumentFolder, SymbolicLinkToAnExistingFolderIsFollowed)
{
    ScopedHome home;
    const auto target = home.path / "elsewhere";
    fs::create_directories (target);
    // create_directory_symlink needs the link's parent directory to exist, so Quenlabs is made
    // first.
    fs::create_directories (vornIn (home.path).parent_path());
    fs::create_directory_symlink (target, vornIn (home.path));

    VornAudioProcessor processor;
    EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(), target.string());
    // An empty target shows that the sub-folders are not made through a link that already points
    // at a real directory.
    EXPECT_TRUE (fs::is_empty (target)); // nothing created in the target
}

TEST (DocumentFolder, RelativeSymbolicLinkIsTakenFromTheLinksFolder)
{
    ScopedHome home;
    fs::create_directories (vornIn (home.path).parent_path() / "real");
    // The link holds the relative text "real", which the file system resolves against the link's
    // own directory, Quenlabs, not the working directory.
    fs::create_directory_symlink ("real", vornIn (home.path));

    VornAudioProcessor processor;
    EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(),
               (vornIn (home.path).parent_path() / "real").string());
}

TEST (DocumentFolder, SymbolicLinkToAMissingTargetReturnsThatTarget)
{
    ScopedHome home;
    const auto target = home.path / "gone";
    fs::create_directories (vornIn (home.path).parent_path());
    // A dangling link: the target is never created, and the expected result is the target's path,
    // not the link's.
    fs::create_directory_symlink (target, vornIn (home.path));

    VornAudioProcessor processor; // the failed creations are silent
    EXPECT_EQ (processor.getDocumentFolder().getFullPathName().toStdString(), target.string());
    EXPECT_FALSE (fs::exists (target));
}

TEST (SettingsFile, NeverWrittenAndExistingOneOnlyRead)
{
    {
        ScopedHome home;
        {
            VornAudioProcessor processor;
            // The settings object must exist even in an empty home, and a fresh one holds no
            // unsaved changes.
            EXPECT_NE (processor.config, nullptr);
            EXPECT_FALSE (processor.config->needsToBeSaved());
        }
        // Checked after the processor is destroyed, so writes made on destruction are caught too.
        EXPECT_FALSE (fs::exists (vornIn (home.path) / "Skin.xml"));
    }
    {
        ScopedHome home;
        fs::create_directories (vornIn (home.path));
        // A known file is written and its text and modification time are recorded, so any rewrite,
        // even one with identical text, is caught at the end.
        const auto skin = juce::File (juce::String ((vornIn (home.path) / "Skin.xml").string()));
        const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"theme\" val=\"dark\"/></PROPERTIES>\n");
        ASSERT_TRUE (skin.replaceWithText (text));
        const auto written = skin.loadFileAsString();
        const auto modified = skin.getLastModificationTime();
        {
            VornAudioProcessor processor;
            EXPECT_EQ (processor.config->getValue ("theme"), "dark");
        }
        EXPECT_EQ (skin.loadFileAsString(), written);
        EXPECT_EQ (skin.getLastModificationTime(), modified);
    }
}

TEST (SettingsFile, IsSkinXmlInTheFolderWithCaseSensitiveKeys)
{
    ScopedHome home;
    fs::create_directories (vornIn (home.path));
    const auto skin = vornIn (home.path) / "Skin.xml";
    ASSERT_TRUE (juce::File (juce::String (skin.string()))
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<PROPERTIES><VALUE name=\"Theme\" val=\"dark\"/></PROPERTIES>\n"));

    VornAudioProcessor processor;
    // The settings file is Skin.xml directly in the Vorn folder, and keys match only with their
    // exact case: "Theme" is found, "theme" and "THEME" are not.
    EXPECT_EQ (processor.config->getFile().getFullPathName().toStdString(), skin.string());
    EXPECT_EQ (processor.config->getValue ("Theme"), "dark");
    EXPECT_FALSE (processor.config->containsKey ("theme"));
    EXPECT_FALSE (processor.config->containsKey ("THEME"));
}

TEST (SettingsFile, DestroyingAProcessorWritesNoFile)
{
    ScopedHome home;
    auto processor = std::make_unique<VornAudioProcessor>();
    // prepareToPlay and a program change run first, so a save triggered by either on destruction
    // would alter the snapshot taken next.
    processor->prepareToPlay (48000.0, 256);
    processor->setCurrentProgram (2);
    const auto before = entriesUnder (home.path);
    processor.reset();
    EXPECT_EQ (entriesUnder (home.path), before);
}
} // namespace
