// Feeds arbitrary bytes to the user bank as a preset file: the scan must finish, and whatever it
// lists is a preset the rest of the instrument can take (161 finite values, a clean name).

#include "FuzzSupport.h"

#include "base/SafeText.h"
#include "presets/UserPresets.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static vltn::UserBank bank;
    const auto folder = bank.folder();
    folder.createDirectory();
    folder.getChildFile ("input.veltane").replaceWithData (data, size);

    bank.refresh();
    vltn::fuzz::require (bank.presets().size() <= 1, "one file, at most one preset");
    for (const auto& preset : bank.presets())
    {
        vltn::fuzz::require (preset.category == "User", "category");
        vltn::fuzz::require (preset.values.size() == 161, "161 values");
        for (const auto v : preset.values)
            vltn::fuzz::require (std::isfinite (v), "finite values");
        vltn::fuzz::require (vltn::cleanName (preset.name) == preset.name, "names without control characters");
        const std::string name = preset.name.toStdString();
        vltn::fuzz::require (vltn::withValidUtf8 (name.data(), name.size()) == name, "names in valid UTF-8");
    }
    return 0;
}
