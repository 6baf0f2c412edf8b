/*
 * Compares the catalogue of modules, models, captions and note divisions with tables written out
 * by hand. One table lists the models of each module, another the captions of each effect type,
 * and loops walk both against the lookup functions. The remaining tests cover what the tables
 * can't: indices out of range, and captions that a module hides because its model already fixes
 * the setting. The numeric order of the effect types matters, as their names are looked up by that
 * number.
 */
#include "effects/Modules.h"

#include <gtest/gtest.h>

namespace vltn
{
namespace
{
// One module's expected entry. The order of models counts, since a model is addressed by its index
// in this list.
struct ModelRow
{
    ModuleId module;
    const char* name;
    const char* prefix;
    std::vector<ModuleModel> models;
};

// Built once on first use and returned by reference. A variant of 0 or more is the effect's
// selector value fixed by the model; with -1 the selector, where the effect has one, stays with
// the user. Drive lists four of the distortion's six shapes, so overdrive and fuzz are not among
// its models.
const std::vector<ModelRow>& expectedModules()
{
    static const std::vector<ModelRow> rows{
        {ModuleId::drive,
         "Drive",
         "mDrive",
         {{"tube", FXType::distortion, 0},
          {"tape", FXType::distortion, 1},
          {"op amp", FXType::distortion, 2},
          {"fold", FXType::distortion, 3},
          {"compress", FXType::compressor, -1},
          {"multiband", FXType::multiband, -1}}},
        {ModuleId::lofi,
         "Lofi",
         "mLofi",
         {{"sample", FXType::bitcrusher, 0}, {"tape", FXType::bitcrusher, 1}, {"digital", FXType::bitcrusher, 2}}},
        {ModuleId::chop,
         "Chop",
         "mChop",
         {{"stutter", FXType::chop, 0}, {"reverse", FXType::chop, 1}, {"shuffle", FXType::chop, 2}}},
        {ModuleId::grain, "Grain", "mGrain", {{"classic", FXType::grain, 0}, {"crystal", FXType::grain, 1}}},
        {ModuleId::vibe,
         "Vibe",
         "mVibe",
         {{"chorus", FXType::chorus, -1},
          {"jun-6", FXType::jun6, -1},
          {"flanger", FXType::flanger, -1},
          {"bl-20", FXType::bl20Flanger, -1},
          {"phaser", FXType::phaser, -1},
          {"pan", FXType::stereoPan, -1}}},
        {ModuleId::scan,
         "Scan",
         "mScan",
         {{"filter", FXType::multiFilter, -1}, {"eq", FXType::paramEq, -1}, {"spectral", FXType::spectral, -1}}},
        {ModuleId::delay,
         "Delay",
         "mDelay",
         {{"digital", FXType::delay, -1},
          {"tape", FXType::tapeEcho, -1},
          {"bbd", FXType::bbd, -1},
          {"pitch", FXType::psDelay, -1}}},
        {ModuleId::space,
         "Space",
         "mSpace",
         {{"room", FXType::reverb, 0}, {"plate", FXType::reverb, 1}, {"hall", FXType::reverb, 2}, {"spring", FXType::reverb, 3}}},
    };
    return rows;
}

TEST (ModuleCatalogue, ModulesNamesPrefixesAndModelTables)
{
    for (const auto& row : expectedModules())
    {
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (moduleName (row.module), row.name);
        EXPECT_STREQ (modulePrefix (row.module), row.prefix);

        const auto table = moduleModels (row.module);
        // These two assertions stop the test before the loop, which would otherwise read through a
        // null table or past the end of the expected row.
        ASSERT_NE (table.models, nullptr);
        ASSERT_EQ (table.count, (int) row.models.size());
        for (int i = 0; i < table.count; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_STREQ (table.models[i].modelName, row.models[(size_t) i].modelName);
            EXPECT_EQ (table.models[i].fxType, row.models[(size_t) i].fxType);
            EXPECT_EQ (table.models[i].variant, row.models[(size_t) i].variant);
        }
    }
}

TEST (ModuleCatalogue, OutOfRangeModulesGiveNothing)
{
    // 8 is the first value after the eight modules, so it catches a bound that is off by one; -1
    // and 1000 lie well outside on either side.
    for (int m : {8, -1, 1000})
    {
        const auto module = static_cast<ModuleId> (m);
        EXPECT_EQ (moduleModels (module).models, nullptr);
        EXPECT_EQ (moduleModels (module).count, 0);
        // EXPECT_STREQ treats a null pointer and an empty string as different, so this also
        // demands that the lookup returns a real string.
        EXPECT_STREQ (moduleName (module), "");
        EXPECT_STREQ (modulePrefix (module), "");
        EXPECT_TRUE (moduleLabels (module, 0).selector.isEmpty());
        EXPECT_TRUE (moduleLabels (module, 0).knobs[0].isEmpty());
    }
}

TEST (ModuleCatalogue, EffectTypeNames)
{
    // The position of each name must equal the number of its effect type, with none at 0 and
    // spectral at 20. A type inserted in the middle shifts all names after it.
    const juce::StringArray expected{"none",         "reverb",   "delay",      "tape echo",  "ps delay",      "chorus",
                                     "jun-6",        "flanger",  "phaser",     "compressor", "multiband",     "bitcrusher",
                                     "multi filter", "param eq", "stereo pan", "distortion", "bl-20 flanger", "chop",
                                     "grain",        "bbd",      "spectral"};
    EXPECT_EQ (fxTypeNames(), expected);
}

// Expected captions of one effect type, where an empty string means that the control has no
// caption. The knobs list needs exactly six entries, as the comparison reads indices 0 to 5
// without checking its size.
struct CaptionCase
{
    FXType type;
    std::vector<const char*> knobs;
    const char* s1;
    const char* s2;
    const char* selector;
    std::vector<const char*> choices;
};

// Shared by the five effect types whose selector picks a note length; the dot marks a dotted note,
// one and a half times as long.
const std::vector<const char*> divisions{"1/16", "1/16.", "1/8", "1/8.", "1/4", "1/4.", "1/2", "1/2.", "1/1"};

const std::vector<CaptionCase>& captionCases()
{
    static const std::vector<CaptionCase> cases{
        {FXType::reverb, {"size", "damping", "predelay", "", "", ""}, "", "", "", {}},
        {FXType::delay, {"time", "feedback", "tone", "hp", "spread", ""}, "sync", "ping-pong", "division", divisions},
        {FXType::tapeEcho, {"time", "intensity", "wow", "saturation", "spread", "input"}, "sync", "", "division", divisions},
        {FXType::psDelay, {"time", "feedback", "pitch", "spray", "hp", "lp"}, "sync", "", "division", divisions},
        {FXType::chorus,
         {"rate", "depth", "delay", "feedback", "", ""},
         "stereo",
         "triangle",
         "voices",
         {"1 voice", "2 voices", "3 voices"}},
        {FXType::jun6, {"rate", "depth", "phase", "", "", ""}, "", "", "", {}},
        {FXType::flanger, {"rate", "depth", "feedback", "manual", "lp", "hp"}, "stereo", "invert", "", {}},
        {FXType::phaser, {"rate", "feedback", "frequency", "amount", "spread", ""}, "", "", "poles", {"2", "4", "6", "8", "12"}},
        {FXType::compressor, {"threshold", "ratio", "attack", "release", "makeup", ""}, "auto", "", "", {}},
        {FXType::multiband, {"low / mid", "mid / high", "threshold", "ratio", "output", "input"}, "", "", "", {}},
        {FXType::bitcrusher,
         {"bits", "downsample", "noise", "tone", "wow", "drive"},
         "",
         "",
         "character",
         {"sample", "tape", "digital"}},
        {FXType::multiFilter,
         {"frequency", "resonance", "comb", "", "", ""},
         "",
         "",
         "mode",
         {"lp", "hp", "bp", "notch", "comb"}},
        {FXType::paramEq, {"low freq", "low gain", "mid freq", "mid gain", "high freq", "high gain"}, "", "", "", {}},
        {FXType::stereoPan, {"rate", "amount", "", "", "", ""}, "sync", "", "division", divisions},
        {FXType::distortion,
         {"drive", "tone", "output", "cutoff", "resonance", ""},
         "filter",
         "post",
         "shape",
         {"tube", "tape", "op amp", "fold", "overdrive", "fuzz"}},
        {FXType::bl20Flanger, {"rate", "depth", "feedback", "manual", "", ""}, "", "", "", {}},
        {FXType::chop,
         {"rate", "depth", "gate", "fade", "repeats", "smear"},
         "",
         "triplet",
         "mode",
         {"stutter", "reverse", "shuffle"}},
        {FXType::grain,
         {"size", "texture", "pitch", "spread", "feedback", "jitter"},
         "reverse",
         "freeze",
         "mode",
         {"classic", "crystal"}},
        {FXType::bbd, {"time", "feedback", "clock", "noise", "modulation", "input"}, "sync", "ping-pong", "division", divisions},
        {FXType::spectral,
         {"centre", "motion", "blur", "tilt", "width", "resonance"},
         "freeze",
         "invert",
         "mode",
         {"band", "tilt", "wash"}},
    };
    return cases;
}

// Compares everything except the type, which only names the case. The expected texts are wrapped
// in juce::String so that contents are compared and not pointers.
void expectLabels (const SlotLabels& labels, const CaptionCase& c)
{
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (labels.knobs[k], juce::String (c.knobs[(size_t) k])) << "knob " << k;
    EXPECT_EQ (labels.s1, juce::String (c.s1));
    EXPECT_EQ (labels.s2, juce::String (c.s2));
    EXPECT_EQ (labels.selector, juce::String (c.selector));
    // The sizes must match before the loop, because it counts by the actual list but also indexes
    // the expected one.
    ASSERT_EQ (labels.choices.size(), (int) c.choices.size());
    for (int i = 0; i < labels.choices.size(); ++i)
        EXPECT_EQ (labels.choices[i], juce::String (c.choices[(size_t) i]));
}

TEST (ModuleCatalogue, CaptionsOfEveryEffectType)
{
    // 21 type names less none leaves 20. The count catches a row lost from the table, which the
    // loop alone would pass over silently.
    ASSERT_EQ (captionCases().size(), 20u);
    for (const auto& c : captionCases())
    {
        SCOPED_TRACE (fxTypeNames()[(int) c.type]);
        expectLabels (slotLabels (c.type), c);
    }
}

TEST (ModuleCatalogue, TypesWithoutCaptions)
{
    // 0 is the none type, 21 is one past the last and -3 lies below the range; all three give
    // blank captions instead of failing.
    for (int t : {0, 21, -3})
    {
        const auto labels = slotLabels (static_cast<FXType> (t));
        for (const auto& k : labels.knobs)
            EXPECT_TRUE (k.isEmpty());
        EXPECT_TRUE (labels.s1.isEmpty() && labels.s2.isEmpty() && labels.selector.isEmpty());
        EXPECT_TRUE (labels.choices.isEmpty());
    }
}

TEST (ModuleCatalogue, ModuleLabelsHideWhatAModelFixes)
{
    // The sample model fixes the character, so the selector and its choices vanish although the
    // bitcrusher has both. It also blanks the wow knob, which among the three models only tape,
    // index 1, keeps.
    const auto lofiSample = moduleLabels (ModuleId::lofi, 0);
    expectLabels (lofiSample, {FXType::bitcrusher, {"bits", "downsample", "noise", "tone", "", "drive"}, "", "", "", {}});
    EXPECT_EQ (moduleLabels (ModuleId::lofi, 1).knobs[4], "wow");
    EXPECT_TRUE (moduleLabels (ModuleId::lofi, 2).knobs[4].isEmpty());

    // Model indices are clamped into the module's table.
    expectLabels (moduleLabels (ModuleId::drive, 9),
                  {FXType::multiband, {"low / mid", "mid / high", "threshold", "ratio", "output", "input"}, "", "", "", {}});
    // Index -1 becomes 0, the tube model, whose shape is fixed, so the distortion's selector
    // caption and choices are gone. Index 9 above becomes 5, multiband.
    expectLabels (moduleLabels (ModuleId::drive, -1),
                  {FXType::distortion, {"drive", "tone", "output", "cutoff", "resonance", ""}, "filter", "post", "", {}});

    // Chorus has variant -1, so here the captions of the effect type come through complete, with
    // the voice selector.
    const auto vibe = moduleLabels (ModuleId::vibe, 0);
    EXPECT_EQ (vibe.selector, "voices");
    EXPECT_EQ (vibe.choices, juce::StringArray ({"1 voice", "2 voices", "3 voices"}));
    EXPECT_EQ (moduleLabels (ModuleId::delay, 0).choices.size(), 9);
    EXPECT_EQ (moduleLabels (ModuleId::scan, 0).selector, "mode");

    // Chop and grain lose their mode selector because each model stands for one mode. The reverb
    // has no selector caption to begin with.
    for (auto m : {ModuleId::chop, ModuleId::grain, ModuleId::space})
        EXPECT_TRUE (moduleLabels (m, 0).selector.isEmpty() && moduleLabels (m, 0).choices.isEmpty());
}

TEST (ModuleCatalogue, DivisionBeatsClampTheIndex)
{
    // Lengths in quarter-note beats, each dotted value 1.5 times the one before it: 0.25 x 1.5 =
    // 0.375. All nine are exact in binary, so comparing for equality is sound. At 120 beats per
    // minute and 48 kHz, 0.75 beats last 18000 samples.
    const float expected[] = {0.25f, 0.375f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (divisionBeats (i), expected[i]) << i;
    // Indices outside the table take the nearest end: -1 reads as 1/16 and 12 as 1/1.
    EXPECT_EQ (divisionBeats (-1), 0.25f);
    EXPECT_EQ (divisionBeats (12), 4.0f);
    // The names must stay in the same order as the beats above, since one index selects from both.
    EXPECT_EQ (divisionNames().joinIntoString (" "), "1/16 1/16. 1/8 1/8. 1/4 1/4. 1/2 1/2. 1/1");
}
} // namespace
} // namespace vltn
