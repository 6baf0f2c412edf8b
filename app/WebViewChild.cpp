// The web view runs in a child process: the same executable started again with the framework's
// child flag, talking to the application through two pipes. Should the application die without
// ending it (killed, crashed), the child would read its closed pipe forever at 100 % of a core.
// So the child asks the kernel for SIGKILL when its parent goes, before the framework's main runs.
// Plain POSIX only: this runs during static initialisation, before any framework object exists.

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

const ParentWatch parentWatch;
} // namespace
