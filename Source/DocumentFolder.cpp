/*
 * Finds the folder under the user's documents, creating it on first use, and builds paths to files
 * in its MIDI sub-folder.
 */
#include "DocumentFolder.h"

juce::File DocumentFolder::locate()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                      .getChildFile ("Quenlabs")
                      .getChildFile ("Vorn");

    // exists() follows links, so a link to a missing target counts as missing.
    if (! folder.exists())
    {
        folder.createDirectory();
        // Sub-folders are made only when the top folder was missing; an existing folder that lacks
        // one is left as it is.
        for (const auto* sub : { "Themes", "Banks", "MIDI", "Presets" })
            folder.getChildFile (sub).createDirectory();
    }

    if (folder.isSymbolicLink())
        folder = folder.getLinkedTarget();

    return folder;
}

juce::File DocumentFolder::midiFile (const juce::String& name)
{
    return locate().getChildFile ("MIDI").getChildFile (name);
}
