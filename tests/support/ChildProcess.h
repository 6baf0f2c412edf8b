#pragma once

// A test program started as a child process with its own HOME, so a test can watch it hang, crash
// or be killed without taking the test program with it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vltn::test
{
class ChildProcess
{
public:
    /** Starts program with args and HOME set to home; its standard output comes to output(). */
    ChildProcess (const std::string& program, const std::vector<std::string>& args, const std::string& home)
    {
        int pipeFds[2];
        if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
            return;
        readFd = pipeFds[0];

        std::vector<std::string> env{"HOME=" + home};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("HOME=", 0) != 0)
                env.emplace_back (*e);
        std::vector<char*> envp, argv{const_cast<char*> (program.c_str())};
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
        if (::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeFds[1]);
    }

    ~ChildProcess()
    {
        if (pid > 0 && !hasEnded)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (readFd >= 0)
            ::close (readFd);
    }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const { return pid > 0; }

    /** The child's process id, -1 when it did not start. */
    pid_t processId() const { return pid; }

    /** Reads the child's output until it holds text or the child closes it; false after timeoutMs. */
    bool waitForOutput (const std::string& text, int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (out.find (text) == std::string::npos)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
            pollfd p{readFd, POLLIN, 0};
            if (left <= 0 || ::poll (&p, 1, (int) left) <= 0)
                return false;
            char chunk[4096];
            const auto n = ::read (readFd, chunk, sizeof (chunk));
            if (n <= 0)
                return false;
            out.append (chunk, (size_t) n);
        }
        return true;
    }

    /** Waits up to timeoutMs for the child to end; its wait status, or -1 when it is still running. */
    int waitForExit (int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                hasEnded = true;
                drain();
                return status;
            }
            if (std::chrono::steady_clock::now() >= until)
                return -1;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    /** Ends the child at once and waits for it. */
    void kill()
    {
        if (pid > 0 && !hasEnded)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            hasEnded = true;
        }
    }

    const std::string& output() const { return out; }

private:
    void drain()
    {
        char chunk[4096];
        ssize_t n;
        ::fcntl (readFd, F_SETFL, O_NONBLOCK);
        while ((n = ::read (readFd, chunk, sizeof (chunk))) > 0)
            out.append (chunk, (size_t) n);
    }

    pid_t pid = -1;
    int readFd = -1;
    bool hasEnded = false;
    std::string out;
};
} // namespace vltn::test
