/*
 * Joins a copy of the catalogue with the user bank's presets and notes each user preset's file at
 * the same moment. Programs below numFactory are the catalogue's; subtracting numFactory from a
 * later one gives its place in userFiles.
 */
#include "presets/ProgramList.h"

#include "effects/Modules.h"
#include "presets/UserPresets.h"

#include <algorithm>

namespace vltn
{
namespace
{
// The preset format keeps a module's switch apart from its level; the processor has only the
// level, so a module that is off must arrive silent.
void silenceModulesThatAreOff (std::vector<Preset>& presets)
{
    const auto& ids = getPresetParamIds();
    for (int m = 0; m < numModules; ++m)
    {
        const juce::String prefix = modulePrefix (static_cast<ModuleId> (m));
        const auto on = std::find (ids.begin(), ids.end(), prefix + "On");
        const auto mix = std::find (ids.begin(), ids.end(), prefix + "Mix");
        if (on == ids.end() || mix == ids.end())
            continue;

        const auto onIndex = (size_t) std::distance (ids.begin(), on);
        const auto mixIndex = (size_t) std::distance (ids.begin(), mix);
        // Ids and values share positions, so an index found in ids addresses the value directly. A
        // preset too short to hold both is left alone. Exactly 0.5 counts as off.
        for (auto& preset : presets)
            if (preset.values.size() > std::max (onIndex, mixIndex) && preset.values[onIndex] <= 0.5f)
                preset.values[mixIndex] = 0.0f;
    }
}
} // namespace

ProgramList::ProgramList (const std::vector<Preset>& catalogue, const UserBank& bank) :
    programs (catalogue), numFactory (catalogue.size()), bankRevision (bank.revision())
{
    const auto& user = bank.presets();
    programs.insert (programs.end(), user.begin(), user.end());
    userFiles.reserve (user.size());
    for (size_t i = 0; i < user.size(); ++i)
        userFiles.push_back (bank.fileOf (i));
    // Runs once both groups are in place, and changes only this list's copies.
    silenceModulesThatAreOff (programs);
}

PresetOrigin ProgramList::originOf (size_t program) const
{
    if (program < numFactory || program >= programs.size())
        return {};
    // With 80 catalogue programs, program 82 reads userFiles[2].
    return {false, userFiles[program - numFactory]};
}
} // namespace vltn
