// The framework's web view keeps one thread per editor ("Webview") that reads the child process's
// pipe. Between reads it polls its two descriptors with a timeout of 0, in a loop, so it keeps a
// whole core busy for as long as the window is open. What the loop wants is to sleep until either
// descriptor is readable (a message from the child, or the request to stop), so for that thread
// alone this wrapper makes the zero timeout an unlimited wait. Every other caller of poll in the
// process, the web view's child included, goes straight through.

#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>

namespace
{
using PollFunction = int (*) (pollfd*, nfds_t, int);

PollFunction systemPoll()
{
    static const auto function = reinterpret_cast<PollFunction> (::dlsym (RTLD_NEXT, "poll"));
    return function;
}

bool isWebViewReader()
{
    // The framework names its threads before they run, so the first call can decide for good.
    thread_local int isReader = -1;
    if (isReader < 0)
    {
        char name[16] = {};
        ::pthread_getname_np (::pthread_self(), name, sizeof (name));
        isReader = std::strcmp (name, "Webview") == 0 ? 1 : 0;
    }
    return isReader == 1;
}
} // namespace

extern "C" int poll (pollfd* descriptors, nfds_t count, int timeoutMs)
{
    if (timeoutMs == 0 && isWebViewReader())
        timeoutMs = -1;
    return systemPoll() (descriptors, count, timeoutMs);
}
