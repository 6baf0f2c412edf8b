#pragma once

#include "effects/Modules.h"
#include "engine/SynthParams.h"

#include <cstddef>
#include <string_view>

// The 155 host parameters, written once. The layout builds the host's parameters from these rows
// in this order, the preset library takes its ids from them, the audio path resolves its value
// pointers through them, and tools/export_parameters writes them out for the preset generator.
// The rows need only the module catalogue and the engine's settings block, so they sit here, in
// the lowest folder that uses them, beneath the preset library and everything above it.
// The 67 voice and master rows come first; then every module gets the eleven module rows, its
// id and name being the module's prefix and name followed by the row's suffix.
//
// Each row also says how its plain value reaches the sound (its conversion) and, for the engine's
// per-block settings, which field of vltn::SynthParams it sets; the audio path copies those rows
// in one loop, so a new engine setting is one row here and one field there.
namespace pid
{
enum class Kind
{
    number, // a float over a linear range with a step
    toggle, // on or off, plain value 0 or 1
    choice  // one of a list, plain value its index
};

/** How a plain value becomes the value the sound uses. */
enum class Conversion
{
    plain,      // as stored: semitones, cents, dB
    knob,       // the 0..10 scale as 0..1, not clamped
    toggle,     // on above 0.5
    index,      // a choice index, truncated toward zero
    pulseWidth, // a knob as 0.02..1 of the period
    glideTime   // a knob as 0..2 s, squared
};

/** The plain value raw of a knob as 0..1 (not clamped). */
constexpr float knobValue (float raw) { return raw / 10.0f; }
/** A toggle's plain value as on or off. */
constexpr bool isOn (float raw) { return raw > 0.5f; }
/** A choice's plain value as its index. */
constexpr int indexValue (float raw) { return (int) raw; }
/** A width knob (0..10) as a fraction of the period: the narrowest pulse, 2 %, still sounds. */
constexpr float pulseWidth (float raw) { return 0.02f + 0.98f * knobValue (raw); }

/** A glide knob (0..10) in seconds, up to 2 s, squared so the short glides get most of the travel. */
constexpr float glideSeconds (float raw)
{
    const float k = knobValue (raw);
    return 2.0f * k * k;
}

/** The value of a conversion that gives a number (plain, knob, pulse width, glide time). */
constexpr float numberValue (Conversion conversion, float raw)
{
    switch (conversion)
    {
        case Conversion::knob:
            return knobValue (raw);
        case Conversion::pulseWidth:
            return pulseWidth (raw);
        case Conversion::glideTime:
            return glideSeconds (raw);
        case Conversion::plain:
        case Conversion::toggle:
        case Conversion::index:
        default:
            return raw;
    }
}

/** The engine setting a row writes: at most one of the three, by the type of the field. */
struct EngineField
{
    float vltn::SynthParams::*number = nullptr;
    bool vltn::SynthParams::*flag = nullptr;
    int vltn::SynthParams::*index = nullptr;

    constexpr bool isSet() const { return number != nullptr || flag != nullptr || index != nullptr; }
};

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, step;     // number only
    float defaultValue;         // plain units: the value, 0 or 1, or the choice index
    const char* unit;           // number only; "" when there is none
    const char* const* choices; // choice only
    int numChoices;
    bool isStored;         // presets and states carry it (the two wheels are played, not stored)
    bool isAutomatable;    // the host may automate it; the edition offers few
    Conversion conversion; // how the sound reads it
    EngineField field;     // the engine setting it writes, if any

    constexpr Row by (Conversion c) const
    {
        Row row = *this;
        row.conversion = c;
        return row;
    }
    constexpr Row sets (float vltn::SynthParams::*f) const
    {
        Row row = *this;
        row.field.number = f;
        return row;
    }
    constexpr Row sets (bool vltn::SynthParams::*f) const
    {
        Row row = *this;
        row.field.flag = f;
        return row;
    }
    constexpr Row sets (int vltn::SynthParams::*f) const
    {
        Row row = *this;
        row.field.index = f;
        return row;
    }
    constexpr Row automatable() const
    {
        Row row = *this;
        row.isAutomatable = true;
        return row;
    }
    /** Played, not stored: presets and states leave it out. */
    constexpr Row played() const
    {
        Row row = *this;
        row.isStored = false;
        return row;
    }
};

/** A number over a range; the 0..10 range is read as a knob, any other as it stands. */
constexpr Row number (const char* id, const char* name, float start, float end, float step, float defaultValue,
                      const char* unit = "")
{
    const auto conversion = start == 0.0f && end == 10.0f ? Conversion::knob : Conversion::plain;
    return {id, name, Kind::number, start, end, step, defaultValue, unit, nullptr, 0, true, false, conversion, {}};
}

/** The common knob: 0..10 in steps of 0.01, no unit. */
constexpr Row knob (const char* id, const char* name, float defaultValue)
{
    return number (id, name, 0.0f, 10.0f, 0.01f, defaultValue);
}

constexpr Row toggle (const char* id, const char* name, bool defaultValue)
{
    return {id,   name,  Kind::toggle,       0.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, "", nullptr, 0,
            true, false, Conversion::toggle, {}};
}

template <std::size_t numNames>
constexpr Row choice (const char* id, const char* name, const char* const (&names)[numNames], int defaultIndex)
{
    return {id,    name,           Kind::choice, 0.0f,  (float) (numNames - 1), 1.0f, (float) defaultIndex, "",
            names, (int) numNames, true,         false, Conversion::index,      {}};
}

inline constexpr const char* keyboardTracks[] = {"off", "half", "full"};
inline constexpr const char* filterRevisions[] = {"rev 1/2", "rev 3"};
inline constexpr const char* lfoDivisions[] = {"1/1",  "1/2.", "1/2",   "1/4.", "1/2T", "1/4",   "1/8.",
                                               "1/4T", "1/8",  "1/16.", "1/8T", "1/16", "1/16T", "1/32"};
inline constexpr const char* voiceCounts[] = {"mono", "2", "3", "4", "5", "6", "8", "10", "12", "16"};
inline constexpr const char* glideModes[] = {"off", "on", "legato"};
inline constexpr const char* unisonCounts[] = {"2", "3", "4", "5", "6", "8"};
inline constexpr const char* routings[] = {"serial", "parallel"};

inline constexpr Row voiceRows[] = {
    number ("oscAFreq", "Osc A Freq", -24.0f, 36.0f, 1.0f, 0.0f, "semi").sets (&vltn::SynthParams::oscAFreq),
    toggle ("oscASaw", "Osc A Saw", true).sets (&vltn::SynthParams::oscASaw),
    toggle ("oscAPulse", "Osc A Pulse", false).sets (&vltn::SynthParams::oscAPulse),
    knob ("oscAPW", "Osc A Width", 5.05f).by (Conversion::pulseWidth).sets (&vltn::SynthParams::oscAPW),
    toggle ("oscASync", "Sync", false).sets (&vltn::SynthParams::oscASync),
    number ("oscBFreq", "Osc B Freq", -24.0f, 36.0f, 1.0f, 0.0f, "semi").sets (&vltn::SynthParams::oscBFreq),
    number ("oscBFine", "Osc B Fine", -60.0f, 60.0f, 0.1f, 0.0f, "cent").sets (&vltn::SynthParams::oscBFine),
    toggle ("oscBSaw", "Osc B Saw", true).sets (&vltn::SynthParams::oscBSaw),
    toggle ("oscBTri", "Osc B Tri", false).sets (&vltn::SynthParams::oscBTri),
    toggle ("oscBPulse", "Osc B Pulse", false).sets (&vltn::SynthParams::oscBPulse),
    knob ("oscBPW", "Osc B Width", 5.05f).by (Conversion::pulseWidth).sets (&vltn::SynthParams::oscBPW),
    toggle ("oscBLo", "Osc B Lo Freq", false).sets (&vltn::SynthParams::oscBLo),
    toggle ("oscBKbd", "Osc B Keyboard", true).sets (&vltn::SynthParams::oscBKbd),
    knob ("mixA", "Mix Osc A", 6.48f).sets (&vltn::SynthParams::mixA),
    knob ("mixB", "Mix Osc B", 0.0f).sets (&vltn::SynthParams::mixB),
    knob ("mixNoise", "Mix Noise", 0.0f).sets (&vltn::SynthParams::mixNoise),
    knob ("cutoff", "Cutoff", 5.96f).sets (&vltn::SynthParams::cutoff),
    knob ("reso", "Resonance", 0.0f).sets (&vltn::SynthParams::reso),
    knob ("filtEnvAmt", "Env Amount", 3.88f).sets (&vltn::SynthParams::filtEnvAmt),
    choice ("filtKbd", "Keyboard Track", keyboardTracks, 2).sets (&vltn::SynthParams::filtKbd),
    choice ("filtRev", "Filter Rev", filterRevisions, 1).sets (&vltn::SynthParams::filtRev),
    knob ("velFilter", "Vel to Filter", 0.0f).sets (&vltn::SynthParams::velFilter),
    knob ("velAmp", "Vel to Amp", 0.0f).sets (&vltn::SynthParams::velAmp),
    knob ("fAtk", "Filter Attack", 0.0f).sets (&vltn::SynthParams::fAtk),
    knob ("fDec", "Filter Decay", 5.54f).sets (&vltn::SynthParams::fDec),
    knob ("fSus", "Filter Sustain", 10.0f).sets (&vltn::SynthParams::fSus),
    knob ("fRel", "Filter Release", 0.0f).sets (&vltn::SynthParams::fRel),
    knob ("aAtk", "Amp Attack", 0.0f).sets (&vltn::SynthParams::aAtk),
    knob ("aDec", "Amp Decay", 5.54f).sets (&vltn::SynthParams::aDec),
    knob ("aSus", "Amp Sustain", 10.0f).sets (&vltn::SynthParams::aSus),
    knob ("aRel", "Amp Release", 0.28f).sets (&vltn::SynthParams::aRel),
    toggle ("relOn", "Release", true).sets (&vltn::SynthParams::relOn),
    knob ("pmFiltEnv", "Poly Filter Env", 0.0f).sets (&vltn::SynthParams::pmFiltEnv),
    knob ("pmOscB", "Poly Osc B", 0.0f).sets (&vltn::SynthParams::pmOscB),
    toggle ("pmToFreqA", "Poly to Freq A", false).sets (&vltn::SynthParams::pmToFreqA),
    toggle ("pmToPWA", "Poly to PW A", false).sets (&vltn::SynthParams::pmToPWA),
    toggle ("pmToFilter", "Poly to Filter", false).sets (&vltn::SynthParams::pmToFilter),
    knob ("lfoRate", "LFO Rate", 7.64f),
    toggle ("lfoSync", "LFO Sync", false),
    choice ("lfoDiv", "LFO Division", lfoDivisions, 8),
    knob ("lfoAmount", "LFO Amount", 0.0f),
    toggle ("lfoSaw", "LFO Saw", false),
    toggle ("lfoTri", "LFO Tri", true),
    toggle ("lfoSqr", "LFO Square", false),
    knob ("lfoSrcMix", "Source Mix", 0.0f),
    toggle ("wmFreqA", "Wheel to Freq A", true).sets (&vltn::SynthParams::wmFreqA),
    toggle ("wmFreqB", "Wheel to Freq B", true).sets (&vltn::SynthParams::wmFreqB),
    toggle ("wmPWA", "Wheel to PW A", false).sets (&vltn::SynthParams::wmPWA),
    toggle ("wmPWB", "Wheel to PW B", false).sets (&vltn::SynthParams::wmPWB),
    toggle ("wmFilter", "Wheel to Filter", false).sets (&vltn::SynthParams::wmFilter),
    choice ("voices", "Voices", voiceCounts, 6),
    knob ("glide", "Glide", 0.0f).by (Conversion::glideTime).sets (&vltn::SynthParams::glide).automatable(),
    choice ("glideMode", "Glide Mode", glideModes, 0).sets (&vltn::SynthParams::glideMode).automatable(),
    toggle ("unison", "Unison", false),
    choice ("uniVoices", "Unison Voices", unisonCounts, 2),
    knob ("detune", "Detune", 1.52f).sets (&vltn::SynthParams::detune),
    knob ("drift", "Drift", 1.24f).sets (&vltn::SynthParams::drift),
    number ("bendRange", "Bend Range", 1.0f, 12.0f, 1.0f, 2.0f, "semi").sets (&vltn::SynthParams::bendRange),
    number ("masterTune", "Master Tune", -100.0f, 100.0f, 0.1f, 0.0f, "cent").sets (&vltn::SynthParams::masterTune),
    number ("volume", "Volume", -60.0f, 6.0f, 0.1f, -8.0f, "dB").automatable(),
    number ("pitchWheel", "Pitch Wheel", -1.0f, 1.0f, 0.001f, 0.0f).automatable().played(),
    number ("modWheel", "Mod Wheel", 0.0f, 1.0f, 0.001f, 0.0f).automatable().played(),
    toggle ("fxOn", "FX", true),
    knob ("drive", "Drive", 0.0f),
    number ("toneLow", "Low", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
    number ("toneHigh", "High", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
    choice ("fxRouting", "FX Routing", routings, 0),
};

constexpr int numVoiceParams = (int) (sizeof (voiceRows) / sizeof (voiceRows[0]));

/** True when every engine field is written by one row at most, through a conversion that gives
    its type: a toggle for a bool, an index for an int, a number for a float. */
constexpr bool engineFieldsAreConsistent()
{
    for (int i = 0; i < numVoiceParams; ++i)
    {
        const auto& f = voiceRows[i].field;
        const auto c = voiceRows[i].conversion;
        if ((f.number != nullptr) + (f.flag != nullptr) + (f.index != nullptr) > 1)
            return false;
        if (f.flag != nullptr && c != Conversion::toggle)
            return false;
        if (f.index != nullptr && c != Conversion::index)
            return false;
        if (f.number != nullptr && (c == Conversion::toggle || c == Conversion::index))
            return false;
        for (int j = 0; j < i; ++j)
        {
            const auto& g = voiceRows[j].field;
            if ((f.number != nullptr && f.number == g.number) || (f.flag != nullptr && f.flag == g.flag) ||
                (f.index != nullptr && f.index == g.index))
                return false;
        }
    }
    return true;
}
static_assert (engineFieldsAreConsistent(), "each engine field has one row, converted to its type");

/** The host index of a voice or master id. Used in constant expressions, where an unknown id
    stops the build. */
constexpr int index (std::string_view id)
{
    for (int i = 0; i < numVoiceParams; ++i)
        if (id == voiceRows[i].id)
            return i;
    throw "no voice or master parameter has this id";
}

/** The eleven parameters of every module, in host order. */
enum ModuleParam
{
    model,
    knobA,
    knobB,
    knobC,
    knobD,
    knobE,
    knobF,
    s1,
    s2,
    sel,
    mix,
    numModuleParams
};

constexpr int numKnobs = 6; // A to F

struct ModuleRow
{
    const char* suffix;     // after the module's prefix in the id
    const char* nameSuffix; // after the module's name in the display name
    Kind kind;
    float defaultValue; // most modules'; see moduleRow
};

inline constexpr const char* selections[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

inline constexpr ModuleRow moduleRows[numModuleParams] = {
    {"Model", " Model", Kind::choice, 0.0f}, {"A", " A", Kind::number, 5.0f},     {"B", " B", Kind::number, 5.0f},
    {"C", " C", Kind::number, 5.0f},         {"D", " D", Kind::number, 5.0f},     {"E", " E", Kind::number, 5.0f},
    {"F", " F", Kind::number, 5.0f},         {"S1", " S1", Kind::toggle, 0.0f},   {"S2", " S2", Kind::toggle, 0.0f},
    {"Sel", " Select", Kind::choice, 0.0f},  {"Mix", " Mix", Kind::number, 5.0f},
};

/** Module m's parameter k as a row whose id and name are the suffixes (the module's prefix and
    name go before them). Knobs and Mix are 0..10 knobs; Sel chooses one of the selections; Model
    has one choice per model of the module, named by the catalogue (choices is empty). The Space
    starts on its hall with a larger, duller room, the Chop with S1 on. */
Row moduleRow (vltn::ModuleId m, ModuleParam k);

constexpr int numParams = numVoiceParams + vltn::numModules * numModuleParams;
static_assert (numParams == 155, "the host sees 155 parameters");
} // namespace pid
