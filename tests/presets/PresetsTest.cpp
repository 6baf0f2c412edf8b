/*
 * Pins the factory table, the catalogue taken from it and the order of the parameter ids to values
 * written out here. The helpers at the top build entry 0's 161 values in id order, and the tests
 * compare them with the table directly or after overlaying a short list of differences. The id
 * order underlies everything else, since a preset is a bare vector of floats whose meaning comes
 * from position alone. The catalogue tests then tie each of its 80 presets back to a factory entry
 * by name and position.
 */
#include "presets/Presets.h"

#include "effects/Modules.h"
#include "presets/LibraryFolder.h"
#include "presets/UserPresets.h"
#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Pairs an id with its expected value. The same type serves for a complete list in id order, where
// position matters, and for a list of differences, where the id is looked up.
struct IdValue
{
    const char* id;
    float value;
};

// Entry 0's voice and master values, in id order.
const IdValue initVoice[] = {
    {"oscAFreq", 0},       {"oscASaw", 1},     {"oscAPulse", 0}, {"oscAPW", 5.05f}, {"oscASync", 0},   {"oscBFreq", 0},
    {"oscBFine", -11},     {"oscBSaw", 1},     {"oscBTri", 0},   {"oscBPulse", 0},  {"oscBPW", 5.05f}, {"oscBLo", 0},
    {"oscBKbd", 1},        {"mixA", 6.48f},    {"mixB", 0},      {"mixNoise", 0},   {"cutoff", 5.96f}, {"reso", 0},
    {"filtEnvAmt", 3.88f}, {"filtKbd", 2},     {"filtRev", 1},   {"velFilter", 0},  {"velAmp", 0},     {"fAtk", 0},
    {"fDec", 5.54f},       {"fSus", 10},       {"fRel", 0},      {"aAtk", 0},       {"aDec", 5.543f},  {"aSus", 10},
    {"aRel", 0.28f},       {"relOn", 1},       {"pmFiltEnv", 0}, {"pmOscB", 0},     {"pmToFreqA", 0},  {"pmToPWA", 0},
    {"pmToFilter", 0},     {"lfoRate", 7.64f}, {"lfoSync", 0},   {"lfoDiv", 8},     {"lfoAmount", 0},  {"lfoSaw", 0},
    {"lfoTri", 1},         {"lfoSqr", 0},      {"lfoSrcMix", 0}, {"wmFreqA", 0},    {"wmFreqB", 0},    {"wmPWA", 0},
    {"wmPWB", 0},          {"wmFilter", 0},    {"voices", 4},    {"glide", 0},      {"glideMode", 0},  {"unison", 0},
    {"uniVoices", 2},      {"detune", 1.52f},  {"drift", 1.24f}, {"bendRange", 2},  {"masterTune", 0}, {"volume", -10.4f},
    {"fxOn", 1},           {"drive", 0},       {"toneLow", 0},   {"toneHigh", 0},   {"fxRouting", 0},
};

// The module prefixes in rack order, as the catalogue names them.
std::vector<juce::String> modulePrefixes()
{
    // Built from the module enumeration, so the rack order is taken from the application and
    // confirmed by the literal ids in PresetParamIds.
    std::vector<juce::String> prefixes;
    for (int m = 0; m < vltn::numModules; ++m)
        prefixes.push_back (vltn::modulePrefix ((vltn::ModuleId) m));
    return prefixes;
}

// A suffix's position here is its offset inside the module's twelve columns: module m's column k
// has the index 65 + 12 * m + k. Vibe is module 4, so "mVibeMix" lies at 65 + 48 + 11 = 124.
const char* const moduleSuffixes[] = {"On", "Model", "A", "B", "C", "D", "E", "F", "S1", "S2", "Sel", "Mix"};

// Entry 0's module rows: On, Model, A to F, S1, S2, Sel, Mix.
const float untouchedModule[12] = {0, 0, 5, 5, 5, 5, 5, 5, 0, 0, 0, 5};
// Vibe and Space are the two modules that entry 0 switches on, both with Mix at 0. The untouched
// modules are the reverse: off, with Mix at 5.
const float initVibe[12] = {1, 0, 5.574f, 2.2f, 2.268f, 0, 5, 5, 1, 0, 1, 0};
const float initSpace[12] = {1, 0, 4.973f, 5.93f, 1, 5, 5, 5, 0, 0, 0, 0};

// Where "Floating Choir" differs from entry 0.
const IdValue floatingChoir[] = {
    {"oscAFreq", -12},  {"oscBFreq", -12}, {"oscBFine", -15.6f}, {"mixA", 10},          {"mixB", 10},     {"cutoff", 0.242f},
    {"filtEnvAmt", 4},  {"fAtk", 5.397f},  {"fDec", 7.72f},      {"fSus", 6.184f},      {"fRel", 7.339f}, {"aDec", 0},
    {"aRel", 7.84f},    {"lfoRate", 5},    {"lfoTri", 0},        {"voices", 5},         {"detune", 5},    {"volume", -11},
    {"mVibeA", 4.672f}, {"mVibeB", 7.49f}, {"mVibeMix", 5},      {"mSpaceMix", 2.528f},
};

// Gives -1 for an id that is not in the list. valueOf casts that to a huge size_t, so its at()
// throws instead of reading another parameter's value.
int indexOf (const juce::String& id)
{
    const auto& ids = vltn::getPresetParamIds();
    const auto found = std::find (ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : (int) std::distance (ids.begin(), found);
}

float valueOf (const vltn::Preset& preset, const juce::String& id) { return preset.values.at ((size_t) indexOf (id)); }

// Joins the 65 voice values and eight rows of twelve into 161 values. The order must match
// getPresetParamIds(), because the result is compared with a preset's values position by position.
std::vector<float> expectedInitValues()
{
    std::vector<float> values;
    for (const auto& row : initVoice)
        values.push_back (row.value);
    for (const auto& prefix : modulePrefixes())
    {
        const float* row = prefix == "mVibe" ? initVibe : prefix == "mSpace" ? initSpace : untouchedModule;
        // Copies exactly twelve floats from a bare pointer, so each module row has to hold twelve.
        values.insert (values.end(), row, row + 12);
    }
    return values;
}

// Returns a reference into the factory table, not a copy, because the catalogue test works out the
// entry's index from its address. The name must exist in the table.
const vltn::Preset& factoryEntry (const juce::String& name)
{
    const auto& table = vltn::getFactoryPresets();
    const auto found = std::find_if (table.begin(), table.end(), [&] (const vltn::Preset& p) { return p.name == name; });
    EXPECT_NE (found, table.end()) << name;
    return *found;
}

// A run of factory entries in one category; first and last are both included, so {1, 122} is 122
// presets.
struct Block
{
    int first, last;
    const char* category;
};

// The blocks follow one another without a gap from 0 to 511, so the loop over them checks the
// category of every factory entry.
const Block factoryBlocks[] = {
    {0, 0, "Init"},         {1, 122, "Keys"},    {123, 196, "Bass"},    {197, 288, "Lead"},
    {289, 382, "Pad"},      {383, 411, "Brass"}, {412, 424, "Strings"}, {425, 443, "Organ"},
    {444, 458, "Sequence"}, {459, 493, "Synth"}, {494, 511, "Texture"},
};
} // namespace

TEST (PresetParamIds, HoldTheVoiceIdsThenTwelvePerModule)
{
    const auto& ids = vltn::getPresetParamIds();
    ASSERT_EQ (ids.size(), 161u);
    // The same address on a second call shows that the list is kept, so references and iterators
    // into it outlast the call that gave them.
    EXPECT_EQ (&ids, &vltn::getPresetParamIds());

    for (size_t i = 0; i < std::size (initVoice); ++i)
        EXPECT_EQ (ids[i], initVoice[i].id) << i;
    const auto prefixes = modulePrefixes();
    ASSERT_EQ (prefixes.size(), 8u);
    // For m = 4 and k = 0 this looks at 65 + 48 + 0 = 113, which the literal checks below name
    // "mVibeOn".
    for (size_t m = 0; m < prefixes.size(); ++m)
        for (size_t k = 0; k < 12; ++k)
            EXPECT_EQ (ids[65 + 12 * m + k], prefixes[m] + moduleSuffixes[k]);

    // These indices are written as plain numbers on both sides of the voice and module border, so
    // a wrong module order cannot agree with itself through modulePrefixes().
    EXPECT_EQ (ids[64], "fxRouting");
    EXPECT_EQ (ids[65], "mDriveOn");
    EXPECT_EQ (ids[76], "mDriveMix");
    EXPECT_EQ (ids[113], "mVibeOn");
    EXPECT_EQ (ids[160], "mSpaceMix");
    // A set drops duplicates, so a full size of 161 means that no id occurs twice and indexOf has
    // one possible answer.
    EXPECT_EQ (std::set<juce::String> (ids.begin(), ids.end()).size(), 161u);
    // The two wheels are not among the preset ids, so a preset holds no value for either.
    EXPECT_EQ (indexOf ("pitchWheel"), -1);
    EXPECT_EQ (indexOf ("modWheel"), -1);
}

TEST (FactoryPresets, HaveTheirNamesCategoriesAndOrder)
{
    const auto& table = vltn::getFactoryPresets();
    ASSERT_EQ (table.size(), 512u);
    EXPECT_EQ (&table, &vltn::getFactoryPresets());

    for (const auto& block : factoryBlocks)
        for (int i = block.first; i <= block.last; ++i)
            EXPECT_EQ (table[(size_t) i].category, block.category) << i;

    std::set<juce::String> names;
    for (const auto& preset : table)
    {
        EXPECT_EQ (preset.values.size(), 161u) << preset.name;
        // "User" is the category the program list shows for presets from the user bank, so no
        // factory entry may carry it.
        EXPECT_NE (preset.category, "User");
        names.insert (preset.name);
    }
    // Unique names are what lets factoryEntry stop at the first match.
    EXPECT_EQ (names.size(), 512u);

    struct Row
    {
        int index;
        const char* name;
    };
    // Mostly entries at the edges of the category blocks, where a shifted table shows first, along
    // with some that other tests rely on, such as 328, 447 and 455.
    const Row rows[] = {{0, "Default"},           {1, "Copper Suitcase"},  {37, "Mellow Lattice"},  {122, "Velvet Parlour"},
                        {123, "Tight Pylon"},     {196, "Deep Pylon"},     {197, "Glass Blade"},    {288, "Vivid Arrow"},
                        {289, "Vapour Halo"},     {328, "Floating Choir"}, {382, "Twilight Drift"}, {383, "Bronze Salute"},
                        {412, "Silken Ensemble"}, {425, "Gospel Bench"},   {444, "Iron Ladder"},    {447, "Chrome Run"},
                        {455, "Pulse Motor"},     {459, "Modular Voice"},  {494, "Frost Veil"},     {511, "Powder Surface"}};
    for (const auto& row : rows)
        EXPECT_EQ (table[(size_t) row.index].name, row.name) << row.index;
}

TEST (FactoryPresets, EntryZeroAndTheDefaultPresetHoldTheirExactValues)
{
    const auto& table = vltn::getFactoryPresets();
    const auto init = expectedInitValues();
    ASSERT_EQ (init.size(), 161u);
    // The vectors are compared with ==, so each float has to match exactly, with no tolerance.
    EXPECT_EQ (table[0].values, init);

    // Starts from entry 0 and overwrites 22 values, so the comparison also proves that the
    // remaining 139 are the same in both presets.
    auto choir = init;
    for (const auto& change : floatingChoir)
        choir[(size_t) indexOf (change.id)] = change.value;
    EXPECT_EQ (table[328].values, choir);
}

TEST (FactoryPresets, KeepTheColumnsThatEveryEntryShares)
{
    const auto& table = vltn::getFactoryPresets();
    const IdValue fixed[] = {{"relOn", 1},     {"fxOn", 1},       {"lfoSync", 0},   {"lfoDiv", 8},  {"lfoAmount", 0},
                             {"uniVoices", 2}, {"masterTune", 0}, {"fxRouting", 0}, {"mVibeE", 5},  {"mVibeF", 5},
                             {"mDelayF", 5},   {"mSpaceD", 5},    {"mSpaceE", 5},   {"mSpaceF", 5}, {"mSpaceS1", 0},
                             {"mSpaceS2", 0},  {"mSpaceSel", 0}};
    // Entry 0 is left out because its values are compared in full in the test above.
    for (size_t i = 1; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        for (const auto& column : fixed)
            EXPECT_EQ (valueOf (table[i], column.id), column.value) << column.id;
        for (const auto& prefix : modulePrefixes())
            EXPECT_EQ (valueOf (table[i], prefix + "Model"), 0.0f) << prefix;
        for (const juce::String prefix : {"mDrive", "mLofi", "mChop", "mGrain", "mScan"})
            for (int k = 0; k < 12; ++k)
            {
                // Column 1 is Model, which the loop above has already checked for all eight
                // modules.
                if (k != 1)
                {
                    EXPECT_EQ (valueOf (table[i], prefix + moduleSuffixes[k]), untouchedModule[k]) << prefix << k;
                }
            }
    }
}

// Builds one range per preset id, then walks every value of every factory preset. An id without a
// range stops the test, so a new parameter cannot slip by unchecked.
TEST (FactoryPresets, StayInsideTheParameterRangesExceptFifteenDelaySelections)
{
    // The ranges as the reviewed parameter table gives them; a module's On switch is no parameter.
    struct Range
    {
        float low = 0, high = 1;
        bool isWhole = true;
    };
    std::map<juce::String, Range> ranges;
    // Column 0 of the table is the id, 1 the kind, 2 the low end and 3 the high end. Any kind
    // other than "number" has to hold whole values.
    for (const auto& row : vltn::test::readTable (TRELL_REVIEWED_PARAMETERS))
        ranges[row[0]] = {std::stof (row[2]), std::stof (row[3]), row[1] != "number"};
    // An empty initialiser takes Range's defaults, whole values from 0 to 1, which is what an On
    // switch may hold.
    for (int m = 0; m < vltn::numModules; ++m)
        ranges[juce::String (vltn::modulePrefix ((vltn::ModuleId) m)) + "On"] = {};

    const auto& ids = vltn::getPresetParamIds();
    int delaySelectionsPastRange = 0;
    for (const auto& preset : vltn::getFactoryPresets())
    {
        for (size_t i = 0; i < ids.size(); ++i)
        {
            // Checked before at(), which would throw on a missing id without naming it.
            ASSERT_EQ (ranges.count (ids[i]), 1u) << ids[i];
            const auto range = ranges.at (ids[i]);
            const auto v = preset.values[i];
            ASSERT_TRUE (std::isfinite (v)) << preset.name << " " << ids[i];
            // A selection of 8 or less takes the ordinary range check below. One above 8 is
            // counted and may go up to 11; the continue skips the range and whole-number checks
            // for it.
            if (ids[i] == "mDelaySel" && v > 8)
            {
                ++delaySelectionsPastRange;
                EXPECT_LE (v, 11.0f) << preset.name;
                continue;
            }
            EXPECT_GE (v, range.low) << preset.name << " " << ids[i];
            EXPECT_LE (v, range.high) << preset.name << " " << ids[i];
            if (range.isWhole)
            {
                EXPECT_EQ (v, std::floor (v)) << preset.name << " " << ids[i];
            }
        }
    }
    // An exact count, so one more selection past 8 fails just as one fewer does.
    EXPECT_EQ (delaySelectionsPastRange, 15);
}

TEST (FactoryPresets, OnlyChromeRunAndPulseMotorShareTheirValues)
{
    const auto& table = vltn::getFactoryPresets();
    EXPECT_EQ (table[447].values, table[455].values);

    // 512 presets with one equal pair leave 511 distinct vectors. Together with the equality
    // above, that rules out any other pair with the same values.
    std::set<std::vector<float>> distinct;
    for (const auto& preset : table)
        distinct.insert (preset.values);
    EXPECT_EQ (distinct.size(), 511u);
}

TEST (PresetCategories, AreTheTenCatalogueCategories)
{
    // The order counts as well as the content: the catalogue test finds the category of preset i
    // at position i / 8 of this list.
    const juce::StringArray expected{"Keys", "Bass", "Lead", "Pad", "Brass", "Strings", "Organ", "Sequence", "Synth", "Texture"};
    EXPECT_EQ (vltn::getPresetCategories(), expected);
    EXPECT_FALSE (vltn::getPresetCategories().contains ("Init"));
    EXPECT_FALSE (vltn::getPresetCategories().contains ("User"));
}

TEST (Catalogue, HoldsEightPresetsPerCategoryInTableOrder)
{
    const auto& catalogue = vltn::getPresets();
    ASSERT_EQ (catalogue.size(), 80u);
    EXPECT_EQ (&catalogue, &vltn::getPresets());

    const auto categories = vltn::getPresetCategories();
    const auto& table = vltn::getFactoryPresets();
    int lastEntry = -1;
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        // Integer division groups the presets by eight: 0 to 7 give category 0, "Keys"; 8 gives 1,
        // "Bass"; 79 gives 9, "Texture".
        EXPECT_EQ (catalogue[i].category, categories[(int) i / 8]) << i;

        // A copy of a factory entry, later in the table than the one before it.
        const auto& entry = factoryEntry (catalogue[i].name);
        // The distance between two addresses is an index only because factoryEntry refers into
        // this same table.
        const auto entryIndex = (int) std::distance (table.data(), &entry);
        // Strictly greater, so a repeated entry fails as well as one out of order. Starting
        // lastEntry at -1 lets the first preset come from any entry.
        EXPECT_GT (entryIndex, lastEntry) << catalogue[i].name;
        lastEntry = entryIndex;
        EXPECT_EQ (catalogue[i].values, entry.values);
        EXPECT_EQ (catalogue[i].category, entry.category);
    }
}

TEST (Catalogue, NamesTheProgramsAtTheirIndices)
{
    struct Row
    {
        int index;
        const char* name;
    };
    // The first and last program of each category, plus 27, the default preset, and 59, whose
    // values occur twice in the factory table.
    const Row rows[] = {{0, "Mellow Lattice"}, {7, "Sunlit Vibrato"}, {8, "Obsidian Core"},  {15, "Low Weight"},
                        {16, "Arc Arrow"},     {23, "Silver Wire"},   {24, "Ether Expanse"}, {27, "Floating Choir"},
                        {31, "Dusk Aura"},     {32, "Copper Call"},   {39, "Bright Bell"},   {40, "Wide Bow"},
                        {47, "Hushed Arco"},   {48, "Chapel Stop"},   {55, "Sunday Chapel"}, {56, "Iron Ladder"},
                        {59, "Chrome Run"},    {63, "Clock Drive"},   {64, "Bias Core"},     {71, "Voltage Array"},
                        {72, "Frost Veil"},    {79, "Powder Surface"}};
    const auto& catalogue = vltn::getPresets();
    for (const auto& row : rows)
        EXPECT_EQ (catalogue[(size_t) row.index].name, row.name) << row.index;

    // Chrome Run carries the values of factory entry 455 as well.
    EXPECT_EQ (catalogue[59].values, vltn::getFactoryPresets()[455].values);
}

TEST (Catalogue, TakesExactlyTheEditionsNames)
{
    const auto& names = vltn::trell::trellPresetNames();
    EXPECT_EQ (&names, &vltn::trell::trellPresetNames());
    ASSERT_EQ (names.size(), 80);

    // Both sides become sets because only the membership has to agree, not the order. The two
    // counts of 80 make sure that no name is lost as a duplicate on the way.
    std::set<juce::String> distinct (names.begin(), names.end());
    EXPECT_EQ (distinct.size(), 80u);
    std::set<juce::String> shown;
    for (const auto& preset : vltn::getPresets())
        shown.insert (preset.name);
    EXPECT_EQ (shown, distinct);
}

TEST (Catalogue, DefaultPresetIsFloatingChoir)
{
    // 27 is 24 + 3, the fourth preset of the Pad group. It is a catalogue index; the same preset
    // is entry 328 in the factory table.
    EXPECT_EQ (vltn::defaultPresetIndex(), 27);
    EXPECT_EQ (vltn::getPresets()[27].name, "Floating Choir");
    EXPECT_EQ (vltn::getPresets()[27].values, vltn::getFactoryPresets()[328].values);
}
