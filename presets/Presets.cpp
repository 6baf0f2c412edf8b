/*
 * Turns the constant factory tables into preset lists and narrows them to the catalogue. Each list
 * is a function-local static, built by its lambda on the first call and handed out by reference
 * afterwards. The catalogue is a filtered copy of the factory list, and the default index is a
 * position in that catalogue, so asking for the index first builds both.
 */
#include "presets/Presets.h"

#include "effects/Modules.h"
#include "presets/FactoryData.h"
#include "presets/ParameterTable.h"
#include "presets/PresetRenames.h"

namespace vltn
{
namespace
{
// The order here is the order of the catalogue, because getPresets() walks this array in its outer
// loop. A factory preset whose category matches no entry exactly never reaches the catalogue.
constexpr const char* categoryNames[] = {"Keys",    "Bass",  "Lead",     "Pad",   "Brass",
                                         "Strings", "Organ", "Sequence", "Synth", "Texture"};
constexpr const char* defaultPresetName = "Floating Choir";
} // namespace

const std::vector<juce::String>& getPresetParamIds()
{
    static const std::vector<juce::String> ids = []
    {
        // A preset's values are matched to these ids by position alone, so reordering changes what
        // stored values mean. With 65 stored voice rows and twelve ids per module, the first
        // module's "On" is at 65 and the second's at 77.
        std::vector<juce::String> list;
        for (const auto& row : pid::voiceRows)
            if (row.isStored)
                list.push_back (row.id);
        // "On" is no parameter: it says whether the module plays, and gates its Mix when loaded.
        for (int m = 0; m < numModules; ++m)
        {
            const juce::String prefix = modulePrefix (static_cast<ModuleId> (m));
            list.push_back (prefix + "On");
            for (const auto& row : pid::moduleRows)
                list.push_back (prefix + row.suffix);
        }
        return list;
    }();
    return ids;
}

const std::vector<Preset>& getFactoryPresets()
{
    static const std::vector<Preset> table = []
    {
        std::vector<Preset> list;
        list.reserve (factory::numEntries);
        for (const auto& entry : factory::entries)
            list.push_back ({juce::String::fromUTF8 (entry.name), juce::String::fromUTF8 (entry.category),
                             std::vector<float> (std::begin (entry.values), std::end (entry.values))});
        return list;
    }();
    return table;
}

juce::StringArray getPresetCategories() { return juce::StringArray (categoryNames, (int) std::size (categoryNames)); }

namespace trell
{
const juce::StringArray& trellPresetNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (auto* name : factory::catalogueNames)
            list.add (juce::String::fromUTF8 (name));
        return list;
    }();
    return names;
}
} // namespace trell

const std::vector<Preset>& getPresets()
{
    static const std::vector<Preset> catalogue = []
    {
        const auto& table = getFactoryPresets();
        const auto& names = trell::trellPresetNames();
        std::vector<Preset> list;
        for (auto* category : categoryNames)
            for (const auto& preset : table)
                if (preset.category == category && names.contains (preset.name))
                    list.push_back (preset);
        return list;
    }();
    return catalogue;
}

int defaultPresetIndex()
{
    static const int index = []
    {
        // The name goes through the rename table first, so a preset renamed there is still found.
        const auto name = migratedPresetName (defaultPresetName);
        const auto& catalogue = getPresets();
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].name == name)
                return (int) i;
        return 0;
    }();
    return index;
}
} // namespace vltn
