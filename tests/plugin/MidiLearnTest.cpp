// MIDI learn through the audio callback, and the start-up choice of the controller map from the
// files in the documents folder's "MIDI" sub-folder.
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <functional>

namespace
{
using tamo::test::ScopedHome;

// The MIDI folder under the scoped home's documents path, where the processor reads and writes its
// map files. The tests build the path themselves so they can check which files exist.
juce::File midiFolder (const ScopedHome& home)
{
    return juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn/MIDI");
}

// A processor with all buses on, prepared at 44.1 kHz with 256-sample blocks, so processBlock can
// run as it would in a host.
struct Prepared
{
    Prepared()
    {
        p.enableAllBuses();
        p.setRateAndBufferSizeDetails (44100.0, 256);
        p.prepareToPlay (44100.0, 256);
    }

    // Sends one channel-1 controller change through processBlock in a 64-sample buffer, so
    // learning runs on the audio callback's path. The position must stay below 64.
    void controller (int cc, int value, int position = 0)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), position);
        juce::AudioBuffer<float> buffer (2, 64);
        p.processBlock (buffer, midi);
    }

    // Reads the value stored in the current program, where both learning and mapped controllers
    // leave their effect.
    float program (int index) const { return p.bank.currentProgramPtr->values[index]; }

    VornAudioProcessor p;
};

// Compares every controller with a freshly built map and collects those that differ as controller
// to index. For example, learning Cutoff on 20 while 74 loses its binding gives {20: Cutoff, 74:
// unbound}; an empty result means the built-in map.
std::map<int, int> changesFromBuiltIn (const MidiMap& map)
{
    const MidiMap fresh;
    std::map<int, int> changes;
    for (int cc = 0; cc < MidiMap::numControllers; ++cc)
        if (map.controllers[cc] != fresh.controllers[cc])
            changes[cc] = map.controllers[cc];
    return changes;
}
} // namespace

TEST (MidiLearn, BindsTheLastTouchedParameterAndDisarms)
{
    ScopedHome home;
    Prepared s;
    s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false); // armed, as a host would
    s.p.setEngineParameterValue (EngineParam::Cutoff, 0.3f, false);    // the parameter touched last

    // With learn armed and Cutoff moved last, this change binds controller 20 to Cutoff.
    s.controller (20, 99);
    // In the built-in map Cutoff sits on 74. Learning takes that binding away, so the parameter
    // ends with one controller.
    EXPECT_EQ (s.p.bindings.controllers[74], MidiMap::unbound) << "the parameter's former controller";
    EXPECT_EQ (s.p.bindings.controllers[20], EngineParam::Cutoff) << "its built-in binding is replaced";
    EXPECT_EQ (s.program (EngineParam::Cutoff), 0.3f) << "the learning message sets no parameter";
    EXPECT_EQ (s.program (EngineParam::MidiLearn), 0.0f);
    EXPECT_EQ (s.p.apvts.getParameter ("MidiLearn")->getValue(), 0.0f);
    // The learn bookkeeping is cleared, so a later change is not mistaken for a new learning
    // target.
    EXPECT_EQ (s.p.lastMovedController, 0);
    EXPECT_EQ (s.p.lastUsedParameter, EngineParam::Undefined);
    EXPECT_FALSE (s.p.midiControlledParamSet);

    const auto custom = midiFolder (home).getChildFile ("Custom.xml");
    // The file is written on the message thread, so the test pumps messages until it appears.
    ASSERT_TRUE (tamo::test::runMessagesUntil ([&] { return custom.existsAsFile(); }));
    const auto xml = juce::XmlDocument::parse (custom);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("MIDI_20"), "CUTOFF");
    // An unbound controller is left out of the file altogether rather than written as "undefine".
    EXPECT_FALSE (xml->hasAttribute ("MIDI_74"));

    // Learn is off now, and 127 on controller 20 drives Cutoff to 1.0.
    s.controller (20, 127);
    EXPECT_EQ (s.program (EngineParam::Cutoff), 1.0f);
}

TEST (MidiLearn, RightAfterArmingTheTargetIsMidiLearnItself)
{
    ScopedHome home;
    Prepared s;
    s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
    // No parameter has moved since arming, so the target is MidiLearn itself, and controller 9 is
    // bound to it.
    s.controller (9, 1);
    EXPECT_EQ (s.p.bindings.controllers[9], EngineParam::MidiLearn);
    const auto custom = midiFolder (home).getChildFile ("Custom.xml");
    ASSERT_TRUE (tamo::test::runMessagesUntil ([&] { return custom.existsAsFile(); }));
    // The MidiLearn binding has no name in the map file and is written as "undefine".
    EXPECT_EQ (juce::XmlDocument::parse (custom)->getStringAttribute ("MIDI_9"), "undefine");

    // A controller bound to "MidiLearn" arms and at once disarms: it never leaves learn armed.
    s.controller (9, 127);
    EXPECT_EQ (s.program (EngineParam::MidiLearn), 0.0f);
    s.controller (74, 0);
    EXPECT_EQ (s.program (EngineParam::Cutoff), 0.0f) << "the next controller is applied, not learnt";
    EXPECT_EQ (s.p.bindings.controllers[74], EngineParam::Cutoff);
}

TEST (MidiLearn, TargetZeroUnbindsEveryControllerBoundToNothing)
{
    ScopedHome home;
    Prepared s;
    // Controllers 5 and 6 are bound to Undefined (index 0) before the learn, so the test can see
    // what a learn with that target does to them.
    s.p.bindings.controllers[5] = EngineParam::Undefined;
    s.p.bindings.controllers[6] = EngineParam::Undefined;
    s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
    s.p.setEngineParameterValue (EngineParam::Undefined, 0.5f, false); // "Undefined" touched last
    // Learning Undefined on 9 clears every other controller bound to Undefined, then binds 9 to
    // it.
    s.controller (9, 64);
    EXPECT_EQ (s.p.bindings.controllers[5], MidiMap::unbound);
    EXPECT_EQ (s.p.bindings.controllers[6], MidiMap::unbound);
    EXPECT_EQ (s.p.bindings.controllers[9], EngineParam::Undefined);
}

TEST (MidiLearn, WithoutAWritableFolderTheMapStillLearns)
{
    ScopedHome home;
    const auto vorn = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn");
    // The vorn folder exists without "MIDI", and the learn's write does not create it.
    ASSERT_TRUE (vorn.createDirectory()); // present without "MIDI", which is then never created
    {
        Prepared s;
        s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
        s.p.setEngineParameterValue (EngineParam::Cutoff, 0.3f, false);
        s.controller (20, 99);
        EXPECT_EQ (s.p.bindings.controllers[20], EngineParam::Cutoff);
        EXPECT_EQ (s.program (EngineParam::MidiLearn), 0.0f);
    } // a learn the message thread has not written yet is written as the processor goes
    EXPECT_FALSE (vorn.getChildFile ("MIDI").exists());
}

TEST (MidiLearn, AMappedChangeIsNotTheNextTarget)
{
    ScopedHome home;
    Prepared s;
    s.p.setEngineParameterValue (EngineParam::Cutoff, 0.3f, false);
    // Controller 71 is mapped to Volume, and a change made through a mapping does not count as a
    // moved parameter. Arming afterwards therefore targets MidiLearn, as the check on 71 shows.
    s.controller (71, 127); // "Volume"
    EXPECT_EQ (s.p.lastUsedParameter, EngineParam::Undefined);
    s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
    s.controller (71, 5);
    EXPECT_EQ (s.p.bindings.controllers[71], EngineParam::MidiLearn);
}

// A program that arrives with learn armed has had no parameter moved: no controller is learnt until
// one is, and controllers act as they do without learn.
TEST (MidiLearn, AProgramArrivingArmedWaitsForAMovedParameter)
{
    // A state block from a second processor whose current program 9 has learn armed and Cutoff at
    // 0.25, used by the "restored bank" case.
    const auto armedBank = []
    {
        VornAudioProcessor source;
        source.bank.programs[9].values[EngineParam::MidiLearn] = 1.0f;
        source.bank.programs[9].values[EngineParam::Cutoff] = 0.25f;
        source.setCurrentProgram (9);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }();

    struct Case
    {
        const char* how;
        std::function<void (Prepared&)> arrive;
    };
    const Case cases[] = {
        { "MIDI program change", [] (Prepared& s)
          {
              juce::MidiBuffer midi;
              midi.addEvent (juce::MidiMessage::programChange (1, 9), 0);
              juce::AudioBuffer<float> buffer (2, 64);
              s.p.processBlock (buffer, midi);
          } },
        { "host selection", [] (Prepared& s) { s.p.setCurrentProgram (9); } },
        { "restored bank", [&] (Prepared& s) { s.p.setStateInformation (armedBank.getData(), (int) armedBank.getSize()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        ScopedHome home;
        {
            Prepared s;
            // The same values are set in this processor's own bank, so every way of arriving meets
            // an identical program 9.
            s.p.bank.programs[9].values[EngineParam::MidiLearn] = 1.0f;
            s.p.bank.programs[9].values[EngineParam::Cutoff] = 0.25f;
            c.arrive (s);
            ASSERT_EQ (s.p.getCurrentProgram(), 9);
            ASSERT_EQ (s.program (EngineParam::MidiLearn), 1.0f);

            // Pedal 64 has no binding to act on, and with nothing moved since the program arrived,
            // it is not learnt either.
            s.controller (64, 127); // the sustain pedal is not learnt
            EXPECT_EQ (s.p.bindings.controllers[64], MidiMap::unbound);
            EXPECT_EQ (s.p.bindings.controllers[119], EngineParam::SelfOscPush) << "\"SelfOscPush\" keeps its controller";
            EXPECT_EQ (s.program (EngineParam::MidiLearn), 1.0f) << "still armed";
            EXPECT_EQ (s.program (EngineParam::Cutoff), 0.25f);

            // A parameter moved now is the target of the next controller.
            s.p.apvts.getParameter ("Resonance")->setValueNotifyingHost (0.5f);
            s.controller (64, 0);
            EXPECT_EQ (s.p.bindings.controllers[64], EngineParam::Resonance);
            // Controller 42, Resonance's built-in controller, loses its binding because Resonance
            // now has 64.
            EXPECT_EQ (s.p.bindings.controllers[42], MidiMap::unbound);
            EXPECT_EQ (s.program (EngineParam::MidiLearn), 0.0f);
        }
        // Read only after the processor is destroyed: a learn that has not been written yet is
        // written as the processor goes.
        const auto custom = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn/MIDI/Custom.xml");
        ASSERT_TRUE (custom.existsAsFile());
        const auto xml = juce::XmlDocument::parse (custom);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("MIDI_64"), "RESONANCE");
        // The file holds the whole map, so 119 appears with its built-in name beside the learnt
        // binding.
        EXPECT_EQ (xml->getStringAttribute ("MIDI_119"), "SELF_OSC_PUSH");
    }
}

TEST (MidiLearn, AMappedControllerOfAProgramArrivingArmedAppliesAndDisarms)
{
    ScopedHome home;
    {
        Prepared s;
        s.p.bank.programs[9].values[EngineParam::MidiLearn] = 1.0f;
        s.p.setCurrentProgram (9);
        // Controller 74 is mapped to Cutoff, so it applies 127 as 1.0 and disarms learn without
        // binding anything.
        s.controller (74, 127);
        EXPECT_EQ (s.program (EngineParam::Cutoff), 1.0f);
        EXPECT_EQ (s.program (EngineParam::MidiLearn), 0.0f);
        EXPECT_EQ (changesFromBuiltIn (s.p.bindings), (std::map<int, int> {}));
    }
    EXPECT_FALSE (midiFolder (home).getChildFile ("Custom.xml").exists()) << "nothing was learnt";
}

//==============================================================================
TEST (ControllerMapStartUp, ChoosesTheMapFromTheFiles)
{
    // The start-up cases use these texts: an edited Default.xml that binds 5 to Volume, a
    // Custom.xml that binds 71 to Cutoff, and a Config.xml that names a given file.
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const juce::String editedDefault = header + "<Data MIDI_5=\"VOLUME\"/>";
    const juce::String custom = header + "<Data MIDI_71=\"CUTOFF\"/>";
    const auto config = [&] (const juce::String& name) { return header + "<File name=\"" + name + "\"/>"; };

    struct Case
    {
        const char* what;
        std::map<juce::String, juce::String> files; // in the "MIDI" folder; an empty text writes an empty file
        std::map<int, int> expected;
    };
    // Without a Config.xml the built-in map stays. If Config.xml names a readable map, that map is
    // loaded. If the named map is missing, unreadable, unnamed or has a 1 << 20 character name,
    // Default.xml is used. If Config.xml is empty, malformed or has another root, the built-in map
    // stays.
    const Case cases[] = {
        { "no files", {}, {} },
        { "no Config.xml: a hand-edited Default.xml is not used", { { "Default.xml", editedDefault } }, {} },
        { "Config.xml names Custom.xml", { { "Custom.xml", custom }, { "Config.xml", config ("Custom.xml") } }, { { 71, EngineParam::Cutoff } } },
        { "Config.xml names a missing file", { { "Default.xml", editedDefault }, { "Config.xml", config ("Gone.xml") } },
          { { 5, EngineParam::Volume } } },
        { "Config.xml names an unreadable map", { { "Default.xml", editedDefault }, { "Custom.xml", "" }, { "Config.xml", config ("Custom.xml") } },
          { { 5, EngineParam::Volume } } },
        { "Config.xml without a name", { { "Default.xml", editedDefault }, { "Config.xml", header + "<File/>" } }, { { 5, EngineParam::Volume } } },
        { "Config.xml with another root", { { "Custom.xml", custom }, { "Config.xml", header + "<Data name=\"Custom.xml\"/>" } }, {} },
        { "Config.xml empty", { { "Custom.xml", custom }, { "Config.xml", "" } }, {} },
        { "Config.xml malformed", { { "Custom.xml", custom }, { "Config.xml", "<File name=\"Custom.xml" } }, {} },
        { "Config.xml with a huge name", { { "Default.xml", editedDefault }, { "Config.xml", config (juce::String::repeatedString ("n", 1 << 20)) } },
          { { 5, EngineParam::Volume } } },
        { "Config.xml names a sub-folder's file", { { "Sets/Live.xml", custom }, { "Config.xml", config ("Sets/Live.xml") } },
          { { 71, EngineParam::Cutoff } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        const auto folder = midiFolder (home);
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& [name, text] : c.files)
        {
            // Creates the parent folder first, so a name such as "Sets/Live.xml" can be written.
            folder.getChildFile (name).getParentDirectory().createDirectory();
            // Writes the text as 8-bit, with no byte-order mark and unchanged line endings, so an
            // empty text gives a zero-length file.
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text, false, false, nullptr));
        }
        // The constructor chooses the controller map from the files, so building the processor is
        // the whole start-up under test.
        VornAudioProcessor p;
        EXPECT_EQ (changesFromBuiltIn (p.bindings), c.expected);
    }
}

TEST (ControllerMapStartUp, WritesDefaultXmlOnlyWhenNothingIsThere)
{
    {
        ScopedHome home;
        VornAudioProcessor p;
        const auto written = midiFolder (home).getChildFile ("Default.xml");
        ASSERT_TRUE (written.existsAsFile());
        // Default.xml must match, character for character, what a fresh MidiMap saves.
        const auto reference = midiFolder (home).getChildFile ("reference.xml");
        MidiMap().saveFile (reference);
        EXPECT_EQ (written.loadFileAsString(), reference.loadFileAsString());
    }
    {
        ScopedHome home;
        // A folder named Default.xml stands where the file would go, so the start-up write cannot
        // replace it.
        ASSERT_TRUE (midiFolder (home).getChildFile ("Default.xml").createDirectory());
        VornAudioProcessor p; // a directory in the way: nothing is written, the built-in map stays
        EXPECT_TRUE (midiFolder (home).getChildFile ("Default.xml").isDirectory());
        EXPECT_TRUE (changesFromBuiltIn (p.bindings).empty());
    }
    {
        ScopedHome home;
        const auto vorn = juce::File (home.path.string()).getChildFile ("Documents/Quenlabs/Vorn");
        ASSERT_TRUE (vorn.createDirectory()); // no "MIDI": the write fails silently
        VornAudioProcessor p;
        EXPECT_FALSE (vorn.getChildFile ("MIDI").exists());
        EXPECT_TRUE (changesFromBuiltIn (p.bindings).empty());
    }
}

TEST (ControllerMapStartUp, LearntBindingsReturnWhenConfigNamesCustom)
{
    ScopedHome home;
    {
        Prepared s;
        s.p.setEngineParameterValue (EngineParam::MidiLearn, 1.0f, false);
        s.p.setEngineParameterValue (EngineParam::Cutoff, 0.3f, false);
        // Controller 20 is learnt for Cutoff. The learn reaches Custom.xml when this processor is
        // destroyed at the closing brace.
        s.controller (20, 99);
    }
    {
        VornAudioProcessor p; // without Config.xml the learnt binding is gone
        // With no Config.xml, Custom.xml is not read at start-up, and controller 20 is back on its
        // built-in binding.
        EXPECT_EQ (p.bindings.controllers[20], EngineParam::VAmpFactor);
    }
    // Naming Custom.xml in Config.xml makes the next processor load the learnt map.
    ASSERT_TRUE (midiFolder (home).getChildFile ("Config.xml").replaceWithText ("<File name=\"Custom.xml\"/>"));
    VornAudioProcessor p;
    EXPECT_EQ (p.bindings.controllers[20], EngineParam::Cutoff);
    // The learn left 74 unbound, and an unbound controller is not written. Loading overlays the
    // built-in map, so Cutoff ends with two controllers.
    EXPECT_EQ (p.bindings.controllers[74], EngineParam::Cutoff) << "a file cannot unbind a built-in controller";
}
