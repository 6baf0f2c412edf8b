#pragma once

#include <juce_core/juce_core.h>

namespace vltn
{
/** The current name of a factory preset stored under an older name: one step through the rename
    table (exact, case-sensitive), or the name itself when no row has it. Pure; any thread. */
juce::String migratedPresetName (const juce::String& name);

/** One row of the rename table. */
struct PresetRename
{
    const char* oldName;
    const char* newName;
};

/** The number of rows of the rename table. */
int numPresetRenames();

/** Row row (0 .. numPresetRenames() - 1) of the table; empty names outside it. */
PresetRename presetRename (int row);
} // namespace vltn
