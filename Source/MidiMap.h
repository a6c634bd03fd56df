#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>

// The controller map: MIDI controller number -> engine index, the built-in bindings, and the binding
// names used in the map files ("MIDI" sub-folder of the documents folder).
class MidiMap
{
public:
    static constexpr int numControllers = 255; // controller numbers 0..254
    static constexpr int unbound = -1;

    // Both tables unbound, then the built-in bindings.
    MidiMap();

    // Applies the built-in bindings on top of whatever the tables hold; callers clear them first.
    void set_default();

    // Resets to the built-in map, then overlays the file's bindings. False when the file is not an
    // existing file or holds no readable XML element; the built-in map is in place either way.
    bool loadFile (const juce::File& file);

    // Writes the live map as a map file. A failed write leaves the map as it is and is not reported.
    void saveFile (const juce::File& file) const;
    // The same file for another controller table, named with this map's names.
    void saveFile (const juce::File& file, const int (&table)[numControllers]) const;

    // The root element of an XML file with its attributes, or null. Children are not parsed: the map
    // files and "Config.xml" use none, and a deeply nested file would otherwise exhaust the stack.
    // Anything but a regular file of at most a few megabytes is unreadable: null.
    static std::unique_ptr<juce::XmlElement> readRootElement (const juce::File& file);

    // Live map: -1 unbound, 0 bound to no parameter, 1..79 an engine index.
    int controllers[numControllers];
    // Built-in map, never changed by a file.
    int controllers_default[numControllers];
    // Binding name -> engine index, ordered by juce::String comparison (code points, case-sensitive).
    std::map<juce::String, int> mapping;

private:
    void clearTables() noexcept;
    juce::String nameForIndex (int index) const;

    JUCE_LEAK_DETECTOR (MidiMap)
};

// Carries copies of a controller table from one thread that must never wait (the audio thread,
// after a learn) to one other thread (the one that writes the map file). The writer only stores
// integers; a copy the writer overwrote while it was being read is not taken, and the newer one is
// taken on a later try. Slot holds one controller's entry: an atomic integer, or in tests one that
// lets them act between two of its accesses.
template <typename Slot>
class BasicControllerTableHandOver
{
public:
    void publish (const int (&table)[MidiMap::numControllers]) noexcept
    {
        // Release stores keep the odd count ahead of every slot; a reader that sees one new slot
        // therefore sees the count change too.
        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);
        for (size_t cc = 0; cc < slots.size(); ++cc)
            slots[cc].store (table[cc], std::memory_order_release);
        sequence.store (start + 2, std::memory_order_release);
    }

    // True when a copy newer than the last one taken was read whole into table.
    bool take (int (&table)[MidiMap::numControllers]) noexcept
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0 || before == lastTaken)
            return false;

        // Acquire loads keep the second look at the count behind them.
        for (size_t cc = 0; cc < slots.size(); ++cc)
            table[cc] = slots[cc].load (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) != before)
            return false;
        lastTaken = before;
        return true;
    }

private:
    std::atomic<std::uint32_t> sequence { 0 }; // odd while a copy is being stored
    std::uint32_t lastTaken = 0;               // reader's own
    std::array<Slot, MidiMap::numControllers> slots {};
};

using ControllerTableHandOver = BasicControllerTableHandOver<std::atomic<int>>;
