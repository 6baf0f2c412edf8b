#include "presets/PresetLibrary.h"

namespace vltn
{
PresetLibrary::PresetLibrary() = default;
PresetLibrary::~PresetLibrary() = default;

std::shared_ptr<const ProgramList> PresetLibrary::programs()
{
    // The bank's revision is its only change signal; a list is never patched, only replaced, so
    // whoever still holds the old one keeps reading what it was given.
    if (current == nullptr || current->builtFrom() != bank.revision())
        current = std::make_shared<const ProgramList> (catalogue(), bank);
    return current;
}

Ratings& PresetLibrary::ratings()
{
    if (store == nullptr)
        store = std::make_unique<Ratings>();
    return *store;
}

PresetLibrary& presetLibrary()
{
    static PresetLibrary library;
    return library;
}

const std::vector<Preset>& getAllPresets() { return presetLibrary().programs()->presets(); }

UserBank& userBank() { return presetLibrary().userBank(); }

Ratings& ratings() { return presetLibrary().ratings(); }
} // namespace vltn
