#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

namespace tamo::test
{
// Frames text as the framework frames XML in a state block: magic number, the declared text length,
// the text and a terminating zero. The framework's own writer cannot write every text a test needs.
inline juce::MemoryBlock frameStateText (const std::string& text, int declaredLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (declaredLength);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

inline juce::MemoryBlock frameStateText (const std::string& text)
{
    return frameStateText (text, (int) text.size());
}

// The text of a bank state whose root carries `count` attributes, each with a name of its own, in
// descending order (each new name sorts before every earlier one). `prefix` keeps the names of one
// block apart from those of another.
inline std::string manyNamesText (int count, const std::string& prefix)
{
    std::string text = "<Quenlabs currentProgram=\"0\"";
    text.reserve ((size_t) count * (prefix.size() + 14) + 64);
    char name[16];
    for (int k = count; --k >= 0;)
    {
        std::snprintf (name, sizeof name, "%08d", k);
        text.append (" ").append (prefix).append (name).append ("=\"0\"");
    }
    return text + "/>";
}
} // namespace tamo::test
