#pragma once

#include "effects/Modules.h"

#include <cstddef>
#include <string_view>

// The 155 host parameters, written once. The layout builds the host's parameters from these rows
// in this order, the preset library takes its ids from them, the audio path resolves its value
// pointers through them, and tools/export_parameters writes them out for the preset generator.
// The 67 voice and master rows come first; then every module gets the eleven module rows, its
// id and name being the module's prefix and name followed by the row's suffix.
namespace pid
{
enum class Kind
{
    number, // a float over a linear range with a step
    toggle, // on or off, plain value 0 or 1
    choice  // one of a list, plain value its index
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
    bool isStored; // presets and states carry it (the two wheels are played, not stored)
};

constexpr Row number (const char* id, const char* name, float start, float end, float step, float defaultValue,
                      const char* unit = "")
{
    return {id, name, Kind::number, start, end, step, defaultValue, unit, nullptr, 0, true};
}

/** The common knob: 0..10 in steps of 0.01, no unit. */
constexpr Row knob (const char* id, const char* name, float defaultValue)
{
    return number (id, name, 0.0f, 10.0f, 0.01f, defaultValue);
}

constexpr Row toggle (const char* id, const char* name, bool defaultValue)
{
    return {id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, "", nullptr, 0, true};
}

template <std::size_t numNames>
constexpr Row choice (const char* id, const char* name, const char* const (&names)[numNames], int defaultIndex)
{
    return {id, name, Kind::choice, 0.0f, (float) (numNames - 1), 1.0f, (float) defaultIndex, "", names, (int) numNames, true};
}

constexpr Row played (Row row)
{
    row.isStored = false;
    return row;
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
    number ("oscAFreq", "Osc A Freq", -24.0f, 36.0f, 1.0f, 0.0f, "semi"),
    toggle ("oscASaw", "Osc A Saw", true),
    toggle ("oscAPulse", "Osc A Pulse", false),
    knob ("oscAPW", "Osc A Width", 5.05f),
    toggle ("oscASync", "Sync", false),
    number ("oscBFreq", "Osc B Freq", -24.0f, 36.0f, 1.0f, 0.0f, "semi"),
    number ("oscBFine", "Osc B Fine", -60.0f, 60.0f, 0.1f, 0.0f, "cent"),
    toggle ("oscBSaw", "Osc B Saw", true),
    toggle ("oscBTri", "Osc B Tri", false),
    toggle ("oscBPulse", "Osc B Pulse", false),
    knob ("oscBPW", "Osc B Width", 5.05f),
    toggle ("oscBLo", "Osc B Lo Freq", false),
    toggle ("oscBKbd", "Osc B Keyboard", true),
    knob ("mixA", "Mix Osc A", 6.48f),
    knob ("mixB", "Mix Osc B", 0.0f),
    knob ("mixNoise", "Mix Noise", 0.0f),
    knob ("cutoff", "Cutoff", 5.96f),
    knob ("reso", "Resonance", 0.0f),
    knob ("filtEnvAmt", "Env Amount", 3.88f),
    choice ("filtKbd", "Keyboard Track", keyboardTracks, 2),
    choice ("filtRev", "Filter Rev", filterRevisions, 1),
    knob ("velFilter", "Vel to Filter", 0.0f),
    knob ("velAmp", "Vel to Amp", 0.0f),
    knob ("fAtk", "Filter Attack", 0.0f),
    knob ("fDec", "Filter Decay", 5.54f),
    knob ("fSus", "Filter Sustain", 10.0f),
    knob ("fRel", "Filter Release", 0.0f),
    knob ("aAtk", "Amp Attack", 0.0f),
    knob ("aDec", "Amp Decay", 5.54f),
    knob ("aSus", "Amp Sustain", 10.0f),
    knob ("aRel", "Amp Release", 0.28f),
    toggle ("relOn", "Release", true),
    knob ("pmFiltEnv", "Poly Filter Env", 0.0f),
    knob ("pmOscB", "Poly Osc B", 0.0f),
    toggle ("pmToFreqA", "Poly to Freq A", false),
    toggle ("pmToPWA", "Poly to PW A", false),
    toggle ("pmToFilter", "Poly to Filter", false),
    knob ("lfoRate", "LFO Rate", 7.64f),
    toggle ("lfoSync", "LFO Sync", false),
    choice ("lfoDiv", "LFO Division", lfoDivisions, 8),
    knob ("lfoAmount", "LFO Amount", 0.0f),
    toggle ("lfoSaw", "LFO Saw", false),
    toggle ("lfoTri", "LFO Tri", true),
    toggle ("lfoSqr", "LFO Square", false),
    knob ("lfoSrcMix", "Source Mix", 0.0f),
    toggle ("wmFreqA", "Wheel to Freq A", true),
    toggle ("wmFreqB", "Wheel to Freq B", true),
    toggle ("wmPWA", "Wheel to PW A", false),
    toggle ("wmPWB", "Wheel to PW B", false),
    toggle ("wmFilter", "Wheel to Filter", false),
    choice ("voices", "Voices", voiceCounts, 6),
    knob ("glide", "Glide", 0.0f),
    choice ("glideMode", "Glide Mode", glideModes, 0),
    toggle ("unison", "Unison", false),
    choice ("uniVoices", "Unison Voices", unisonCounts, 2),
    knob ("detune", "Detune", 1.52f),
    knob ("drift", "Drift", 1.24f),
    number ("bendRange", "Bend Range", 1.0f, 12.0f, 1.0f, 2.0f, "semi"),
    number ("masterTune", "Master Tune", -100.0f, 100.0f, 0.1f, 0.0f, "cent"),
    number ("volume", "Volume", -60.0f, 6.0f, 0.1f, -8.0f, "dB"),
    played (number ("pitchWheel", "Pitch Wheel", -1.0f, 1.0f, 0.001f, 0.0f)),
    played (number ("modWheel", "Mod Wheel", 0.0f, 1.0f, 0.001f, 0.0f)),
    toggle ("fxOn", "FX", true),
    knob ("drive", "Drive", 0.0f),
    number ("toneLow", "Low", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
    number ("toneHigh", "High", -12.0f, 12.0f, 0.1f, 0.0f, "dB"),
    choice ("fxRouting", "FX Routing", routings, 0),
};

constexpr int numVoiceParams = (int) (sizeof (voiceRows) / sizeof (voiceRows[0]));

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
