/*
 * Builds the plugin's parameter layout: one normalised float parameter per engine index, followed
 * by the fixed effect parameters. The engine IDs come from expanding TAMO_ENGINE_PARAMETERS with a
 * stringizing macro, so their order is that list's order, and getEngineParameterId maps engine
 * index i to entry i - 1. For each engine index, textRuleFor picks a display rule and valueText
 * turns a normalised value into text by that rule. engineValueToText binds the rule to a callback,
 * and that callback is what the host and generic editors call for value text.
 */
#include "ParameterTable.h"

#include "VornParams.h"

#include <cmath>
#include <iterator>

// Each entry of the macro list becomes one string literal of its own name. The array size is fixed
// at count - 1, so a list with more entries than that fails to compile.
const char* const engineParameterIds[EngineParam::count - 1] = {
#define TAMO_ENGINE_PARAMETER_ID(id) #id,
    TAMO_ENGINE_PARAMETERS (TAMO_ENGINE_PARAMETER_ID)
#undef TAMO_ENGINE_PARAMETER_ID
};

const char* getEngineParameterId (int index) noexcept
{
    // The cast to unsigned comes before the subtraction. Index 0 therefore wraps to the largest
    // unsigned value, and negatives become large values too, so one comparison rejects 0,
    // negatives and indexes past the table. Example: index 0 gives slot 4294967295 and
    // "Undefined"; index 1 gives slot 0, the first ID.
    const auto slot = static_cast<unsigned> (index) - 1u;
    return slot < std::size (engineParameterIds) ? engineParameterIds[slot] : "Undefined";
}

namespace
{
enum class TextRule { count, cents, octave, vibratoHz, lfoHz, semitones, mixDb, noiseDb, pan };

// The named indexes get their own rules. Every other index falls through to the pan range check,
// and anything outside that range is shown as a 0..127 count.
TextRule textRuleFor (int index) noexcept
{
    using namespace EngineParam;
    switch (index)
    {
        case Tune:         return TextRule::cents;
        case Octave:       return TextRule::octave;
        case VibratoRate:  return TextRule::vibratoHz;
        case LfoFrequency: return TextRule::lfoHz;
        case Osc1Pitch:
        case Osc2Pitch:    return TextRule::semitones;
        case Osc1Mix:
        case Osc2Mix:      return TextRule::mixDb;
        case NoiseMix:     return TextRule::noiseDb;
        default: break;
    }
    // This relies on Pan1..Pan8 being consecutive engine indexes.
    return (index >= Pan1 && index <= Pan8) ? TextRule::pan : TextRule::count;
}

// Takes a linear gain and returns decibels with two decimals. Zero, negative gains and anything
// under -80 dB show as "-Inf". Example: 0.5 gives 20 * log10 (0.5) = -6.02 dB; 0.0001 gives
// exactly -80, which is not below the limit and so shows as "-80.00 dB".
juce::String levelText (float level)
{
    if (level <= 0.0f)
        return "-Inf";

    const float db = 20.0f * std::log10 (level);
    if (db < -80.0f)
        return "-Inf";

    return juce::String ((double) db, 2) + " dB";
}

juce::String valueText (TextRule rule, float v)
{
    switch (rule)
    {
        case TextRule::count:
            // The cast truncates toward zero, so v = 0.5 gives 63.5 and shows 63, and only v = 1
            // shows 127.
            return juce::String ((int) (v * 127.0f));

        case TextRule::cents:
            // Maps the normalised range linearly onto -100..+100 cents: v = 0 gives -100.0, v =
            // 0.5 gives 0.0, v = 1 gives 100.0.
            return juce::String ((double) (v * 200.0f - 100.0f), 1) + " Cents";

        // v * 4 picks one of five steps, which are then offset to -2..+2 octaves. Example: v =
        // 0.75 gives 3, so (3 - 2) * 12 = 12 Semitones.
        case TextRule::octave:
            // nearbyint rounds ties to even under the default rounding mode: 0.5 -> 0, 2.5 -> 2.
            return juce::String ((double) ((std::nearbyint (v * 4.0f) - 2.0f) * 12.0f), 0) + " Semitones";

        case TextRule::vibratoHz:
            // An exponential curve over v. At v = 0 the exponential term is 0, so the text is 3.00
            // Hz, and the rate rises ever faster as v grows.
            return juce::String ((double) ((std::exp (v * 2.9957323f) - 1.0f) / 19.0f * 7.0f + 3.0f), 2) + " Hz";

        case TextRule::lfoHz:
            // The same kind of curve with no offset, so v = 0 shows 0.00 Hz.
            return juce::String ((double) ((std::exp (v * 4.7957907f) - 1.0f) / 120.0f * 50.0f + 0.0f), 2) + " Hz";

        case TextRule::semitones:
            // The continuous form of the octave rule, without rounding. v = 0.25 gives -12.0 and v
            // = 0.5 gives 0.0 Semitones.
            return juce::String ((double) ((v * 4.0f - 2.0f) * 12.0f), 1) + " Semitones";

        case TextRule::mixDb:
            return levelText (v);

        case TextRule::noiseDb:
            // First bends v into a linear level on a curve, then shows that level in dB. At v = 0
            // the level is 0, which shows as "-Inf".
            return levelText ((std::exp (v * 3.583519f) - 1.0f) / 35.0f + 0.0f);

        case TextRule::pan:
        {
            // Centred on 0.5. v = 0.25 shows "-0.25 (Left)", v = 0.5 shows "0.00 (Center)" and v =
            // 1 shows "0.50 (Right)".
            const float p = v - 0.5f;
            const char* side = p < 0.0f ? " (Left)" : (p > 0.0f ? " (Right)" : " (Center)");
            return juce::String ((double) p, 2) + side;
        }
    }
    // Reached only for a value outside the enumerators; it yields an empty text.
    return {};
}

// Effect parameters carry ParameterID version 1, like the engine parameters. A skew below 1, as in
// the filter ranges, gives more of the knob travel to the low end of the range.
std::unique_ptr<juce::AudioParameterFloat> makeEffectParameter (const char* id, const char* name,
                                                                float start, float end, float interval,
                                                                float skew, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), name,
                                                        juce::NormalisableRange<float> (start, end, interval, skew),
                                                        defaultValue);
}
} // namespace

std::function<juce::String (float, int)> engineValueToText (int index)
{
    // Looks up the rule once, when the callback is made, so each later call only formats the
    // value.
    return [rule = textRuleFor (index)] (float value, int) { return valueText (rule, value); };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The per-index defaults of the engine parameters come from this object's values array.
    const VornParams defaults;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // 80 engine parameters plus 13 effect parameters.
    parameters.reserve (93);

    // Starts at index 0, whose ID is "Undefined", so the first parameter is registered under that
    // ID. Names are the IDs passed through juce::translate, so they equal the IDs unless a
    // translation is loaded.
    for (int index = 0; index < numEngineParameters; ++index)
    {
        const juce::String id (getEngineParameterId (index));
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID (id, 1), juce::translate (id),
            juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f), defaults.values[index],
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (engineValueToText (index))));
    }

    parameters.push_back (makeEffectParameter ("reverbDryWet", "Reverb Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f));
    parameters.push_back (makeEffectParameter ("reverbDecay", "Reverb Decay", 0.0f, 1.0f, 0.01f, 1.0f, 0.25f));
    parameters.push_back (makeEffectParameter ("reverbWidth", "Reverb Width", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f));
    parameters.push_back (makeEffectParameter ("reverbDamp", "Reverb Damp", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f));
    parameters.push_back (makeEffectParameter ("reverbPredelay", "Reverb Predelay", 0.0f, 100.0f, 0.1f, 1.0f, 10.0f));
    parameters.push_back (makeEffectParameter ("reverbInputLPF", "Reverb Input LPF", 20.0f, 20000.0f, 1.0f, 0.3f, 20000.0f));
    parameters.push_back (makeEffectParameter ("reverbInputHPF", "Reverb Input HPF", 20.0f, 20000.0f, 1.0f, 0.3f, 20.0f));
    parameters.push_back (makeEffectParameter ("phaserMix", "Phaser Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f));
    parameters.push_back (makeEffectParameter ("phaserDepth", "Phaser Depth", 0.0f, 1.0f, 0.01f, 1.0f, 0.866f));
    parameters.push_back (makeEffectParameter ("phaserFeedback", "Phaser Feedback", 0.05f, 0.95f, 0.01f, 1.0f, 0.5f));
    parameters.push_back (makeEffectParameter ("phaserRate", "Phaser Rate", 0.0f, 1.0f, 0.01f, 1.0f, 0.283f));
    parameters.push_back (makeEffectParameter ("phaserStages", "Phaser Stages", 1.0f, 12.0f, 1.0f, 1.0f, 3.0f));
    parameters.push_back (makeEffectParameter ("phaserAnalog", "Phaser Analog", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f));

    return { parameters.begin(), parameters.end() };
}
