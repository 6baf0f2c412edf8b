/*
 * Decides from the bytes of a request head what the request may do, and writes the head of the
 * reply. The path runs through judge: it bounds the size, has parseHead split the text, then
 * applies checkTarget and, for a POST, checkNativeCall; the first check that objects supplies the
 * refusal. Later steps lean on earlier ones, since parseHead guarantees a non-empty target and
 * checkNativeCall a readable length, so their order must hold. No state passes between calls: the
 * policy's strings are set in the constructor and only read afterwards.
 */
#include "web/Http.h"

namespace vltn::web::http
{
namespace
{
// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through as they are.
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

// The longest Content-Length read: more digits than this cannot be a body within the limit.
constexpr size_t maxLengthDigits = 12;
} // namespace

int Request::count (const std::string& name) const
{
    int n = 0;
    for (auto& h : headers)
        n += h.first == name ? 1 : 0;
    return n;
}

const std::string* Request::find (const std::string& name) const
{
    for (auto& h : headers)
        if (h.first == name)
            return &h.second;
    return nullptr;
}

std::optional<Request> parseHead (const std::string& head)
{
    Request request;
    size_t lineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineEnd);
    const auto firstSpace = requestLine.find (' ');
    // Without a first space, npos + 1 wraps to 0 and this search fails as well, so testing both
    // afterwards is enough.
    const auto secondSpace = requestLine.find (' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
        requestLine.find (' ', secondSpace + 1) != std::string::npos)
        return std::nullopt;

    request.method = requestLine.substr (0, firstSpace);
    // With "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a". Two adjacent spaces would give an empty target, which is refused below.
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = requestLine.substr (secondSpace + 1);
    if (request.method.empty() || request.target.empty() || (request.version != "HTTP/1.1" && request.version != "HTTP/1.0"))
        return std::nullopt;

    // Stops when the last CRLF ends the text or when the last line had none; a request line alone
    // is a valid head without headers.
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
            return std::nullopt;
        // Repeated headers are kept as separate entries, because the policy counts them to refuse
        // duplicates.
        request.headers.emplace_back (toLower (line.substr (0, colon)), trimmed (line.substr (colon + 1)));
    }
    return request;
}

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

std::string formatHead (const Response& response)
{
    std::string head = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // Taken from the body even when only the head will be sent, so HEAD reports the length GET
    // would.
    head += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
    head += "Connection: close\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Cache-Control: no-store\r\n";
    if (response.allowHeader)
        head += "Allow: GET, HEAD, POST\r\n";
    if (!response.securityPolicy.empty())
        head += "Content-Security-Policy: " + response.securityPolicy + "\r\n";
    return head + "\r\n";
}

bool constantTimeEquals (const char* a, size_t aLength, const char* b, size_t bLength)
{
    // Every byte of b is looked at whatever a holds; a shorter a reads as zeros past its end.
    unsigned int difference = aLength == bLength ? 0u : 1u;
    // The lengths were compared first because padding alone could hide a difference: "ab" against
    // "ab" plus a zero byte matches in every byte, yet 2 is not 3.
    for (size_t i = 0; i < bLength; ++i)
    {
        const auto left = i < aLength ? (unsigned char) a[i] : 0u;
        difference |= left ^ (unsigned char) b[i];
    }
    return difference == 0;
}

// The members are initialised in the order they are declared, so hostHeader must stay declared
// before origin, which is built from it.
RequestPolicy::RequestPolicy (int port, std::string secret) :
    token (std::move (secret)), hostHeader ("127.0.0.1:" + std::to_string (port)), origin ("http://" + hostHeader)
{
}

Verdict RequestPolicy::judge (const std::string& head) const
{
    Verdict verdict;
    if (head.size() > (size_t) maxHeaderBytes)
    {
        verdict.answer = refusal (431);
        return verdict;
    }

    // The head without its last CRLF: the blank line ends the header lines.
    const auto request = parseHead (head.size() >= 2 ? head.substr (0, head.size() - 2) : head);
    if (!request.has_value())
    {
        verdict.answer = refusal (400);
        return verdict;
    }

    std::string rest;
    if (auto refused = checkTarget (*request, rest))
    {
        verdict.answer = *refused;
        return verdict;
    }

    // Only GET and HEAD remain here, as checkTarget has refused other methods.
    if (request->method != "POST")
    {
        verdict.kind = Verdict::Kind::resource;
        // The slash after the token was cut off with it and is put back: "/TOKEN/a?b=1" leaves
        // "a?b=1" and becomes "/a?b=1".
        verdict.path = "/" + rest;
        verdict.headOnly = request->method == "HEAD";
        return verdict;
    }

    if (auto refused = checkNativeCall (*request, rest))
    {
        verdict.answer = *refused;
        return verdict;
    }
    verdict.kind = Verdict::Kind::nativeCall;
    // Neither the dereference nor the conversion can fail, because checkNativeCall has found
    // exactly one value of at most 12 digits.
    verdict.bodyLength = (size_t) std::stoull (*request->find ("content-length"));
    return verdict;
}

std::optional<Response> RequestPolicy::checkTarget (const Request& request, std::string& rest) const
{
    const auto& m = request.method;
    if (m != "GET" && m != "HEAD" && m != "POST")
        return refusal (405);

    // Only our own address as Host: a page elsewhere that rebinds its name to 127.0.0.1 fails here.
    if (request.count ("host") != 1 || *request.find ("host") != hostHeader)
        return refusal (403);

    const auto& target = request.target;
    // Reading the first character relies on parseHead having refused empty targets.
    if (target[0] != '/')
        return refusal (404);
    const auto slash = target.find ('/', 1);
    const auto segmentEnd = slash == std::string::npos ? target.size() : slash;
    // The token is passed as b, so its length sets the number of steps. A target that ends right
    // after the token, without a slash, gets the same 404 as a wrong token.
    if (!constantTimeEquals (target.data() + 1, segmentEnd - 1, token.data(), token.size()) || slash == std::string::npos)
        return refusal (404);

    rest = target.substr (slash + 1);
    return std::nullopt;
}

std::optional<Response> RequestPolicy::checkNativeCall (const Request& request, const std::string& rest) const
{
    // The match is exact, so "__native?x=1" is refused too.
    if (rest != "__native")
        return refusal (404);

    // A form or script of another origin may send a POST here blind; it always carries its Origin.
    if (const auto* from = request.find ("origin"))
        if (request.count ("origin") != 1 || *from != origin)
            return refusal (403);

    // Parameters after the semicolon are ignored: "application/json; charset=utf-8" passes.
    const auto* type = request.find ("content-type");
    if (type == nullptr || request.count ("content-type") != 1 ||
        toLower (trimmed (type->substr (0, type->find (';')))) != "application/json")
        return refusal (415);

    // Tested before the length, so a request that carries both headers gets 501.
    if (request.find ("transfer-encoding") != nullptr)
        return refusal (501);

    const auto* length = request.find ("content-length");
    if (length == nullptr)
        return refusal (411);
    // These tests must precede stoull, which throws on text without digits or on overflow; 12
    // digits always fit. Leading zeros count as digits, so 13 characters are refused whatever
    // their value.
    if (request.count ("content-length") != 1 || length->empty() || length->size() > maxLengthDigits ||
        length->find_first_not_of ("0123456789") != std::string::npos)
        return refusal (400);
    // A body of exactly 262144 bytes is accepted; 262145 gets 413.
    if (std::stoull (*length) > (unsigned long long) maxBodyBytes)
        return refusal (413);
    return std::nullopt;
}
} // namespace vltn::web::http
