#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets, the edition's catalogue of 80 and the processor's program list. Everything
// here runs on the message thread; the factory lists are built on first use and then only read.
namespace vltn
{
/** A named, categorised set of plain parameter values, one per id of getPresetParamIds(). */
struct Preset
{
    juce::String name;
    juce::String category;
    std::vector<float> values;
};

/** The 161 preset ids: the 65 voice and master parameters, then twelve per module
    (On, Model, A to F, S1, S2, Sel, Mix). Built once; the same object for the process's life. */
const std::vector<juce::String>& getPresetParamIds();

/** The 512 built-in presets in their fixed order; entry 0 is "Default" ("Init"). */
const std::vector<Preset>& getFactoryPresets();

/** The ten catalogue categories, "Keys" to "Texture", as a new array at every call. */
juce::StringArray getPresetCategories();

/** The catalogue: eight factory presets per category, in category order, then table order. */
const std::vector<Preset>& getPresets();

/** Catalogue index of the default preset ("Floating Choir"); 0 when it is missing. */
int defaultPresetIndex();

/** The programs of the application's preset library (presetLibrary().programs()): the catalogue,
    then the user presets by name, with every module that is off given a Mix of 0. The reference
    holds until that library's bank next changes; hold programs() to keep a list beyond that. */
const std::vector<Preset>& getAllPresets();

namespace trell
{
/** The names of the 80 presets that this edition shows (membership only). */
const juce::StringArray& trellPresetNames();
} // namespace trell
} // namespace vltn
