#pragma once

// A minimal HTTP client for talking to the editor's bridge over loopback the way a page would,
// and a way to wait for it while the message thread keeps running.
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vltn::test
{
struct HttpReply
{
    int status = 0;                             // 0: no reply at all
    bool isClosedByServer = false;              // false: the server still held the connection at the time-out
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

/** Sends bytes as they stand to 127.0.0.1:port and reads until the server closes; with
    endsAfterSending the client closes its sending side first, as a client that has said all. */
HttpReply sendRaw (int port, const std::string& bytes, bool endsAfterSending = false);

/** A request head for port with the right Host, plus extra header lines (each ending in CR LF). */
std::string requestHead (const std::string& method, const std::string& target, int port, const std::string& extraHeaders = {});

/** GET of target (a path starting with "/"). */
HttpReply get (int port, const std::string& target);

/** POST of a JSON body to target with our own Origin. */
HttpReply postJson (int port, const std::string& target, const std::string& json);

/** Runs work on another thread and keeps dispatching messages here until it has finished, so work
    may wait for calls that the bridge posts to this (the message) thread. */
template <typename Work>
auto whileDispatching (Work&& work)
{
    auto result = std::async (std::launch::async, std::forward<Work> (work));
    while (result.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return result.get();
}

/** Lets every message already posted to this thread run. */
void dispatchPending();

/** Raises this process's soft descriptor limit to at least numDescriptors (it is often 1024);
    false when the hard limit does not allow it. */
bool allowDescriptors (unsigned long numDescriptors);
} // namespace vltn::test

namespace vltn::test
{
/** Local clients without the token, as a hostile process would run them: each connects to
    127.0.0.1:port, sends request (which may be nothing, or half a head), reads what it is told and
    holds its connection open for at least a second, whatever the server does. Once the server has
    ended its side and that second has passed, the client closes and connects again, until this
    object goes. */
class HeldClients
{
public:
    HeldClients (int port, std::string request, int numClients);
    ~HeldClients();

    HeldClients (const HeldClients&) = delete;
    HeldClients& operator= (const HeldClients&) = delete;

private:
    struct Client
    {
        int fd = -1;
        bool isConnecting = false;
        bool isEnded = false; // the server has closed its side (or the connection failed)
        std::chrono::steady_clock::time_point connectedAt;
    };

    void open (Client& client);
    void end (Client& client);
    void step (int timeoutMs);
    void run();

    const int port;
    const std::string request;
    std::vector<Client> clients;
    std::atomic<bool> running{true};
    std::thread keeper;
};
} // namespace vltn::test
