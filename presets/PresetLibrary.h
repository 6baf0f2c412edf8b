#pragma once

#include "presets/ProgramList.h"
#include "presets/Ratings.h"
#include "presets/UserPresets.h"

#include <memory>

namespace vltn
{
/** The preset library: the catalogue, the user bank and the ratings, and the program list made of
    the first two. The application uses one (presetLibrary()), which the free functions getAllPresets(),
    userBank() and ratings() reach; a test makes its own in its HOME and hands it to the processor.

    Threads: the library is the message thread's and holds no lock. The program list is an
    immutable ProgramList that programs() shares and, after the bank has changed, replaces by a new
    one; a list once handed out never changes, so its holder may read it on any thread for as long
    as it keeps it. The audio thread touches none of this: the processor applies a program by
    writing its parameters on the message thread. */
class PresetLibrary
{
public:
    /** Scans the user bank of libraryFolder(); the ratings are loaded on first use. */
    PresetLibrary();
    ~PresetLibrary();

    /** The 80 factory programs; the same constant list for every library. */
    const std::vector<Preset>& catalogue() const { return getPresets(); }

    /** The current program list, built again first when the user bank has changed since the last
        one (a save, a removal or a rescan); otherwise the same list without copying. */
    std::shared_ptr<const ProgramList> programs();

    /** The user bank; what it saves, removes or rescans shows in the next programs(). */
    UserBank& userBank() noexcept { return bank; }

    /** The ratings store, loaded from its file at the first call. */
    Ratings& ratings();

private:
    UserBank bank;
    std::unique_ptr<Ratings> store;
    std::shared_ptr<const ProgramList> current;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};

/** The application's library, made on first use and destroyed at process exit. Message thread. */
PresetLibrary& presetLibrary();
} // namespace vltn
