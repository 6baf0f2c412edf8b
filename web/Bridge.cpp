#include "web/Bridge.h"

#include "presets/SafeText.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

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
BridgeOptions BridgeOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

BridgeOptions BridgeOptions::withNativeFunction (const juce::String& name, NativeFunction function) const
{
    auto copy = *this;
    copy.nativeFunctions[name] = std::move (function);
    return copy;
}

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
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    ::close (fd);
    return done == numBytes;
}

bool constantTimeEquals (const char* a, size_t aLength, const char* b, size_t bLength)
{
    // Every byte of b is looked at whatever a holds; a shorter a reads as zeros past its end.
    unsigned int difference = aLength == bLength ? 0u : 1u;
    for (size_t i = 0; i < bLength; ++i)
    {
        const auto left = i < aLength ? (unsigned char) a[i] : 0u;
        difference |= left ^ (unsigned char) b[i];
    }
    return difference == 0;
}

namespace
{
using Clock = std::chrono::steady_clock;

// Connections still sending their request head; past this the oldest of them is closed, so a
// flood of silent or slow connections cannot keep the page's own out.
constexpr size_t maxIncomingConnections = 512;
// Connections with a whole head waiting for a worker; more are closed.
constexpr size_t maxWaitingConnections = 64;
constexpr int numWorkers = 4;
constexpr size_t tokenBytes = 32;

struct Request
{
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    int count (const std::string& name) const
    {
        int n = 0;
        for (auto& h : headers)
            n += h.first == name ? 1 : 0;
        return n;
    }

    const std::string* find (const std::string& name) const
    {
        for (auto& h : headers)
            if (h.first == name)
                return &h.second;
        return nullptr;
    }
};

struct Response
{
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    bool allowHeader = false;
    bool headOnly = false; // HEAD: the length of the body, without the body
    std::string securityPolicy;
};

const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

Response refusal (int status)
{
    Response r;
    r.status = status;
    r.body = std::string (reasonPhrase (status)) + "\n";
    r.allowHeader = status == 405;
    return r;
}

std::string toLower (std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t");
    return s.substr (first, last - first + 1);
}

bool parseHead (const std::string& head, Request& request)
{
    size_t lineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineEnd);
    const auto firstSpace = requestLine.find (' ');
    const auto secondSpace = requestLine.find (' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
        requestLine.find (' ', secondSpace + 1) != std::string::npos)
        return false;

    request.method = requestLine.substr (0, firstSpace);
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = requestLine.substr (secondSpace + 1);
    if (request.method.empty() || request.target.empty() || (request.version != "HTTP/1.1" && request.version != "HTTP/1.0"))
        return false;

    while (lineEnd != std::string::npos && lineEnd + 2 < head.size())
    {
        const auto start = lineEnd + 2;
        lineEnd = head.find ("\r\n", start);
        const auto line = head.substr (start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (line.empty())
            break;
        const auto colon = line.find (':');
        // Folded continuation lines and names with white space are how requests get smuggled.
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' || line.find_first_of (" \t") < colon)
            return false;
        request.headers.emplace_back (toLower (line.substr (0, colon)), trimmed (line.substr (colon + 1)));
    }
    return true;
}

void setNonBlockingAndCloseOnExec (int fd)
{
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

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
    for (;;)
    {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int result = ::poll (fds, 2, millisecondsUntil (deadline));
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return Wait::stopping;
        if (fds[1].revents != 0)
            return Wait::stopping;
        if (result == 0)
            return Wait::timedOut;
        return Wait::ready;
    }
}
} // namespace

struct LoopbackBridge::Core : std::enable_shared_from_this<LoopbackBridge::Core>
{
    explicit Core (BridgeOptions o) : options (std::move (o)) {}

    ~Core()
    {
        for (int fd : {listenFd, wakeRead, wakeWrite})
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

        port = ntohs (address.sin_port);
        hostHeader = "127.0.0.1:" + std::to_string (port);
        origin = "http://" + hostHeader;
        root = juce::String (origin) + "/" + juce::String (token) + "/";

        acceptor = std::thread ([this] { acceptLoop(); });
        for (int i = 0; i < numWorkers; ++i)
            workers.emplace_back ([this] { workerLoop(); });
        return true;
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            alive = false;
        }
        changed.notify_all();
        if (wakeWrite >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);
        }
        if (acceptor.joinable())
            acceptor.join();
        for (auto& worker : workers)
            worker.join();
        workers.clear();
        for (auto& connection : waiting)
            ::close (connection.fd);
        waiting.clear();
    }

    // A connection stays with the accept thread until its request head is complete: a browser's
    // spare connections may stay silent for long, and a client may dribble its head a byte at a
    // time; neither may hold a worker. The head must be complete within the head time-out,
    // however it arrives.
    struct Incoming
    {
        int fd;
        Clock::time_point deadline;
        std::string received;
    };

    void acceptLoop()
    {
        std::deque<Incoming> incoming; // oldest first
        std::vector<pollfd> fds;
        const auto headTimeout = std::chrono::milliseconds (std::min (options.headTimeoutMs, options.clientTimeoutMs));

        for (;;)
        {
            const auto now = Clock::now();
            auto next = now + std::chrono::hours (24);
            for (auto it = incoming.begin(); it != incoming.end();)
            {
                if (it->deadline <= now)
                {
                    sendAtOnce (it->fd, refusal (408));
                    ::close (it->fd);
                    it = incoming.erase (it);
                    continue;
                }
                next = std::min (next, it->deadline);
                ++it;
            }

            fds.clear();
            fds.push_back ({wakeRead, POLLIN, 0});
            fds.push_back ({listenFd, POLLIN, 0});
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
                const auto head = readHead (connection);
                if (head == Head::incomplete)
                    continue;
                if (head == Head::ready)
                    handOver (connection.fd, std::move (connection.received));
                else
                    ::close (connection.fd);
                incoming.erase (incoming.begin() + (std::ptrdiff_t) i);
            }

            if ((fds[1].revents & POLLIN) != 0)
            {
                for (int taken = 0; taken < 64; ++taken)
                {
                    const int fd = ::accept (listenFd, nullptr, nullptr);
                    if (fd < 0)
                        break;
                    setNonBlockingAndCloseOnExec (fd);
                    if (incoming.size() >= maxIncomingConnections)
                    {
                        ::close (incoming.front().fd);
                        incoming.pop_front();
                    }
                    incoming.push_back ({fd, Clock::now() + headTimeout, {}});
                }
            }
        }

        for (auto& connection : incoming)
            ::close (connection.fd);
    }

    enum class Head
    {
        incomplete,
        ready, // complete, or too long: a worker answers it
        closed
    };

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
            if (got <= 0)
                return Head::closed;

            // Only the new bytes and the three before them can complete the blank line.
            const auto from = connection.received.size() >= 3 ? connection.received.size() - 3 : 0;
            connection.received.append (chunk, (size_t) got);
            if (connection.received.find ("\r\n\r\n", from) != std::string::npos ||
                connection.received.size() > (size_t) maxHeaderBytes)
                return Head::ready;
        }
    }

    // A short answer to a connection that is dropped; never waits, so the accept thread cannot stall.
    static void sendAtOnce (int fd, const Response& response)
    {
        const auto text = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) +
                          "\r\nContent-Type: " + response.contentType +
                          "\r\nContent-Length: " + std::to_string (response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                          response.body;
#if defined(MSG_NOSIGNAL)
        [[maybe_unused]] const auto sent = ::send (fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
#else
        [[maybe_unused]] const auto sent = ::send (fd, text.data(), text.size(), MSG_DONTWAIT);
#endif
        ::shutdown (fd, SHUT_WR);
    }

    void handOver (int fd, std::string received)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (!alive || waiting.size() >= maxWaitingConnections)
        {
            ::close (fd);
            return;
        }
        waiting.push_back ({fd, std::move (received)});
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
            serve (connection.fd, std::move (connection.received));
            ::close (connection.fd);
        }
    }

    // received holds the whole request head (or more than the longest accepted), and maybe the
    // start of the body.
    void serve (int fd, std::string received)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (options.clientTimeoutMs);
        const auto headEnd = received.find ("\r\n\r\n");
        char chunk[4096];

        if (headEnd == std::string::npos || headEnd + 4 > (size_t) maxHeaderBytes)
            return finish (fd, refusal (431), deadline);

        Request request;
        if (!parseHead (received.substr (0, headEnd + 2), request))
            return finish (fd, refusal (400), deadline);

        std::string rest;
        if (auto refused = check (request, rest))
            return finish (fd, *refused, deadline);

        if (request.method != "POST")
            return finish (fd, getResource (rest, request.method == "HEAD"), deadline);

        if (auto refused = checkNativeCall (request, rest))
            return finish (fd, *refused, deadline);

        const auto length = (size_t) std::stoul (*request.find ("content-length"));
        request.body = received.substr (headEnd + 4);
        while (request.body.size() < length)
        {
            const auto wait = waitFor (fd, POLLIN, wakeRead, deadline);
            if (wait == Wait::stopping)
                return;
            if (wait == Wait::timedOut)
                return finish (fd, refusal (408), deadline);
            const auto got = ::recv (fd, chunk, std::min (sizeof (chunk), length - request.body.size()), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
                return;
            request.body.append (chunk, (size_t) got);
        }
        request.body.resize (length);

        finish (fd, callNative (request.body), deadline);
    }

    // The refusals every request goes through before any of our code sees it.
    std::optional<Response> check (const Request& request, std::string& rest) const
    {
        const auto& m = request.method;
        if (m != "GET" && m != "HEAD" && m != "POST")
            return refusal (405);

        // Only our own address as Host: a page elsewhere that rebinds its name to 127.0.0.1 fails here.
        if (request.count ("host") != 1 || *request.find ("host") != hostHeader)
            return refusal (403);

        const auto& target = request.target;
        if (target[0] != '/')
            return refusal (404);
        const auto slash = target.find ('/', 1);
        const auto segmentEnd = slash == std::string::npos ? target.size() : slash;
        if (!constantTimeEquals (target.data() + 1, segmentEnd - 1, token.data(), token.size()) || slash == std::string::npos)
            return refusal (404);

        rest = target.substr (slash + 1);
        return std::nullopt;
    }

    std::optional<Response> checkNativeCall (const Request& request, const std::string& rest) const
    {
        if (rest != "__native")
            return refusal (404);

        // A form or script of another origin may send a POST here blind; it always carries its Origin.
        if (const auto* from = request.find ("origin"))
            if (request.count ("origin") != 1 || *from != origin)
                return refusal (403);

        const auto* type = request.find ("content-type");
        if (type == nullptr || request.count ("content-type") != 1 ||
            toLower (trimmed (type->substr (0, type->find (';')))) != "application/json")
            return refusal (415);

        if (request.find ("transfer-encoding") != nullptr)
            return refusal (501);

        const auto* length = request.find ("content-length");
        if (length == nullptr)
            return refusal (411);
        if (request.count ("content-length") != 1 || length->empty() || length->size() > 12 ||
            length->find_first_not_of ("0123456789") != std::string::npos)
            return refusal (400);
        if (std::stoull (*length) > (unsigned long long) maxBodyBytes)
            return refusal (413);
        return std::nullopt;
    }

    Response getResource (const std::string& rest, bool headOnly)
    {
        auto response = onMessageThread (
            [self = shared_from_this(), path = "/" + rest] (auto reply)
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
        if (!params.isVoid() && !params.isArray())
            return refusal (400);

        const auto found = options.nativeFunctions.find (object->getProperty ("name").toString());
        if (found == options.nativeFunctions.end())
            return refusal (404);

        juce::Array<juce::var> args;
        if (const auto* list = params.getArray())
            args = *list;

        return onMessageThread (
            [function = found->second, args] (auto reply)
            {
                function (args,
                          [reply] (const juce::var& result)
                          {
                              Response r;
                              r.contentType = "application/json; charset=utf-8";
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
                    const std::lock_guard<std::mutex> guard (self->lock);
                    if (!self->alive)
                        return;
                }
                work (reply);
            });
        if (!posted)
            return refusal (503);

        std::unique_lock<std::mutex> guard (lock);
        changed.wait_for (guard, std::chrono::milliseconds (options.messageThreadTimeoutMs),
                          [&] { return pending->done || !alive; });
        return pending->done ? pending->response : refusal (503);
    }

    void finish (int fd, const Response& response, Clock::time_point deadline)
    {
        std::string head = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) +
                           "\r\n"
                           "Content-Type: " +
                           response.contentType +
                           "\r\n"
                           "Content-Length: " +
                           std::to_string (response.body.size()) +
                           "\r\n"
                           "Connection: close\r\n"
                           "X-Content-Type-Options: nosniff\r\n"
                           "Referrer-Policy: no-referrer\r\n"
                           "Cache-Control: no-store\r\n";
        if (response.allowHeader)
            head += "Allow: GET, HEAD, POST\r\n";
        if (!response.securityPolicy.empty())
            head += "Content-Security-Policy: " + response.securityPolicy + "\r\n";
        head += "\r\n";

        if (!sendAll (fd, head, deadline))
            return;
        if (!response.headOnly && !sendAll (fd, response.body, deadline))
            return;

        // Closing with unread input would reset the connection and could lose the answer on its way;
        // let the client finish sending (within bounds) before the socket goes.
        ::shutdown (fd, SHUT_WR);
        char sink[4096];
        size_t drained = 0;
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
                if (waitFor (fd, POLLOUT, wakeRead, deadline) != Wait::ready)
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    const BridgeOptions options;
    int listenFd = -1, wakeRead = -1, wakeWrite = -1;
    int port = 0;
    std::string token, hostHeader, origin;
    juce::String root;

    std::mutex lock;
    std::condition_variable changed;
    bool alive = true;

    struct Waiting
    {
        int fd = -1;
        std::string received;
    };
    std::deque<Waiting> waiting;

    std::thread acceptor;
    std::vector<std::thread> workers;
};

LoopbackBridge::LoopbackBridge (BridgeOptions options) : core (std::make_shared<Core> (std::move (options)))
{
    if (!core->start())
    {
        core->stop();
        core->port = 0;
        core->root = {};
    }
}

LoopbackBridge::~LoopbackBridge() { core->stop(); }

bool LoopbackBridge::isListening() const { return core->root.isNotEmpty(); }

int LoopbackBridge::getPort() const { return core->port; }

juce::String LoopbackBridge::getResourceProviderRoot() const { return core->root; }
} // namespace vltn::web
