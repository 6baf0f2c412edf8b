#include "web/Bridge.h"

#include "base/SafeText.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vltn::web
{
// Works on a copy, so calls can be chained and the options they start from stay unchanged.
BridgeOptions BridgeOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

// A second function under the same name replaces the first.
BridgeOptions BridgeOptions::withNativeFunction (const juce::String& name, NativeFunction function) const
{
    auto copy = *this;
    copy.nativeFunctions[name] = std::move (function);
    return copy;
}

// Returns true only when the whole buffer was filled. Either source may deliver fewer bytes than
// asked, so both loops go on from the count reached so far.
bool fillWithSystemRandom (void* buffer, size_t numBytes)
{
    auto* out = static_cast<unsigned char*> (buffer);
    size_t done = 0;

#if defined(__linux__)
    while (done < numBytes)
    {
        const auto got = ::getrandom (out + done, numBytes - done, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        done += (size_t) got;
    }
    if (done == numBytes)
        return true;
    // The fallback fills the buffer again from its start, over whatever getrandom had delivered.
    done = 0;
#endif

    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < numBytes)
    {
        const auto got = ::read (fd, out + done, numBytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file; without this case the loop would never end.
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    ::close (fd);
    return done == numBytes;
}

namespace
{
using Clock = std::chrono::steady_clock;
using http::refusal;
using http::Response;

// Connections still sending their request head; past this the oldest of them is closed, so a
// flood of silent or slow connections cannot keep the page's own out. Under a low descriptor limit
// they may take half of it at most, leaving the rest of the process its files.
constexpr size_t maxIncomingConnections = 512;
constexpr size_t minIncomingConnections = 8;
// With no descriptor to be had and none of ours to give up, the listening socket is left alone
// this long: it stays readable, and trying it again at once would spin.
constexpr auto acceptPause = std::chrono::milliseconds (100);
// A refused client's bytes that are read and thrown away before its socket is closed, so that the
// refusal is not lost to a reset; whatever it sends beyond them may reset the connection.
constexpr size_t maxDiscardedBytes = (size_t) http::maxHeaderBytes + (size_t) http::maxBodyBytes;
// Connections with a whole head waiting for a worker; more are closed.
constexpr size_t maxWaitingConnections = 64;
constexpr int numWorkers = 4;
constexpr size_t tokenBytes = 32;

// The old flags are read first so that only one bit is added to each set. Close-on-exec keeps
// programs that the process starts from inheriting the descriptor.
void setNonBlockingAndCloseOnExec (int fd)
{
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

size_t incomingLimit()
{
    rlimit limit{};
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return maxIncomingConnections;
    return std::clamp ((size_t) limit.rlim_cur / 2, minIncomingConnections, maxIncomingConnections);
}

// Never negative, because poll takes a negative time-out as "wait for ever". Part milliseconds are
// cut off: 0.4 ms left gives 0, and poll then returns at once.
int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? (int) left : 0;
}

enum class Wait
{
    ready,
    timedOut,
    stopping
};

// Waits until fd is ready for the given events, the deadline passes, or the bridge is stopping.
Wait waitFor (int fd, short events, int wakeFd, Clock::time_point deadline)
{
    // The time left is worked out anew in each round, so repeated signals cannot stretch the
    // deadline.
    for (;;)
    {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int result = ::poll (fds, 2, millisecondsUntil (deadline));
        if (result < 0 && errno == EINTR)
            continue;
        // A failing poll is reported like a stop, which makes the callers give the connection up.
        if (result < 0)
            return Wait::stopping;
        // Looked at before fd, so a stop wins even when fd is ready too.
        if (fds[1].revents != 0)
            return Wait::stopping;
        if (result == 0)
            return Wait::timedOut;
        // A hang-up or an error on fd also ends up here; the caller's next recv or send finds out
        // which.
        return Wait::ready;
    }
}
} // namespace

struct LoopbackBridge::Core : std::enable_shared_from_this<LoopbackBridge::Core>
{
    explicit Core (BridgeOptions o) : options (std::move (o)) {}

    ~Core()
    {
        for (int fd : {listenFd, wakeRead, wakeWrite, spareFd})
            if (fd >= 0)
                ::close (fd);
    }

    bool start()
    {
        unsigned char secret[tokenBytes];
        if (!fillWithSystemRandom (secret, sizeof (secret)))
            return false;
        static const char hex[] = "0123456789abcdef";
        for (auto byte : secret)
        {
            token += hex[byte >> 4];
            token += hex[byte & 15];
        }

        int wake[2];
        if (::pipe (wake) != 0)
            return false;
        wakeRead = wake[0];
        wakeWrite = wake[1];
        setNonBlockingAndCloseOnExec (wakeRead);
        setNonBlockingAndCloseOnExec (wakeWrite);

        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
        if (listenFd < 0)
            return false;
        setNonBlockingAndCloseOnExec (listenFd);

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof (address);
        if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
            ::listen (listenFd, SOMAXCONN) != 0 || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return false;

        // Kept for the moment no descriptor is left: closing it lets one more connection be taken
        // and refused, so that it leaves the queue instead of keeping the listening socket readable.
        spareFd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        maxIncoming = incomingLimit();

        port = ntohs (address.sin_port);
        policy = std::make_unique<http::RequestPolicy> (port, token);
        root = juce::String (policy->ownOrigin()) + "/" + juce::String (token) + "/";

        acceptor = std::thread ([this] { acceptLoop(); });
        for (int i = 0; i < numWorkers; ++i)
            workers.emplace_back ([this] { workerLoop(); });
        return true;
    }

    // Also copes with a start() that failed part-way, when the pipe or the threads may not exist.
    // It can run on the message thread: a worker waiting for a reply from there is released by the
    // flag, not by the reply.
    void stop()
    {
        {
            // Changed under the lock so that no waiter can test the flag, miss the notification
            // and then go to sleep.
            const std::lock_guard<std::mutex> guard (lock);
            alive = false;
        }
        changed.notify_all();
        if (wakeWrite >= 0)
        {
            // Nobody reads this byte, so the pipe stays readable and wakes the accept thread and
            // each worker in poll, however many there are.
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);
        }
        if (acceptor.joinable())
            acceptor.join();
        for (auto& worker : workers)
            worker.join();
        workers.clear();
        // With all threads joined, the queue needs no lock. These connections are closed without
        // an answer.
        for (auto& connection : waiting)
            ::close (connection.fd);
        waiting.clear();
    }

    // A connection stays with the accept thread until its request head is complete: a browser's
    // spare connections may stay silent for long, and a client may dribble its head a byte at a
    // time; neither may hold a worker. A silent connection is closed, without an answer, after the
    // client time-out (the browser may still mean to use it); once it has sent anything, its head
    // must be complete within the head time-out, however it arrives.
    struct Incoming
    {
        int fd;
        // Starts as the silent time-out and is shortened once, when the first bytes arrive.
        Clock::time_point deadline;
        std::string received;
    };

    void acceptLoop()
    {
        std::deque<Incoming> incoming; // oldest first
        std::vector<pollfd> fds;
        const auto headTimeout = std::chrono::milliseconds (std::min (options.headTimeoutMs, options.clientTimeoutMs));
        auto pausedUntil = Clock::time_point();

        for (;;)
        {
            const auto now = Clock::now();
            auto next = now + std::chrono::hours (24);
            for (auto it = incoming.begin(); it != incoming.end();)
            {
                if (it->deadline <= now)
                {
                    if (!it->received.empty())
                        refuseAtOnce (it->fd, refusal (408));
                    else
                        ::close (it->fd);
                    it = incoming.erase (it);
                    continue;
                }
                next = std::min (next, it->deadline);
                ++it;
            }
            const bool isAccepting = pausedUntil <= now;
            if (!isAccepting)
                next = std::min (next, pausedUntil);

            fds.clear();
            fds.push_back ({wakeRead, POLLIN, 0});
            fds.push_back ({listenFd, (short) (isAccepting ? POLLIN : 0), 0});
            for (auto& connection : incoming)
                fds.push_back ({connection.fd, POLLIN, 0});

            const int result = ::poll (fds.data(), (nfds_t) fds.size(), millisecondsUntil (next));
            if (result < 0 && errno != EINTR)
                break;
            if (result <= 0)
                continue;
            if (fds[0].revents != 0)
                break;

            for (size_t i = incoming.size(); i-- > 0;)
            {
                if (fds[i + 2].revents == 0)
                    continue;
                auto& connection = incoming[i];
                const bool wasSilent = connection.received.empty();
                const auto head = readHead (connection);
                if (head == Head::incomplete)
                {
                    if (wasSilent)
                        connection.deadline = std::min (connection.deadline, Clock::now() + headTimeout);
                    continue;
                }
                if (head == Head::ready)
                    settle (connection.fd, std::move (connection.received));
                else
                    ::close (connection.fd);
                incoming.erase (incoming.begin() + (std::ptrdiff_t) i);
            }

            if ((fds[1].revents & POLLIN) != 0 && !acceptWaiting (incoming))
                pausedUntil = Clock::now() + acceptPause;
        }

        for (auto& connection : incoming)
            ::close (connection.fd);
    }

    // Takes the connections waiting on the listening socket (a bounded number at a time, so the
    // heads already arriving are read in between). False when no descriptor can be had: the
    // listening socket then has to be left alone for a while.
    bool acceptWaiting (std::deque<Incoming>& incoming)
    {
        const auto silentTimeout = std::chrono::milliseconds (options.clientTimeoutMs);
        for (int taken = 0; taken < 64; ++taken)
        {
            const int fd = ::accept (listenFd, nullptr, nullptr);
            if (fd < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                if (errno != EMFILE && errno != ENFILE)
                    return false;
                // Out of descriptors, which accept reports whether or not a connection waits.
                pollfd listening{listenFd, POLLIN, 0};
                if (::poll (&listening, 1, 0) <= 0)
                    return true;
                // The oldest connection still sending its head makes room, as it would past the cap.
                if (!incoming.empty())
                {
                    ::close (incoming.front().fd);
                    incoming.pop_front();
                    continue;
                }
                if (!refuseNewest())
                    return false;
                continue;
            }
            setNonBlockingAndCloseOnExec (fd);
            if (incoming.size() >= maxIncoming)
            {
                ::close (incoming.front().fd);
                incoming.pop_front();
            }
            incoming.push_back ({fd, Clock::now() + silentTimeout, {}});
        }
        return true;
    }

    // With no descriptor left and none of ours to give up, the spare one makes room to take the
    // newest connection and refuse it, so that it leaves the queue. False when that fails too.
    bool refuseNewest()
    {
        if (spareFd < 0)
            spareFd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        if (spareFd < 0)
            return false;
        ::close (spareFd);
        const int fd = ::accept (listenFd, nullptr, nullptr);
        if (fd >= 0)
            refuseAtOnce (fd, refusal (503));
        spareFd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        return fd >= 0;
    }

    // A whole head is judged here, on the accept thread. A refused request (without the token, of
    // a foreign Host, malformed, too long) is answered and closed at once, so no number of clients
    // without the token can hold a worker or take the page's place in the queue; only requests
    // that passed go to a worker.
    void settle (int fd, std::string received)
    {
        const auto headEnd = received.find ("\r\n\r\n");
        http::Verdict verdict;
        // Without its end the head was too long to be read whole.
        if (headEnd == std::string::npos)
            verdict.answer = refusal (431);
        else
            verdict = policy->judge (received.substr (0, headEnd + 4));

        if (verdict.kind == http::Verdict::Kind::refuse)
            refuseAtOnce (fd, verdict.answer);
        else
            handOver (fd, std::move (received), std::move (verdict));
    }

    enum class Head
    {
        incomplete,
        ready, // complete, or too long: a worker answers it
        closed
    };

    // Reads until the socket is empty, the head is whole or the size limit is passed. The limit is
    // tested after each chunk, so received can exceed it by up to 4096 bytes.
    static Head readHead (Incoming& connection)
    {
        char chunk[4096];
        for (;;)
        {
            const auto got = ::recv (connection.fd, chunk, sizeof (chunk), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Head::incomplete;
            // Zero means that the client ended its side before the head was whole.
            if (got <= 0)
                return Head::closed;

            // Only the new bytes and the three before them can complete the blank line.
            const auto from = connection.received.size() >= 3 ? connection.received.size() - 3 : 0;
            // The search start has to be taken before this append. If 100 bytes end in "\r\n\r"
            // and "\n" follows, the search begins at 97 and finds the blank line.
            connection.received.append (chunk, (size_t) got);
            if (connection.received.find ("\r\n\r\n", from) != std::string::npos ||
                connection.received.size() > (size_t) maxHeaderBytes)
                return Head::ready;
        }
    }

    // A short answer to a connection that is then closed; never waits, so the accept thread cannot
    // stall. What the client has sent meanwhile is read first: closing a socket with unread input
    // resets the connection, and the reset could overtake the answer.
    static void refuseAtOnce (int fd, const Response& response)
    {
        const auto text = http::formatHead (response) + response.body;
#if defined(MSG_NOSIGNAL)
        [[maybe_unused]] const auto sent = ::send (fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
#else
        [[maybe_unused]] const auto sent = ::send (fd, text.data(), text.size(), MSG_DONTWAIT);
#endif
        ::shutdown (fd, SHUT_WR);
        char sink[4096];
        for (size_t discarded = 0; discarded < maxDiscardedBytes;)
        {
            const auto got = ::recv (fd, sink, sizeof (sink), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            discarded += (size_t) got;
        }
        ::close (fd);
    }

    void handOver (int fd, std::string received, http::Verdict verdict)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (!alive || waiting.size() >= maxWaitingConnections)
        {
            ::close (fd);
            return;
        }
        waiting.push_back ({fd, std::move (received), std::move (verdict)});
        changed.notify_all();
    }

    void workerLoop()
    {
        for (;;)
        {
            Waiting connection;
            {
                std::unique_lock<std::mutex> guard (lock);
                changed.wait (guard, [this] { return !alive || !waiting.empty(); });
                if (!alive)
                    return;
                connection = std::move (waiting.front());
                waiting.pop_front();
            }
            serve (connection.fd, connection.received, connection.verdict);
            ::close (connection.fd);
        }
    }

    // received holds the whole request head, which passed as verdict, and maybe the start of the body.
    void serve (int fd, const std::string& received, const http::Verdict& verdict)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (options.clientTimeoutMs);
        if (verdict.kind == http::Verdict::Kind::resource)
            return finish (fd, getResource (verdict.path, verdict.headOnly), deadline);

        char chunk[4096];
        const auto length = verdict.bodyLength;
        auto body = received.substr (received.find ("\r\n\r\n") + 4);
        while (body.size() < length)
        {
            const auto wait = waitFor (fd, POLLIN, wakeRead, deadline);
            if (wait == Wait::stopping)
                return;
            if (wait == Wait::timedOut)
                return finish (fd, refusal (408), deadline);
            const auto got = ::recv (fd, chunk, std::min (sizeof (chunk), length - body.size()), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
                return;
            body.append (chunk, (size_t) got);
        }
        body.resize (length);

        finish (fd, callNative (body), deadline);
    }

    // Called by a worker; the provider itself runs on the message thread. The path is copied and
    // the Core kept alive because the worker may stop waiting before the work runs.
    Response getResource (const std::string& path, bool headOnly)
    {
        auto response = onMessageThread (
            [self = shared_from_this(), path] (auto reply)
            {
                std::optional<Resource> resource;
                if (self->options.resourceProvider != nullptr)
                    resource = self->options.resourceProvider (juce::String::fromUTF8 (path.data(), (int) path.size()));
                if (!resource.has_value())
                    return reply (refusal (404));

                Response r;
                r.contentType = resource->mimeType.toStdString();
                r.securityPolicy = resource->securityPolicy.toStdString();
                r.body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
                reply (std::move (r));
            });
        // The body stays in the response even now; finish() is what leaves it out.
        response.headOnly = headOnly;
        return response;
    }

    Response callNative (const std::string& body)
    {
        // Never the framework's parser alone: it recurses once per level of nesting (a deep body would
        // end the process) and overflows an integer on long numbers.
        const auto call = parseUntrustedJson (body.data(), body.size());
        const auto* object = call.getDynamicObject();
        if (object == nullptr || !object->getProperty ("name").isString())
            return refusal (400);
        const auto& params = object->getProperty ("params");
        // Missing params count as an empty argument list; anything else that is not an array is
        // refused.
        if (!params.isVoid() && !params.isArray())
            return refusal (400);

        const auto found = options.nativeFunctions.find (object->getProperty ("name").toString());
        if (found == options.nativeFunctions.end())
            return refusal (404);

        juce::Array<juce::var> args;
        if (const auto* list = params.getArray())
            args = *list;

        // The function and its arguments are captured by value, as the call may run after this
        // worker has timed out and left.
        return onMessageThread (
            [function = found->second, args] (auto reply)
            {
                function (args,
                          [reply] (const juce::var& result)
                          {
                              Response r;
                              r.contentType = "application/json; charset=utf-8";
                              // A function that answers with nothing still gives the client valid
                              // JSON.
                              r.body = result.isVoid() || result.isUndefined()
                                           ? "null"
                                           : juce::JSON::toString (result, true).toStdString();
                              reply (std::move (r));
                          });
            });
    }

    using Reply = std::function<void (Response)>;

    // Runs work on the message thread and waits for its reply, which it may give later.
    Response onMessageThread (std::function<void (Reply)> work)
    {
        // Shared by the worker and the reply, since either may be finished with it first. Its
        // fields are guarded by the Core's lock.
        struct Pending
        {
            bool done = false;
            Response response;
        };
        auto pending = std::make_shared<Pending>();
        auto self = shared_from_this();

        Reply reply = [self, pending] (Response r)
        {
            const std::lock_guard<std::mutex> guard (self->lock);
            // The first reply counts; later ones are ignored.
            if (pending->done)
                return;
            pending->done = true;
            pending->response = std::move (r);
            self->changed.notify_all();
        };

        const bool posted = juce::MessageManager::callAsync (
            [self, work = std::move (work), reply]
            {
                {
                    // Work that reaches the message thread after stop() is skipped, so no function
                    // or provider is started for a stopped bridge.
                    const std::lock_guard<std::mutex> guard (self->lock);
                    if (!self->alive)
                        return;
                }
                // The lock must be free here: work may reply at once, and the reply takes the same
                // non-recursive mutex.
                work (reply);
            });
        if (!posted)
            return refusal (503);

        std::unique_lock<std::mutex> guard (lock);
        // The condition is tested before sleeping, so a reply that arrived already is not missed.
        // Notifications meant for the queue only cause another test.
        changed.wait_for (guard, std::chrono::milliseconds (options.messageThreadTimeoutMs),
                          [&] { return pending->done || !alive; });
        // A reply that is there wins even if the bridge is stopping; otherwise the answer is 503.
        return pending->done ? pending->response : refusal (503);
    }

    void finish (int fd, const Response& response, Clock::time_point deadline)
    {
        const auto head = http::formatHead (response);
        if (!sendAll (fd, head, deadline))
            return;
        if (!response.headOnly && !sendAll (fd, response.body, deadline))
            return;

        // Closing with unread input would reset the connection and could lose the answer on its way;
        // let the client finish sending (within bounds) before the socket goes.
        ::shutdown (fd, SHUT_WR);
        char sink[4096];
        size_t drained = 0;
        // Half a second at most, or less when the request's own deadline comes first.
        const auto drainDeadline = std::min (deadline, Clock::now() + std::chrono::milliseconds (500));
        while (drained < (size_t) 4 * maxBodyBytes && waitFor (fd, POLLIN, wakeRead, drainDeadline) == Wait::ready)
        {
            const auto got = ::recv (fd, sink, sizeof (sink), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
                break;
            drained += (size_t) got;
        }
    }

    // True once the system has taken all the bytes, which does not mean that the client has
    // received them.
    bool sendAll (int fd, const std::string& data, Clock::time_point deadline)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
#if defined(MSG_NOSIGNAL)
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
#else
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, 0);
#endif
            if (n > 0)
            {
                sent += (size_t) n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            {
                // The socket's buffer is full. The deadline is looked at only here, so data that
                // the system takes without delay is sent even after it.
                if (waitFor (fd, POLLOUT, wakeRead, deadline) != Wait::ready)
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    const BridgeOptions options;
    int listenFd = -1, wakeRead = -1, wakeWrite = -1, spareFd = -1;
    int port = 0;
    size_t maxIncoming = maxIncomingConnections;
    std::string token;
    std::unique_ptr<http::RequestPolicy> policy;
    juce::String root;

    // Guards alive, waiting and the pending replies. It is not held while a request is served or
    // work runs.
    std::mutex lock;
    // Signals a new connection in the queue, a reply, or a stop; waiters must test for their own
    // case.
    std::condition_variable changed;
    bool alive = true;

    struct Waiting
    {
        int fd = -1;
        std::string received;
        http::Verdict verdict;
    };
    std::deque<Waiting> waiting;

    std::thread acceptor;
    std::vector<std::thread> workers;
};

LoopbackBridge::LoopbackBridge (BridgeOptions options) : core (std::make_shared<Core> (std::move (options)))
{
    if (!core->start())
    {
        // Joins any threads that did start, so that the Core can be destroyed.
        core->stop();
        core->port = 0;
        core->root = {};
    }
}

// Returns once the threads are joined. The Core itself goes with its last reference, which posted
// work or an outstanding reply may still hold.
LoopbackBridge::~LoopbackBridge() { core->stop(); }

// The root is set only after the socket listens and is emptied when the start fails, so it doubles
// as the sign of success.
bool LoopbackBridge::isListening() const { return core->root.isNotEmpty(); }

int LoopbackBridge::getPort() const { return core->port; }

juce::String LoopbackBridge::getResourceProviderRoot() const { return core->root; }
} // namespace vltn::web
