/*
 * Sends one request per connection over a blocking socket and takes the reply apart into status,
 * headers and body. The GET and POST helpers just build text and hand it to sendRaw, which reads
 * until the server closes; a reply on a connection kept open would run into the time-out. The last
 * function drains the message queue by waiting for a marker it has posted itself.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vltn::test
{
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
    while (sent < bytes.size())
    {
        // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
        // SIGPIPE and end the whole test process. send may also take just a part of the bytes,
        // hence the loop.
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
            // A reset counts as closed too, as it can follow when a server closes with input still
            // unread. A time-out sets another errno and leaves this false.
            reply.isClosedByServer = n == 0 || errno == ECONNRESET;
            break;
        }
        received.append (chunk, (size_t) n);
    }
    ::close (fd);

    const auto headEnd = received.find ("\r\n\r\n");
    // Leaves status at 0 for a reply that is cut short, while isClosedByServer keeps what the loop
    // found.
    if (headEnd == std::string::npos || received.compare (0, 9, "HTTP/1.1 ") != 0)
        return reply;
    reply.status = std::stoi (received.substr (9, 3));
    size_t lineStart = received.find ("\r\n") + 2;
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
    // The callback holds a reference to a local variable, which is sound because the loop below
    // does not return before it has run.
    juce::MessageManager::callAsync ([&done] { done = true; });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}
} // namespace vltn::test
