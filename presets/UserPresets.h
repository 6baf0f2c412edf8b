#pragma once

#include "presets/Presets.h"

namespace vltn
{
/** The user's saved presets: one "*.veltane" XML file each in the "User" folder of the library
    folder, held parsed and sorted by name. Message thread only; every failure is a false result. */
class UserBank
{
public:
    /** Removes temporary files that interrupted saves left in the folder over a minute ago, then
        scans the folder once. */
    UserBank();

    /** Rescans the folder and rebuilds presets(); revision() goes up by one at every call. A file
        beyond what a preset holds (a name over 1,024 characters, a text over 4 KiB, more elements
        or names than the XML limits allow) is left out and said so on standard error. */
    void refresh();

    /** The "User" folder inside libraryFolder(). */
    juce::File folder() const;

    /** Writes the values (preset id order) as a preset of the trimmed name and takes it into
        presets() (revision() goes up by one). The file is the one of the name's derived file names
        ("Name.veltane", then "Name (2).veltane" ...) that already holds a preset of exactly this
        name, else the first that is free: a file holding another preset is never replaced, not
        even one that another instance creates while this one saves.
        False, with nothing written, for a name that gives no safe file name, one longer than a
        preset file may hold (1,024 characters) or when the file cannot be fully written. */
    bool save (const juce::String& name, const std::vector<float>& values);

    /** Deletes the file that save would replace for name and drops its preset (revision() goes up
        by one). False when there is none. */
    bool remove (const juce::String& name);

    /** True when a preset's name equals the trimmed name, ignoring case. */
    bool contains (const juce::String& name) const;

    /** The file presets()[index] was read from or written to; a null File for an index past the
        end or a file name that would not lie directly inside folder(). A file renamed by hand
        keeps its preset's name, so the name alone does not give the file. */
    juce::File fileOf (size_t index) const;

    /** The user presets: category "User", 161 values each, by name ignoring case. */
    const std::vector<Preset>& presets() const noexcept { return entries; }

    /** Goes up by one at every refresh, save and remove: the bank's only change signal. */
    int revision() const noexcept { return numChanges; }

private:
    int indexOfSaved (const juce::String& presetName) const;
    /** Writes text as the file of presetName (see save); the file, or a null File on failure. */
    juce::File writeFile (const juce::String& presetName, const juce::MemoryOutputStream& text) const;

    std::vector<Preset> entries;
    std::vector<juce::String> fileNames; // the file each of entries was read from or written to
    int numChanges = 0;
};

/** The bank of the application's preset library (presetLibrary()), scanned on first use. */
UserBank& userBank();
} // namespace vltn
