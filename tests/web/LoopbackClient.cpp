/*
 * Speaks plain HTTP to a loopback server for the tests and holds crowds of connections open
 * against it. The single requests all end in sendRaw, which opens a connection of its own, writes
 * the bytes and reads until the server closes or a time-out strikes. HeldClients uses non-blocking
 * sockets instead: its constructor steps the clients on the calling thread, then hands them to the
 * keeper thread, so the two never work on the list at once.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vltn::test
{
// The status stays 0 when the connection fails or no complete HTTP/1.1 head comes back.
// isClosedByServer is set apart from that, so a server that hangs up without a word can be told
// from one that keeps the connection.
HttpReply sendRaw (int port, const std::string& bytes, bool endsAfterSending)
{
    HttpReply reply;
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;

    // A bound on a hung test, not a timing check: a healthy bridge answers at once.
    timeval limit{20, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return reply;
    }

    size_t sent = 0;
    // send may take only part of the bytes, so each round goes on from what has been sent.
    while (sent < bytes.size())
    {
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may refuse early and stop reading; its answer still counts
        sent += (size_t) n;
    }
    if (endsAfterSending)
        ::shutdown (fd, SHUT_WR);

    std::string received;
    char chunk[8192];
    for (;;)
    {
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        if (n <= 0)
        {
            // An orderly close gives 0 and a reset gives ECONNRESET; a time-out fails with another
            // error and leaves the flag false.
            reply.isClosedByServer = n == 0 || errno == ECONNRESET;
            break;
        }
        received.append (chunk, (size_t) n);
    }
    ::close (fd);

    const auto headEnd = received.find ("\r\n\r\n");
    if (headEnd == std::string::npos || received.compare (0, 9, "HTTP/1.1 ") != 0)
        return reply;
    // The prefix is nine characters long, so "HTTP/1.1 404 Not Found" yields 404 from positions 9
    // to 11.
    reply.status = std::stoi (received.substr (9, 3));
    size_t lineStart = received.find ("\r\n") + 2;
    // The last header line ends at headEnd itself, so the step past its CR LF puts lineStart
    // beyond headEnd and stops the loop.
    while (lineStart < headEnd)
    {
        const auto lineEnd = received.find ("\r\n", lineStart);
        const auto line = received.substr (lineStart, lineEnd - lineStart);
        const auto colon = line.find (':');
        auto name = line.substr (0, colon);
        for (auto& c : name)
            c = (char) std::tolower ((unsigned char) c);
        reply.headers[name] = line.substr (line.find_first_not_of (' ', colon + 1));
        lineStart = lineEnd + 2;
    }
    reply.body = received.substr (headEnd + 4);
    return reply;
}

std::string requestHead (const std::string& method, const std::string& target, int port, const std::string& extraHeaders)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n" + extraHeaders + "\r\n";
}

HttpReply get (int port, const std::string& target) { return sendRaw (port, requestHead ("GET", target, port)); }

HttpReply postJson (int port, const std::string& target, const std::string& json)
{
    // Content-Length counts bytes, which is what size() gives for the UTF-8 text, not characters.
    const auto headers = "Origin: http://127.0.0.1:" + std::to_string (port) +
                         "\r\n"
                         "Content-Type: application/json\r\n"
                         "Content-Length: " +
                         std::to_string (json.size()) + "\r\n";
    return sendRaw (port, requestHead ("POST", target, port, headers) + json);
}

void dispatchPending()
{
    // A message posted now runs after every message posted before it.
    bool done = false;
    // The message holds a reference to a local, which stays valid because the loop below does not
    // end before the message has run.
    juce::MessageManager::callAsync ([&done] { done = true; });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

bool allowDescriptors (unsigned long numDescriptors)
{
    const auto needed = (rlim_t) numDescriptors;
    rlimit limit{};
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
    {
        // The soft limit can rise no further than the hard one. The outcome is read back
        // afterwards, so the return value rests on the limit in force and not on the request.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min (needed, limit.rlim_max);
        ::setrlimit (RLIMIT_NOFILE, &limit);
        ::getrlimit (RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
}

HeldClients::HeldClients (int p, std::string bytes, int numClients) : port (p), request (std::move (bytes))
{
    clients.resize ((size_t) numClients);
    for (auto& client : clients)
        open (client);

    // The first wave is in place before the constructor returns (a bound on a hung test only).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    const auto isConnecting = [this]
    {
        for (auto& client : clients)
            if (client.isConnecting)
                return true;
        return false;
    };
    while (isConnecting() && std::chrono::steady_clock::now() < until)
        step (5);

    keeper = std::thread ([this] { run(); });
}

HeldClients::~HeldClients()
{
    // The flag must fall before the join, since run looks at it between steps; the sockets are
    // closed only once the thread no longer uses them.
    running = false;
    keeper.join();
    for (auto& client : clients)
        if (client.fd >= 0)
            ::close (client.fd);
}

void HeldClients::open (Client& client)
{
    if (client.fd >= 0)
        ::close (client.fd);
    client.isConnecting = false;
    client.isEnded = false;
    // Set before the socket is made, so that a client that could get no descriptor also waits its
    // second before the next try.
    client.connectedAt = std::chrono::steady_clock::now();
    client.fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    if (::connect (client.fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        ::send (client.fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    else if (errno == EINPROGRESS)
        client.isConnecting = true;
    else
        end (client);
}

// The descriptor stays open here: the client keeps its side until open replaces it or the object
// goes.
void HeldClients::end (Client& client)
{
    client.isConnecting = false;
    client.isEnded = true;
}

void HeldClients::step (int timeoutMs)
{
    std::vector<pollfd> fds;
    // Runs parallel to fds, so polled[i] owns fds[i]. The pointers hold because clients is not
    // resized after the constructor's first lines.
    std::vector<Client*> polled;
    for (auto& client : clients)
    {
        // An ended connection would be reported as readable at each poll and turn the wait into a
        // busy loop.
        if (client.fd < 0 || client.isEnded)
            continue;
        fds.push_back ({client.fd, (short) (client.isConnecting ? POLLOUT : POLLIN), 0});
        polled.push_back (&client);
    }
    if (::poll (fds.data(), (nfds_t) fds.size(), timeoutMs) <= 0)
        return;

    for (size_t i = 0; i < fds.size(); ++i)
    {
        auto& client = *polled[i];
        if (fds[i].revents == 0)
            continue;
        if (client.isConnecting)
        {
            // A socket also wakes up when its connect has failed; SO_ERROR tells the two apart.
            int error = 0;
            socklen_t length = sizeof (error);
            ::getsockopt (client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0)
            {
                end (client);
                continue;
            }
            client.isConnecting = false;
            ::send (client.fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            continue;
        }
        // The client reads what it is told (the server's answer) but does not close its side yet.
        char sink[4096];
        for (;;)
        {
            const auto n = ::recv (client.fd, sink, sizeof (sink), MSG_DONTWAIT);
            if (n > 0)
                continue;
            // EAGAIN means nothing more to read for now, and an interrupted read is left to the
            // next step; anything else ends the client.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                end (client);
            break;
        }
    }
}

void HeldClients::run()
{
    while (running)
    {
        // A client that connected at 10.0 s and was cut off at 10.2 s is opened again from 11.0 s
        // on.
        const auto due = std::chrono::steady_clock::now() - std::chrono::seconds (1);
        for (auto& client : clients)
            if ((client.fd < 0 || client.isEnded) && client.connectedAt <= due)
                open (client);
        step (5);
    }
}
} // namespace vltn::test
