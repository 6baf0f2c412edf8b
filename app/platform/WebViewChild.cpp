// Platform workaround: the web view's child outlives the application.
// Framework: Debian's JUCE 7.0.5, the Linux web view (juce_linux_X11_WebBrowserComponent.cpp).
// Symptom: when the application dies without ending its child (killed, crashed), the child reads
// its closed pipe forever at 100 % of a core.
// Relies on: the child is the same executable started with "--juce-gtkwebkitfork-child" as its
// first argument and, as its second, the descriptor of the pipe the application writes into; the
// framework's main hands it to the web view before any code of ours runs (tests/app/
// platform_test.sh checks the command line and the pipe in the application).
// No longer needed when: the framework's child ends by itself on a closed pipe; then, built
// without this file, e2e.Window's test_sigkill_leaves_no_process_behind_and_the_next_start_is_normal
// still passes.
//
// The web view runs in a child process talking to the application through two pipes. The child
// asks the kernel for SIGKILL when its parent goes. It must be a static initialiser: the
// framework's main sends the child straight into the web view, so no later code of ours ever runs
// there. Hence plain POSIX only, before any framework object exists; in the application itself
// (no child flag) it does nothing.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::string> ownArguments()
{
    std::string bytes;
    const int fd = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char chunk[512];
    for (ssize_t got; (got = ::read (fd, chunk, sizeof (chunk))) > 0;)
        bytes.append (chunk, (size_t) got);
    ::close (fd);

    std::vector<std::string> arguments;
    for (size_t start = 0; start < bytes.size();)
    {
        const auto end = bytes.find ('\0', start);
        arguments.push_back (bytes.substr (start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

struct ParentWatch
{
    ParentWatch()
    {
        const auto arguments = ownArguments();
        if (arguments.size() < 3 || arguments[1] != "--juce-gtkwebkitfork-child")
            return;

        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        // The parent may have gone before the request was made: then the pipe it writes into,
        // the child's first descriptor argument, is already closed at the far end.
        pollfd fromParent{std::atoi (arguments[2].c_str()), POLLIN, 0};
        if (::poll (&fromParent, 1, 0) > 0 && (fromParent.revents & POLLHUP) != 0)
            ::_exit (0);
    }
};

// A static initialiser on purpose: in the child nothing of ours runs after it (see above).
const ParentWatch parentWatch;
} // namespace
