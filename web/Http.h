#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The bridge's HTTP without its sockets: reading a request head, deciding what a request may do,
// and writing the head of an answer. Pure functions of their inputs, safe on any thread.
namespace vltn::web::http
{
/** Bytes of the longest request head (request line and headers, with the blank line) accepted. */
constexpr int maxHeaderBytes = 16 * 1024;
/** Bytes of the longest request body accepted. */
constexpr int maxBodyBytes = 256 * 1024;

/** A request as read from its head; header names are in lower case, values without the white
    space around them, in the order sent. */
struct Request
{
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;

    /** How many times a header (lower-case name) was sent. */
    int count (const std::string& name) const;
    /** The first value of a header (lower-case name), or nullptr when it was not sent. */
    const std::string* find (const std::string& name) const;
};

/** An answer; the body is sent after the head unless headOnly (HEAD gets the length alone). */
struct Response
{
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    bool allowHeader = false;
    bool headOnly = false;
    std::string securityPolicy; // sent as Content-Security-Policy when not empty
};

/** Reads a head: the request line and the header lines, each ending in CRLF, up to the blank line.
    Nothing for a malformed line, a version other than HTTP/1.0 or 1.1, or a header that is folded
    or has white space in its name (the ways requests get smuggled past a proxy). */
std::optional<Request> parseHead (const std::string& head);

/** The standard reason phrase of a status this bridge sends; "Error" for others. */
const char* reasonPhrase (int status);

/** A plain-text refusal with the reason phrase as its body (405 also says what is allowed). */
Response refusal (int status);

/** The status line and headers of an answer, ending with the blank line: its type and length,
    Connection: close, and headers that keep the page from being sniffed, sent on or cached. */
std::string formatHead (const Response& response);

/** True when a and b hold the same text; the time taken does not depend on where they differ. */
bool constantTimeEquals (const char* a, size_t aLength, const char* b, size_t bLength);

/** What a request head is allowed to do. */
struct Verdict
{
    enum class Kind
    {
        refuse,     // answer with `answer` and close
        resource,   // GET or HEAD of `path` ("/" and what follows the token)
        nativeCall, // POST of a native call whose body is `bodyLength` bytes
    };

    Kind kind = Kind::refuse;
    Response answer;
    std::string path;
    bool headOnly = false;
    size_t bodyLength = 0;
};

/** The rules every request passes before any of the editor's code sees it: GET, HEAD or POST only;
    exactly one Host, our own address; a target under the secret token; and a native call at
    ROOT__native only, from our own Origin when it names one, as JSON of a stated length within the
    limit, never chunked. */
class RequestPolicy
{
public:
    /** port: the bridge's own port; token: the secret that every target starts with. */
    RequestPolicy (int port, std::string token);

    /** The verdict on a head of received bytes, up to and including the CRLF CRLF that ends it. */
    Verdict judge (const std::string& head) const;

    /** "127.0.0.1:PORT", the one Host accepted. */
    const std::string& host() const noexcept { return hostHeader; }
    /** "http://127.0.0.1:PORT", the one Origin accepted. */
    const std::string& ownOrigin() const noexcept { return origin; }

private:
    std::optional<Response> checkTarget (const Request& request, std::string& rest) const;
    std::optional<Response> checkNativeCall (const Request& request, const std::string& rest) const;

    std::string token, hostHeader, origin;
};
} // namespace vltn::web::http
