// A bridge in a process of its own under a low descriptor limit, for the tests of what the bridge
// does when descriptors run out (the limit belongs to the whole process, so the test program
// cannot lower its own). Arguments: the descriptor limit, and how many descriptors to leave free
// once the bridge listens ("-1": take none, as a process that uses few). The rest of them are
// held open, as by the other parts of a busy process. The bridge's one native function "echo"
// answers its first argument. Prints the root URL as its first line and runs until it is killed.
#include "web/Bridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;
    rlimit limit{};
    ::getrlimit (RLIMIT_NOFILE, &limit);
    limit.rlim_cur = (rlim_t) std::atoi (argv[1]);
    if (::setrlimit (RLIMIT_NOFILE, &limit) != 0)
        return 3;

    // No window: without a display name the framework would try ":0.0".
    ::setenv ("DISPLAY", ":none", 1);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    vltn::web::LoopbackBridge bridge (vltn::web::BridgeOptions().withNativeFunction (
        "echo", [] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done) { done (args[0]); }));
    if (!bridge.isListening())
        return 4;

    const int leaveFree = std::atoi (argv[2]);
    std::vector<int> held;
    if (leaveFree >= 0)
    {
        for (int fd; (fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held.push_back (fd);
        for (int i = 0; i < leaveFree && !held.empty(); ++i)
        {
            ::close (held.back());
            held.pop_back();
        }
    }

    std::cout << bridge.getResourceProviderRoot() << std::endl;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
