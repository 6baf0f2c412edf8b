/*
 * Holds the fixed tables that tie each module to its selectable models, each model to an effect
 * type, and each type to its control captions. The lookups go from module and model index to
 * effect type to caption row, and moduleLabels then removes what the chosen model does not offer.
 * The tables are joined purely by position, so their order has to agree with the ModuleId and
 * FXType values. Module and type values out of range give empty results, while model and division
 * indices are clamped.
 */
#include "effects/Modules.h"

namespace vltn
{
namespace
{
// Each entry is the label, the effect type and the variant. A variant of 0 or more fixes one
// choice of that type; -1 leaves the type's own choice list, if it has one, to the user.
constexpr ModuleModel driveModels[] = {
    {"tube", FXType::distortion, 0}, {"tape", FXType::distortion, 1},      {"op amp", FXType::distortion, 2},
    {"fold", FXType::distortion, 3}, {"compress", FXType::compressor, -1}, {"multiband", FXType::multiband, -1},
};

constexpr ModuleModel lofiModels[] = {
    {"sample", FXType::bitcrusher, 0},
    {"tape", FXType::bitcrusher, 1},
    {"digital", FXType::bitcrusher, 2},
};

constexpr ModuleModel chopModels[] = {
    {"stutter", FXType::chop, 0},
    {"reverse", FXType::chop, 1},
    {"shuffle", FXType::chop, 2},
};

constexpr ModuleModel grainModels[] = {
    {"classic", FXType::grain, 0},
    {"crystal", FXType::grain, 1},
};

constexpr ModuleModel vibeModels[] = {
    {"chorus", FXType::chorus, -1},     {"jun-6", FXType::jun6, -1},    {"flanger", FXType::flanger, -1},
    {"bl-20", FXType::bl20Flanger, -1}, {"phaser", FXType::phaser, -1}, {"pan", FXType::stereoPan, -1},
};

constexpr ModuleModel scanModels[] = {
    {"filter", FXType::multiFilter, -1},
    {"eq", FXType::paramEq, -1},
    {"spectral", FXType::spectral, -1},
};

constexpr ModuleModel delayModels[] = {
    {"digital", FXType::delay, -1},
    {"tape", FXType::tapeEcho, -1},
    {"bbd", FXType::bbd, -1},
    {"pitch", FXType::psDelay, -1},
};

// All four models share one effect type, so switching between them does not trigger the reset that
// FXSlot::set performs on a change of type.
constexpr ModuleModel spaceModels[] = {
    {"room", FXType::reverb, 0},
    {"plate", FXType::reverb, 1},
    {"hall", FXType::reverb, 2},
    {"spring", FXType::reverb, 3},
};

// Indexed by ModuleId. modelCounts, highestModel and the name and prefix arrays below follow the
// same order, so a new or moved module has to change in all of them.
constexpr const ModuleModel* modelTables[numModules] = {driveModels, lofiModels, chopModels,  grainModels,
                                                        vibeModels,  scanModels, delayModels, spaceModels};

// The pointers in modelTables carry no length, so the counts are kept here.
constexpr int modelCounts[numModules] = {6, 3, 3, 2, 6, 3, 4, 4};
// The last valid index of each table, one less than its count; moduleLabels clamps to it before
// indexing.
constexpr int highestModel[numModules] = {5, 2, 2, 1, 5, 2, 3, 3};

// Compares the arrays with literal sizes. Adding a model means updating its number here as well as
// in modelCounts and highestModel.
static_assert (std::size (driveModels) == 6 && std::size (lofiModels) == 3 && std::size (chopModels) == 3 &&
               std::size (grainModels) == 2 && std::size (vibeModels) == 6 && std::size (scanModels) == 3 &&
               std::size (delayModels) == 4 && std::size (spaceModels) == 4);

// Indexed by FXType, with the effects after "none" in the same order as FXSlot::Effects.
constexpr const char* typeNames[numFXTypes] = {
    "none",       "reverb",     "delay",         "tape echo", "ps delay",   "chorus",       "jun-6",
    "flanger",    "phaser",     "compressor",    "multiband", "bitcrusher", "multi filter", "param eq",
    "stereo pan", "distortion", "bl-20 flanger", "chop",      "grain",      "bbd",          "spectral"};

constexpr const char* divisions[] = {"1/16", "1/16.", "1/8", "1/8.", "1/4", "1/4.", "1/2", "1/2.", "1/1"};
// Lengths in quarter notes, index for index with divisions. A dotted value is one and a half times
// the plain one: 1/8 is 0.5, so 1/8. is 0.75.
constexpr float beats[] = {0.25f, 0.375f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

// One row of captions; nullptr marks the end of a choice list, and the word "divisions"
// stands for the nine tempo divisions.
struct CaptionRow
{
    const char* knobs[6];
    const char* s1;
    const char* s2;
    const char* selector;
    // Entries a row does not list are null, and slotLabels skips them. The longest list at present
    // has six names.
    const char* choices[7];
};

// Recognised by its address, not its text, so rows must use this constant rather than repeat the
// literal.
constexpr const char* tempoDivisions = "divisions";

// Indexed by FXType, one row per type. An empty string marks a control the type does not use.
constexpr CaptionRow captions[numFXTypes] = {
    /* none */ {},
    /* reverb */ {{"size", "damping", "predelay", "", "", ""}, "", "", "", {}},
    /* delay */ {{"time", "feedback", "tone", "hp", "spread", ""}, "sync", "ping-pong", "division", {tempoDivisions}},
    /* tape echo */ {{"time", "intensity", "wow", "saturation", "spread", "input"}, "sync", "", "division", {tempoDivisions}},
    /* ps delay */ {{"time", "feedback", "pitch", "spray", "hp", "lp"}, "sync", "", "division", {tempoDivisions}},
    /* chorus */
    {{"rate", "depth", "delay", "feedback", "", ""}, "stereo", "triangle", "voices", {"1 voice", "2 voices", "3 voices"}},
    /* jun-6 */ {{"rate", "depth", "phase", "", "", ""}, "", "", "", {}},
    /* flanger */ {{"rate", "depth", "feedback", "manual", "lp", "hp"}, "stereo", "invert", "", {}},
    /* phaser */ {{"rate", "feedback", "frequency", "amount", "spread", ""}, "", "", "poles", {"2", "4", "6", "8", "12"}},
    /* compressor */ {{"threshold", "ratio", "attack", "release", "makeup", ""}, "auto", "", "", {}},
    /* multiband */ {{"low / mid", "mid / high", "threshold", "ratio", "output", "input"}, "", "", "", {}},
    /* bitcrusher */
    {{"bits", "downsample", "noise", "tone", "wow", "drive"}, "", "", "character", {"sample", "tape", "digital"}},
    /* multi filter */ {{"frequency", "resonance", "comb", "", "", ""}, "", "", "mode", {"lp", "hp", "bp", "notch", "comb"}},
    /* param eq */ {{"low freq", "low gain", "mid freq", "mid gain", "high freq", "high gain"}, "", "", "", {}},
    /* stereo pan */ {{"rate", "amount", "", "", "", ""}, "sync", "", "division", {tempoDivisions}},
    /* distortion */
    {{"drive", "tone", "output", "cutoff", "resonance", ""},
     "filter",
     "post",
     "shape",
     {"tube", "tape", "op amp", "fold", "overdrive", "fuzz"}},
    /* bl-20 flanger */ {{"rate", "depth", "feedback", "manual", "", ""}, "", "", "", {}},
    /* chop */ {{"rate", "depth", "gate", "fade", "repeats", "smear"}, "", "triplet", "mode", {"stutter", "reverse", "shuffle"}},
    /* grain */
    {{"size", "texture", "pitch", "spread", "feedback", "jitter"}, "reverse", "freeze", "mode", {"classic", "crystal"}},
    /* bbd */ {{"time", "feedback", "clock", "noise", "modulation", "input"}, "sync", "ping-pong", "division", {tempoDivisions}},
    /* spectral */
    {{"centre", "motion", "blur", "tilt", "width", "resonance"}, "freeze", "invert", "mode", {"band", "tilt", "wash"}},
};

// The cast turns a negative value into a very large one, so a single comparison rejects both ends.
bool isModule (ModuleId m) { return static_cast<unsigned> (m) < static_cast<unsigned> (numModules); }

juce::String caption (const char* text) { return text != nullptr ? juce::String (text) : juce::String(); }
} // namespace

juce::StringArray fxTypeNames() { return juce::StringArray (typeNames, numFXTypes); }

// An unknown module gets a count of 0 along with the null table, so a loop over the count, as in
// FXSlot's canSelect, never touches the pointer.
ModuleModels moduleModels (ModuleId m)
{
    if (!isModule (m))
        return {nullptr, 0};
    const auto i = static_cast<int> (m);
    return {modelTables[i], modelCounts[i]};
}

const char* moduleName (ModuleId m)
{
    static constexpr const char* names[numModules] = {"Drive", "Lofi", "Chop", "Grain", "Vibe", "Scan", "Delay", "Space"};
    return isModule (m) ? names[static_cast<int> (m)] : "";
}

const char* modulePrefix (ModuleId m)
{
    static constexpr const char* ids[numModules] = {"mDrive", "mLofi", "mChop", "mGrain", "mVibe", "mScan", "mDelay", "mSpace"};
    return isModule (m) ? ids[static_cast<int> (m)] : "";
}

SlotLabels slotLabels (FXType t)
{
    SlotLabels labels;
    const auto index = static_cast<unsigned> (t);
    // Type 0 is "none" and has no controls, so it returns the same default labels as a value
    // outside the table.
    if (index < 1 || index >= static_cast<unsigned> (numFXTypes))
        return labels;

    const auto& row = captions[index];
    for (int k = 0; k < 6; ++k)
        labels.knobs[k] = caption (row.knobs[k]);
    labels.s1 = caption (row.s1);
    labels.s2 = caption (row.s2);
    labels.selector = caption (row.selector);

    // A pointer comparison. A row without choices has null here, takes the other branch and adds
    // nothing.
    if (row.choices[0] == tempoDivisions)
        labels.choices = divisionNames();
    else
        for (auto* choice : row.choices)
            if (choice != nullptr)
                labels.choices.add (choice);
    return labels;
}

SlotLabels moduleLabels (ModuleId m, int model)
{
    if (!isModule (m))
        return {};

    const auto i = static_cast<int> (m);
    // The model index is clamped rather than rejected: for Drive, 9 selects entry 5, "multiband",
    // and -1 selects entry 0, "tube".
    const auto& chosen = modelTables[i][juce::jlimit (0, highestModel[i], model)];
    auto labels = slotLabels (chosen.fxType);

    // The "wow" knob belongs to the Lofi "tape" model alone.
    if (chosen.fxType == FXType::bitcrusher && chosen.variant != 1)
        labels.knobs[4] = {};

    // A model that fixes the variant offers no choice.
    if (chosen.variant >= 0)
    {
        // Drive's "fold" has variant 3, so the "shape" selector and its six names disappear;
        // Vibe's "phaser" has -1 and keeps its "poles" list.
        labels.selector = {};
        labels.choices.clear();
    }
    return labels;
}

// The limit of 8 is the last of the nine entries and has to follow the size of beats. An index of
// -3 gives 0.25 and 20 gives 4.
float divisionBeats (int index) { return beats[juce::jlimit (0, 8, index)]; }

juce::StringArray divisionNames() { return juce::StringArray (divisions, static_cast<int> (std::size (divisions))); }
} // namespace vltn
