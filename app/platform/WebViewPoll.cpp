// Platform workaround: the web view's reader thread spins.
// Framework: Debian's JUCE 7.0.5, the Linux web view (juce_linux_X11_WebBrowserComponent.cpp).
// Symptom: with the window open the application keeps a whole core busy, doing nothing.
// Relies on: the reader thread is named "Webview" before it first polls, and calls poll with a
// timeout of 0 on its descriptors (tests/app/platform_test.sh checks both in the application).
// No longer needed when: the framework's reader waits by itself; then, built without this file,
// the application still idles (e2e.Window's test_open_window_idles_without_spinning).
//
// The framework's web view keeps one thread per editor ("Webview") that reads the child process's
// pipe. Between reads it polls its two descriptors with a timeout of 0, in a loop. What the loop
// wants is to sleep until either descriptor is readable (a message from the child, or the request
// to stop), so for that thread alone this wrapper makes the zero timeout an unlimited wait. Every
// other caller of poll in the process, the web view's child included, goes straight through.
//
// Should the child die, its pipe reports hang-up at once on every poll and the loop would spin
// again; so for that thread a descriptor that has hung up with nothing left to read is left out
// of the wait, which then lasts until the request to stop arrives.
//
// Being defined in the executable, this poll takes the framework's calls (and any library's that
// binds to it) ahead of the C library's: nothing needs to install it, no static initialiser either.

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

bool hasEnded (const pollfd& d) { return (d.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (d.revents & POLLIN) == 0; }

int waitForReader (pollfd* descriptors, nfds_t count)
{
    const int result = systemPoll() (descriptors, count, -1);
    constexpr nfds_t most = 8; // the reader waits on two
    if (result <= 0 || count > most)
        return result;

    pollfd live[most];
    nfds_t ended = 0;
    for (nfds_t i = 0; i < count; ++i)
    {
        live[i] = descriptors[i];
        if (hasEnded (descriptors[i]))
        {
            live[i].fd = -1; // poll skips a negative descriptor
            ++ended;
        }
    }
    if (ended == 0 || ended == count || (nfds_t) result > ended)
        return result; // something to read, or nothing left to wait for

    const int again = systemPoll() (live, count, -1);
    for (nfds_t i = 0; i < count; ++i)
        descriptors[i].revents = live[i].fd < 0 ? 0 : live[i].revents;
    return again;
}
} // namespace

extern "C" int poll (pollfd* descriptors, nfds_t count, int timeoutMs)
{
    if (timeoutMs == 0 && isWebViewReader())
        return waitForReader (descriptors, count);
    return systemPoll() (descriptors, count, timeoutMs);
}
