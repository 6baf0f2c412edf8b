#include "processor/Edition.h"

#include "presets/ParameterTable.h"

namespace vltn::trell
{
bool isAdvancedOnly (const juce::String& id)
{
    // The rows decide; an id without a row is not offered to the host either.
    for (const auto& row : pid::voiceRows)
        if (id == row.id)
            return !row.isAutomatable;

    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const juce::String prefix = vltn::modulePrefix (module);
        if (!id.startsWith (prefix))
            continue;
        for (int k = 0; k < pid::numModuleParams; ++k)
            if (id.substring (prefix.length()) == pid::moduleRows[k].suffix)
                return !pid::moduleRow (module, static_cast<pid::ModuleParam> (k)).isAutomatable;
    }
    return true;
}
} // namespace vltn::trell
