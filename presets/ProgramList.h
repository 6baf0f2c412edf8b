#pragma once

#include "presets/Presets.h"

#include <vector>

namespace vltn
{
class UserBank;

/** Where a program came from: the factory catalogue, or the user preset file it was read from or
    written to. */
struct PresetOrigin
{
    bool isFactory = true; // false for a user preset
    juce::File file;       // a user preset's file; a null File for a factory preset, or when the
                           // bank's file name would not lie directly inside its folder
};

/** One immutable program list: the catalogue, then the user bank's presets in the bank's order,
    with every module that is off given a Mix of 0. Built whole and never changed, so a holder of
    a list reads the same programs however the bank changes later; any thread may read a list it
    holds. */
class ProgramList
{
public:
    /** The programs of catalogue followed by bank's presets, as of the bank's current revision. */
    ProgramList (const std::vector<Preset>& catalogue, const UserBank& bank);

    /** Program i is entry i: 0 to 79 the catalogue, then the user presets. */
    const std::vector<Preset>& presets() const noexcept { return programs; }
    size_t size() const noexcept { return programs.size(); }
    const Preset& operator[] (size_t program) const { return programs[program]; }

    /** Where program came from; a number past the end gives the default origin (factory, no file). */
    PresetOrigin originOf (size_t program) const;

    /** The bank's revision this list was built from. */
    int builtFrom() const noexcept { return bankRevision; }

private:
    std::vector<Preset> programs;
    std::vector<juce::File> userFiles; // per user preset, after the catalogue's programs
    size_t numFactory = 0;
    int bankRevision = 0;
};
} // namespace vltn
