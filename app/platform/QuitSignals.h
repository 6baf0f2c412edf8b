#pragma once

// Platform workaround: a quit asked by the system loses the state.
// Framework: Debian's JUCE 7.0.5, the standalone application on Linux (juce_linux_Messaging.cpp).
// Symptom: SIGTERM and SIGHUP (a service manager, a closed terminal) end the application at once,
// without saving its state; the framework catches SIGINT only.
// Relies on: the framework's message loop watching a descriptor (LinuxEventLoop::registerFdCallback),
// and installing its own SIGINT handler when it starts, before this class replaces it.
// No longer needed when: the framework's application turns these signals into systemRequestedQuit;
// then e2e.Headless and e2e.Instances (quit by SIGTERM, SIGINT and SIGHUP) pass without this
// class.

#include <functional>

/** Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so a quit asked by the
    system (a service manager, a closed terminal, Ctrl-C) takes the same road as the window's close
    button: the state is saved, the devices close, child processes end, and the exit code is 0.
    The handler only writes a byte into a pipe that the message loop watches. One at a time. */
class QuitSignals
{
public:
    /** Message thread: from now on each of the three signals calls `onQuit` there. */
    explicit QuitSignals (std::function<void()> onQuit);
    /** Gives the three signals their default action again. */
    ~QuitSignals();

private:
    std::function<void()> onQuit;
    int pipeEnds[2]{-1, -1};

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
