/*
 * Points HOME at a temporary folder for the life of the process, and drains the JUCE message queue
 * on request.
 */
#include "FuzzSupport.h"

#include <cstdlib>

namespace
{
struct TempHome
{
    TempHome()
    {
        char pattern[] = "/tmp/trell-fuzz-home-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
        {
            folder = made;
            ::setenv ("HOME", made, 1);
        }
    }

    ~TempHome()
    {
        // An empty name means mkdtemp failed and HOME was left alone.
        if (folder.isNotEmpty())
            juce::File (folder).deleteRecursively();
    }

    juce::String folder;
};

TempHome tempHome;
} // namespace

namespace vltn::fuzz
{
void dispatchPending()
{
    // This marker queues behind messages already posted, so they have run once it has.
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}
} // namespace vltn::fuzz
