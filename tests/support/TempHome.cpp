// Every test program runs with HOME in a fresh temporary folder, so no test reads or writes the
// user's real settings, presets or ratings.
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
struct TempHome
{
    TempHome()
    {
        char pattern[] = "/tmp/trell-test-home-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
        {
            folder = made;
            ::setenv ("HOME", made, 1);
        }
    }

    ~TempHome()
    {
        if (folder.isNotEmpty())
            juce::File (folder).deleteRecursively();
    }

    juce::String folder;
};

TempHome tempHome;
} // namespace
