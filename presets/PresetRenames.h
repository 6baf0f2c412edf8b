#pragma once

#include <juce_core/juce_core.h>

namespace vltn
{
/** The current name of a factory preset stored under an older name: one step through the rename
    table (exact, case-sensitive), or the name itself when no row has it. Pure; any thread. */
juce::String migratedPresetName (const juce::String& name);
} // namespace vltn
