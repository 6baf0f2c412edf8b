#pragma once

// A copy of the test program, forked to run one function: a test can watch it hang, die of a
// signal or race another copy without taking the test program with it.
#include <csignal>
#include <functional>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vltn::test
{
class ForkedChild
{
public:
    /** Runs body in the child, whose exit code is body's result. An alarm ends the child after
        timeoutSeconds, so a body that blocks for ever fails its test instead of hanging it. */
    explicit ForkedChild (const std::function<int()>& body, unsigned timeoutSeconds = 30)
    {
        pid = ::fork();
        if (pid == 0)
        {
            std::signal (SIGALRM, SIG_DFL);
            ::alarm (timeoutSeconds);
            ::_exit (body());
        }
    }

    ~ForkedChild()
    {
        if (pid > 0 && !hasEnded)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    ForkedChild (const ForkedChild&) = delete;
    ForkedChild& operator= (const ForkedChild&) = delete;

    bool started() const { return pid > 0; }

    /** True once the child has ended; status() then holds its wait status. Never blocks. */
    bool ended()
    {
        if (!hasEnded && pid > 0 && ::waitpid (pid, &waitStatus, WNOHANG) == pid)
            hasEnded = true;
        return hasEnded;
    }

    /** Waits for the child to end and returns its wait status. */
    int wait()
    {
        if (!hasEnded && pid > 0 && ::waitpid (pid, &waitStatus, 0) == pid)
            hasEnded = true;
        return waitStatus;
    }

    int status() const { return waitStatus; }

private:
    pid_t pid = -1;
    int waitStatus = -1;
    bool hasEnded = false;
};

/** True when a wait status says the child returned 0. */
inline bool exitedCleanly (int status) { return WIFEXITED (status) && WEXITSTATUS (status) == 0; }

/** A barrier shared by the children forked after its construction: each wait() returns once
    numParties of them have called it, so their next steps start at the same moment. */
class ProcessBarrier
{
public:
    explicit ProcessBarrier (unsigned numParties)
    {
        void* memory = ::mmap (nullptr, sizeof (pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        barrier = static_cast<pthread_barrier_t*> (memory);
        pthread_barrierattr_t attributes;
        pthread_barrierattr_init (&attributes);
        pthread_barrierattr_setpshared (&attributes, PTHREAD_PROCESS_SHARED);
        pthread_barrier_init (barrier, &attributes, numParties);
        pthread_barrierattr_destroy (&attributes);
    }

    ~ProcessBarrier()
    {
        if (barrier != nullptr)
            ::munmap (barrier, sizeof (pthread_barrier_t));
    }

    ProcessBarrier (const ProcessBarrier&) = delete;
    ProcessBarrier& operator= (const ProcessBarrier&) = delete;

    bool made() const { return barrier != nullptr; }
    void wait() { pthread_barrier_wait (barrier); }

private:
    pthread_barrier_t* barrier = nullptr;
};
} // namespace vltn::test
