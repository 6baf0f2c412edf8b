#include "presets/ParameterTable.h"

namespace pid
{
Row moduleRow (vltn::ModuleId m, ModuleParam k)
{
    const auto& r = moduleRows[k];
    Row row = r.kind == Kind::toggle ? toggle (r.suffix, r.nameSuffix, r.defaultValue > 0.5f)
              : k == sel             ? choice (r.suffix, r.nameSuffix, selections, (int) r.defaultValue)
                                     : knob (r.suffix, r.nameSuffix, r.defaultValue);
    if (k == model)
    {
        row.kind = Kind::choice;
        row.conversion = Conversion::index;
        row.numChoices = vltn::moduleModels (m).count;
        row.end = (float) (row.numChoices - 1);
        row.step = 1.0f;
    }

    // The host may automate the six knobs and the mix, not the model, the switches or the selection.
    row.isAutomatable = (k >= knobA && k <= knobF) || k == mix;

    constexpr float spaceDefaults[] = {2.0f, 7.5f, 3.0f, 2.0f}; // Model ("hall"), A, B, C
    if (m == vltn::ModuleId::space && k <= knobC)
        row.defaultValue = spaceDefaults[k];
    if (m == vltn::ModuleId::chop && k == s1)
        row.defaultValue = 1.0f;
    return row;
}
} // namespace pid
