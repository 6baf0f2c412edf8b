#pragma once

#include "presets/Presets.h"

namespace vltn
{
/** The user's saved presets: one "*.veltane" XML file each in the "User" folder of the library
    folder, held parsed and sorted by name. Message thread only; every failure is a false result. */
class UserBank
{
public:
    /** Scans the folder once. */
    UserBank();

    /** Rescans the folder and rebuilds presets; revision goes up by one at every call. */
    void refresh();

    /** The "User" folder inside libraryFolder(). */
    juce::File folder() const;

    /** Writes the values (preset id order) as a preset of the trimmed name, replacing a file of the
        same derived name, then rescans. False, with nothing written, for a name that gives no safe
        file name or when the file cannot be fully written. */
    bool save (const juce::String& name, const std::vector<float>& values);

    /** Deletes the file that save would write for name, then rescans. False when there is none. */
    bool remove (const juce::String& name);

    /** True when a preset's name equals the trimmed name, ignoring case. */
    bool contains (const juce::String& name) const;

    std::vector<Preset> presets; // category "User", 161 values each, by name ignoring case
    int revision = 0;            // bumped by every refresh: the bank's only change signal
};

/** The process-wide bank, scanned on first use. */
UserBank& userBank();
} // namespace vltn
