/*
 * Checks how engine parameters are named and laid out, both in the engine's index-to-ID table and
 * in the processor's parameter tree. The first two tests cover the free functions. They pin every
 * one of the 80 engine indices to its ID and send anything outside that range to "Undefined". The
 * fixture tests build a VornAudioProcessor and check its tree: 93 float parameters, the 80 engine
 * ones first in index order and then 13 effect parameters, with their ranges and defaults. The
 * last tests pin the value-to-text rules and check that the tree's parameters format values
 * through them.
 */
#include <gtest/gtest.h>

#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "TestHome.h"

#include <iterator>
#include <set>

namespace
{
// Index 80 is one past the last engine index, so it falls outside the range just like negatives
// and both int extremes, and each of them yields "Undefined".
TEST (EngineParameterIds, IndexToIdIncludingOutOfRange)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "Undefined" }, { 1, "MidiLearn" }, { 2, "Volume" }, { 47, "Filter_Warm" },
        { 70, "MidiUnlearn" }, { 79, "SelfOscPush" }, { 80, "Undefined" }, { -1, "Undefined" },
        { std::numeric_limits<int>::min(), "Undefined" }, { std::numeric_limits<int>::max(), "Undefined" },
    };
    for (const auto& [index, id] : cases)
        EXPECT_STREQ (getEngineParameterId (index), id) << "index " << index;
}

// Every engine index with its ID, written out here on their own: a row moved, inserted or renamed
// in the parameter list changes an index or an ID that saved programs, maps and hosts rely on.
TEST (EngineParameterIds, EachIndexNamesItsId)
{
    using namespace EngineParam;
    // Each row pairs the enumerator with its number written by hand, so renumbering the enum fails
    // the test even when the ID lookup still agrees with it.
    struct Row { Index named; int index; const char* id; };
    const Row rows[] = {
        { Undefined, 0, "Undefined" }, { MidiLearn, 1, "MidiLearn" }, { Volume, 2, "Volume" },
        { VoiceCount, 3, "VoiceCount" }, { Tune, 4, "Tune" }, { Octave, 5, "Octave" },
        { BendRange, 6, "BendRange" }, { BendOsc2Only, 7, "BendOsc2Only" }, { LegatoMode, 8, "LegatoMode" },
        { VibratoRate, 9, "VibratoRate" }, { VFltFactor, 10, "VFltFactor" }, { VAmpFactor, 11, "VAmpFactor" },
        { AsPlayedAllocation, 12, "AsPlayedAllocation" }, { Portamento, 13, "Portamento" },
        { Unison, 14, "Unison" }, { VoiceDetune, 15, "VoiceDetune" },
        { Oscillator2detune, 16, "Oscillator2detune" }, { LfoFrequency, 17, "LfoFrequency" },
        { LfoSineWave, 18, "LfoSineWave" }, { LfoSquareWave, 19, "LfoSquareWave" },
        { LfoSampleHoldWave, 20, "LfoSampleHoldWave" }, { LfoAmount1, 21, "LfoAmount1" },
        { LfoAmount2, 22, "LfoAmount2" }, { LfoOsc1, 23, "LfoOsc1" }, { LfoOsc2, 24, "LfoOsc2" },
        { LfoFilter, 25, "LfoFilter" }, { LfoPw1, 26, "LfoPw1" }, { LfoPw2, 27, "LfoPw2" },
        { Osc2HardSync, 28, "Osc2HardSync" }, { Xmod, 29, "Xmod" }, { Osc1Pitch, 30, "Osc1Pitch" },
        { Osc2Pitch, 31, "Osc2Pitch" }, { PitchQuant, 32, "PitchQuant" }, { Osc1Saw, 33, "Osc1Saw" },
        { Osc1Pulse, 34, "Osc1Pulse" }, { Osc2Saw, 35, "Osc2Saw" }, { Osc2Pulse, 36, "Osc2Pulse" },
        { PulseWidth, 37, "PulseWidth" }, { Brightness, 38, "Brightness" },
        { EnvelopeToPitch, 39, "EnvelopeToPitch" }, { Osc1Mix, 40, "Osc1Mix" }, { Osc2Mix, 41, "Osc2Mix" },
        { NoiseMix, 42, "NoiseMix" }, { FilterKeyFollow, 43, "FilterKeyFollow" }, { Cutoff, 44, "Cutoff" },
        { Resonance, 45, "Resonance" }, { Multimode, 46, "Multimode" }, { Filter_Warm, 47, "Filter_Warm" },
        { BandpassBlend, 48, "BandpassBlend" }, { FourPole, 49, "FourPole" },
        { FilterEnvAmount, 50, "FilterEnvAmount" }, { Attack, 51, "Attack" }, { Decay, 52, "Decay" },
        { Sustain, 53, "Sustain" }, { Release, 54, "Release" }, { FilterAttack, 55, "FilterAttack" },
        { FilterDecay, 56, "FilterDecay" }, { FilterSustain, 57, "FilterSustain" },
        { FilterRelease, 58, "FilterRelease" }, { EnvelopeDetune, 59, "EnvelopeDetune" },
        { FilterDetune, 60, "FilterDetune" }, { PortamentoDetune, 61, "PortamentoDetune" },
        { Pan1, 62, "Pan1" }, { Pan2, 63, "Pan2" }, { Pan3, 64, "Pan3" }, { Pan4, 65, "Pan4" },
        { Pan5, 66, "Pan5" }, { Pan6, 67, "Pan6" }, { Pan7, 68, "Pan7" }, { Pan8, 69, "Pan8" },
        { MidiUnlearn, 70, "MidiUnlearn" }, { EconomyMode, 71, "EconomyMode" }, { LfoSync, 72, "LfoSync" },
        { PwEnv, 73, "PwEnv" }, { PwEnvBoth, 74, "PwEnvBoth" }, { EnvPitchBoth, 75, "EnvPitchBoth" },
        { FenvInvert, 76, "FenvInvert" }, { PwOfs, 77, "PwOfs" }, { LevelDif, 78, "LevelDif" },
        { SelfOscPush, 79, "SelfOscPush" },
    };
    // The row count is asserted first, so a row dropped from this table cannot hide an index from
    // the loop below.
    ASSERT_EQ (std::size (rows), 80u);
    EXPECT_EQ (EngineParam::count, 80);
    // The ID table has one entry fewer than the index count. The loop still asks
    // getEngineParameterId for all 80 indices, and each must answer with its own ID.
    EXPECT_EQ (std::size (engineParameterIds), 79u);
    for (const auto& row : rows)
    {
        EXPECT_EQ (static_cast<int> (row.named), row.index) << row.id;
        EXPECT_STREQ (getEngineParameterId (row.index), row.id) << "index " << row.index;
    }
}

// The processor's tree holds exactly the layout, so its parameter list is the layout in order.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // The processor is declared before parameters, and members are initialised in declaration
    // order, so processor exists before parameters binds to its list.
    VornAudioProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& parameters = processor.getParameters();

    // Throws on an unknown ID, so a mistyped ID fails the test with its name rather than
    // dereferencing null.
    juce::RangedAudioParameter& byId (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // getDefaultValue reports the default in 0..1, and convertFrom0to1 maps it into the
    // parameter's own range. For example, reverbPredelay (0..100) reports 0.1 and comes back as
    // 10.
    float defaultOf (const char* id)
    {
        auto& p = byId (id);
        return p.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue());
    }
};

TEST_F (ParameterLayoutTest, NinetyThreeUniqueIdsInLayoutOrder)
{
    ASSERT_EQ (parameters.size(), 93);

    std::set<juce::String> ids;
    for (int i = 0; i < parameters.size(); ++i)
    {
        // Every parameter has to be an AudioParameterFloat; on a failed cast the assertion stops
        // the test before paramID is read.
        auto* withId = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (withId, nullptr) << "parameter " << i << " is not a float parameter";
        ids.insert (withId->paramID);
        // Each of the first numEngineParameters slots must carry the ID for its index, show that
        // ID as its name, use version hint 1, have a linear 0..1 range with step 0.0001, and have
        // no label.
        if (i < numEngineParameters)
        {
            EXPECT_EQ (withId->paramID, juce::String (getEngineParameterId (i)));
            EXPECT_EQ (withId->getName (100), withId->paramID) << "display name of engine index " << i;
            EXPECT_EQ (withId->getVersionHint(), 1);
            const auto& range = withId->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            EXPECT_EQ (range.interval, 0.0001f);
            EXPECT_EQ (range.skew, 1.0f);
            EXPECT_TRUE (withId->getLabel().isEmpty());
        }
    }
    // The set drops duplicates, so a count of 93 means no two parameters share an ID.
    EXPECT_EQ (ids.size(), 93u);

    // No null check is needed here because the loop above has already asserted that every entry
    // casts.
    auto idAt = [&] (int i) { return dynamic_cast<juce::AudioParameterFloat*> (parameters[i])->paramID; };
    // These pin the edges of the layout: the first and last engine IDs, then the first and last
    // effect IDs at positions 80 and 92.
    EXPECT_EQ (idAt (0), "Undefined");
    EXPECT_EQ (idAt (79), "SelfOscPush");
    EXPECT_EQ (idAt (80), "reverbDryWet");
    EXPECT_EQ (idAt (92), "phaserAnalog");
}

TEST_F (ParameterLayoutTest, EngineDefaultsMatchNewProgram)
{
    // A new program and the layout share one table of defaults; the framework reports a default
    // snapped to the parameter's step.
    const VornParams fresh;
    // The tolerance is half the 0.0001 step, so a snapped default still matches. For example, the
    // new program's VoiceCount of 0.22580644 is reported as 0.2258, which is off by about
    // 0.0000064.
    for (int i = 0; i < numEngineParameters; ++i)
        EXPECT_NEAR (defaultOf (getEngineParameterId (i)), fresh.values[i], 0.00005f) << getEngineParameterId (i);

    // These defaults lie on the 0.0001 grid, so snapping leaves them unchanged and they are
    // compared exactly.
    const std::pair<const char*, float> rows[] = {
        { "Cutoff", 1.0f }, { "Pan3", 0.5f }, { "Osc2Saw", 1.0f }, { "Resonance", 0.0f },
        { "Volume", 0.5f }, { "EconomyMode", 1.0f }, { "MidiLearn", 0.0f }, { "FilterEnvAmount", 0.5f },
    };
    for (const auto& [id, value] : rows)
        EXPECT_EQ (defaultOf (id), value) << id;

    // Nearest floats of the decimals, kept unrounded in a new program.
    EXPECT_EQ (fresh.values[EngineParam::VoiceCount], 0.22580644f);
    EXPECT_EQ (fresh.values[EngineParam::VibratoRate], 0.6f);
    EXPECT_EQ (fresh.values[EngineParam::Oscillator2detune], 0.4f);
    EXPECT_EQ (fresh.name, "Default");
}

TEST_F (ParameterLayoutTest, EffectParametersRangesAndDefaults)
{
    struct Row { const char* id; const char* name; float start, end, interval, skew, def; };
    const Row rows[] = {
        { "reverbDryWet", "Reverb Mix", 0, 1, 0.01f, 1, 0 },
        { "reverbDecay", "Reverb Decay", 0, 1, 0.01f, 1, 0.25f },
        { "reverbWidth", "Reverb Width", 0, 1, 0.01f, 1, 0.5f },
        { "reverbDamp", "Reverb Damp", 0, 1, 0.01f, 1, 0.5f },
        { "reverbPredelay", "Reverb Predelay", 0, 100, 0.1f, 1, 10 },
        { "reverbInputLPF", "Reverb Input LPF", 20, 20000, 1, 0.3f, 20000 },
        { "reverbInputHPF", "Reverb Input HPF", 20, 20000, 1, 0.3f, 20 },
        { "phaserMix", "Phaser Mix", 0, 1, 0.01f, 1, 0 },
        { "phaserDepth", "Phaser Depth", 0, 1, 0.01f, 1, 0.866f },
        { "phaserFeedback", "Phaser Feedback", 0.05f, 0.95f, 0.01f, 1, 0.5f },
        { "phaserRate", "Phaser Rate", 0, 1, 0.01f, 1, 0.283f },
        { "phaserStages", "Phaser Stages", 1, 12, 1, 1, 3 },
        { "phaserAnalog", "Phaser Analog", 0, 1, 1, 1, 0 },
    };
    // Row i is checked against tree position 80 + i, so the effect parameters must stay in this
    // order right after the engine block.
    for (int i = 0; i < 13; ++i)
    {
        const auto& row = rows[i];
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameters[80 + i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        EXPECT_EQ (range.interval, row.interval) << row.id;
        // Only the two filter-frequency parameters use a skew (0.3) over 20..20000; every other
        // effect parameter is linear.
        EXPECT_EQ (range.skew, row.skew) << row.id;
        // The framework snaps the reported default (0.866 to 0.87) but starts the parameter at the
        // value given.
        EXPECT_NEAR (defaultOf (row.id), row.def, row.interval / 2) << row.id;
        EXPECT_EQ (p->get(), row.def) << row.id;
    }
}

// engineValueToText(index) returns a formatter taking (value, maximum length). A limit of 1000 is
// used so that length never matters.
TEST (EngineValueToText, TextsByRule)
{
    struct Case { int index; float value; const char* text; };
    // The count cases truncate value times 127: 0.5 gives 63.5 and reads "63", and 0.999 gives
    // 126.87 and reads "126". Undefined, SelfOscPush and MidiUnlearn use the same rule. Tune runs
    // linearly from -100 to +100 cents. The mix levels read 20·log10(value), so 0.5 reads -6.02
    // dB. They reach -80.00 dB at 0.0001 and read "-Inf" just below it. Pan reads value − 0.5 with
    // a side label.
    const Case cases[] = {
        // count
        { 2, 0.0f, "0" }, { 2, 0.5f, "63" }, { 2, 0.999f, "126" }, { 2, 1.0f, "127" },
        { 0, 1.0f, "127" }, { 79, 0.5f, "63" }, { 70, 0.999f, "126" },
        // cents
        { 4, 0.0f, "-100.0 Cents" }, { 4, 0.5f, "0.0 Cents" }, { 4, 1.0f, "100.0 Cents" },
        // octave, ties to even
        { 5, 0.0f, "-24 Semitones" }, { 5, 0.125f, "-24 Semitones" }, { 5, 0.375f, "0 Semitones" },
        { 5, 0.625f, "0 Semitones" }, { 5, 0.875f, "24 Semitones" }, { 5, 1.0f, "24 Semitones" },
        // vibrato and LFO rates
        { 9, 0.0f, "3.00 Hz" }, { 9, 0.6f, "4.85 Hz" }, { 9, 1.0f, "10.00 Hz" },
        { 17, 0.0f, "0.00 Hz" }, { 17, 1.0f, "50.00 Hz" },
        // oscillator pitch
        { 30, 0.0f, "-24.0 Semitones" }, { 30, 0.5f, "0.0 Semitones" }, { 31, 1.0f, "24.0 Semitones" },
        // mix and noise levels
        { 40, 1.0f, "0.00 dB" }, { 40, 0.5f, "-6.02 dB" }, { 41, 0.25f, "-12.04 dB" }, { 41, 0.0f, "-Inf" },
        { 40, 0.0001f, "-80.00 dB" }, { 40, 0.00009f, "-Inf" },
        { 42, 0.0f, "-Inf" }, { 42, 0.5f, "-16.90 dB" }, { 42, 1.0f, "0.00 dB" },
        // pan
        { 62, 0.5f, "0.00 (Center)" }, { 62, 0.0f, "-0.50 (Left)" }, { 69, 1.0f, "0.50 (Right)" },
        { 65, 0.25f, "-0.25 (Left)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engineValueToText (c.index) (c.value, 1000), c.text) << "index " << c.index << " value " << c.value;

    // A tiny length limit never shortens a text.
    EXPECT_EQ (engineValueToText (EngineParam::Tune) (0.0f, 2), "-100.0 Cents");
}

// Maximum lengths as small as 1 still give the full text, so the tree passes its calls through to
// the engine's formatter untrimmed.
TEST_F (ParameterLayoutTest, TreeParametersUseTheEngineTexts)
{
    EXPECT_EQ (byId ("Osc1Mix").getText (0.5f, 3), "-6.02 dB");
    EXPECT_EQ (byId ("Pan1").getText (0.0f, 3), "-0.50 (Left)");
    EXPECT_EQ (byId ("VoiceCount").getText (1.0f, 1), "127");
}
} // namespace
