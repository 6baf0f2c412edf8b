/*
 * Carries a signal from its handler to the message thread through a pipe. The handler writes one
 * byte to the end held in signalPipe; the message loop sees the other end become readable and runs
 * the callback, which empties it and calls onQuit.
 */
#include "app/platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t signalPipe = -1;

void onSignal (int signal)
{
    // The write may change errno under the code the signal interrupted, so it is put back
    // afterwards.
    const int savedErrno = errno;
    const char byte = (char) signal;
    if (signalPipe >= 0)
    {
        [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
    }
    errno = savedErrno;
}

void setAction (void (*handler) (int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        sigaction (signal, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuit (std::move (callback))
{
    // Close-on-exec keeps the pipe out of the web view's child; non-blocking keeps a burst of
    // signals from ever blocking the handler.
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (
        pipeEnds[0],
        [this] (int fd)
        {
            char bytes[16];
            // Signals that pile up are read out together and give one call; the non-blocking read
            // ends the loop once the pipe is empty.
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }
            if (onQuit)
                onQuit();
        },
        POLLIN);

    // Set before the handlers go in, so the first signal already finds the pipe.
    signalPipe = pipeEnds[1];
    setAction (onSignal);
}

QuitSignals::~QuitSignals()
{
    // Still -1 when pipe2 failed: no handler was installed then, so nothing needs undoing.
    if (pipeEnds[0] < 0)
        return;
    setAction (SIG_DFL);
    signalPipe = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
