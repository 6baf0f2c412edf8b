// Feeds arbitrary bytes to the ratings store as its file: the load must finish, every name it keeps
// can be written as one line of valid UTF-8, and what it writes back loads again.

#include "FuzzSupport.h"

#include "base/SafeText.h"
#include "presets/LibraryFolder.h"
#include "presets/Ratings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = vltn::libraryFolder().getChildFile ("ratings.tsv");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    vltn::Ratings store;
    for (const auto& [name, verdict] : store.verdicts())
    {
        vltn::fuzz::require (verdict == vltn::Ratings::up || verdict == vltn::Ratings::down, "only read verdicts");
        vltn::fuzz::require (name.isNotEmpty() && vltn::cleanName (name) == name, "names that fit on one line");
    }

    store.set ("Fuzz", vltn::Ratings::up);
    juce::MemoryBlock written;
    vltn::fuzz::require (file.loadFileAsData (written), "the file is written");
    const std::string text (static_cast<const char*> (written.getData()), written.getSize());
    vltn::fuzz::require (vltn::withValidUtf8 (text.data(), text.size()) == text, "the file is valid UTF-8");

    vltn::Ratings again;
    vltn::fuzz::require (again.get ("Fuzz") == vltn::Ratings::up, "the verdict is read back");
    return 0;
}
