// Saves for ever in whatever HOME it is given, for the crash-safety test to kill at random moments:
// the user preset "Crash" with values A and then B, and the rating of "Crash" set and cleared,
// in turn. Writes "ready" once both files exist whole.

#include "presets/Ratings.h"
#include "presets/UserPresets.h"

#include <cstdio>

int main()
{
    auto a = vltn::getFactoryPresets()[0].values, b = a;
    a[16] = 1.0f;
    b[16] = 2.0f;

    auto& bank = vltn::userBank();
    auto& store = vltn::ratings();
    bool ready = false;
    for (int i = 0;; ++i)
    {
        if (!bank.save ("Crash", i % 2 == 0 ? a : b))
            return 1;
        store.set ("Crash", vltn::Ratings::up);
        if (!ready)
        {
            std::printf ("ready\n");
            std::fflush (stdout);
            ready = true;
        }
    }
}
