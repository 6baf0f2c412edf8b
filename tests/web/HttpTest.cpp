/*
 * Feeds whole request heads to the policy as plain strings and checks the verdicts, so no server
 * has to run. One fixed port and token run through the policy tests: the root path, the Host line
 * and the helpers that assemble GET and POST heads build on them, and each policy is constructed
 * with the same pair. The remaining tests take the pieces on their own: the head parser, the
 * formatting of answers and refusals, and the comparison of two texts by length and content.
 */
#include "web/Http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vltn::web::http
{
namespace
{
constexpr int port = 40123;
// 64 equal characters, so the cases with a token one short or one long differ from it in length
// alone, not in any character.
const std::string token (64, 'a');
// Built from token, which must stay above it: namespace-scope objects of one file are initialised
// in the order of their definitions.
const std::string root = "/" + token + "/";
const std::string host = "Host: 127.0.0.1:40123\r\n";
const std::string json = "Content-Type: application/json\r\n";

// Adds the blank line that ends the head, so headers brings lines that each end in CR LF. Whatever
// is passed replaces the default Host line; the Host cases use this to leave it out, alter it or
// send it twice.
std::string get (const std::string& target, const std::string& headers = host)
{
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// Puts the right Host line in by itself, unlike get, so headers holds just the lines a case is
// about.
std::string post (const std::string& headers) { return "POST " + root + "__native HTTP/1.1\r\n" + host + headers + "\r\n"; }

// One head and the verdict expected for it. status is 0 in the rows that are not refused, to match
// the 0 the loop puts in for them.
struct Case
{
    const char* name;
    std::string head;
    Verdict::Kind kind;
    int status; // of a refusal
};

// What the policy makes of each head, straight from the bytes, without a socket.
TEST (RequestPolicy, JudgesEveryHead)
{
    // The numbers sit on the edges of the rules. A body of 262144 bytes passes and one of 262145
    // gets 413. The length of 13 digits has the value 2 and is still refused, so the count of
    // digits matters as well as the value. 18446744073709551617 is 2^64 + 1, which would wrap
    // round to a harmless 1 in a 64-bit count. The padding of the oversized head is 16 * 1024
    // bytes by itself, so the head exceeds 16 KiB whatever its other lines hold.
    const std::vector<Case> cases = {
        // well formed
        {"page", get (root + "page.html"), Verdict::Kind::resource, 0},
        {"HTTP/1.0", "GET " + root + "page.html HTTP/1.0\r\n" + host + "\r\n", Verdict::Kind::resource, 0},
        {"header names in any case", get (root + "page.html", "hOsT: 127.0.0.1:40123\r\n"), Verdict::Kind::resource, 0},
        {"spaces around a value", get (root + "page.html", "Host: \t127.0.0.1:40123  \r\n"), Verdict::Kind::resource, 0},
        {"native call", post (json + "Content-Length: 2\r\n"), Verdict::Kind::nativeCall, 0},
        {"JSON type with charset, any case", post ("Content-Type: Application/JSON ; charset=utf-8\r\nContent-Length: 2\r\n"),
         Verdict::Kind::nativeCall, 0},
        {"own Origin", post (json + "Origin: http://127.0.0.1:40123\r\nContent-Length: 2\r\n"), Verdict::Kind::nativeCall, 0},
        {"body of exactly the limit", post (json + "Content-Length: 262144\r\n"), Verdict::Kind::nativeCall, 0},

        // malformed request lines and headers
        {"empty head", "\r\n", Verdict::Kind::refuse, 400},
        {"no version", "GET " + root + "\r\n" + host + "\r\n", Verdict::Kind::refuse, 400},
        {"two spaces", "GET  " + root + " HTTP/1.1\r\n" + host + "\r\n", Verdict::Kind::refuse, 400},
        {"trailing word", "GET " + root + " HTTP/1.1 x\r\n" + host + "\r\n", Verdict::Kind::refuse, 400},
        {"HTTP/1.2", "GET " + root + " HTTP/1.2\r\n" + host + "\r\n", Verdict::Kind::refuse, 400},
        {"lower-case version", "GET " + root + " http/1.1\r\n" + host + "\r\n", Verdict::Kind::refuse, 400},
        {"header without colon", get (root, host + "X-Oops\r\n"), Verdict::Kind::refuse, 400},
        {"empty header name", get (root, host + ": x\r\n"), Verdict::Kind::refuse, 400},
        {"space before the colon", get (root, "Host : 127.0.0.1:40123\r\n"), Verdict::Kind::refuse, 400},
        {"folded with spaces", get (root, host + "X-A: 1\r\n  more\r\n"), Verdict::Kind::refuse, 400},
        {"folded with a tab", get (root, host + "X-A: 1\r\n\tmore\r\n"), Verdict::Kind::refuse, 400},
        {"head over 16 KiB", get (root, host + "X-Pad: " + std::string (16 * 1024, 'p') + "\r\n"), Verdict::Kind::refuse, 431},

        // methods, hosts and targets
        {"lower-case method", "get " + root + " HTTP/1.1\r\n" + host + "\r\n", Verdict::Kind::refuse, 405},
        {"PUT", "PUT " + root + " HTTP/1.1\r\n" + host + "\r\n", Verdict::Kind::refuse, 405},
        {"no Host", get (root + "page.html", ""), Verdict::Kind::refuse, 403},
        {"two Hosts", get (root + "page.html", host + host), Verdict::Kind::refuse, 403},
        {"Host of another port", get (root + "page.html", "Host: 127.0.0.1:40124\r\n"), Verdict::Kind::refuse, 403},
        {"Host by name", get (root + "page.html", "Host: localhost:40123\r\n"), Verdict::Kind::refuse, 403},
        {"absolute target", get ("http://127.0.0.1:40123" + root), Verdict::Kind::refuse, 404},
        {"asterisk target", get ("*"), Verdict::Kind::refuse, 404},
        {"token without its slash", get ("/" + token), Verdict::Kind::refuse, 404},
        {"token one short", get ("/" + token.substr (1) + "/page.html"), Verdict::Kind::refuse, 404},
        {"token one long", get ("/" + token + "a/page.html"), Verdict::Kind::refuse, 404},

        // native calls
        {"POST elsewhere", "POST " + root + "page.html HTTP/1.1\r\n" + host + json + "Content-Length: 2\r\n\r\n",
         Verdict::Kind::refuse, 404},
        {"foreign Origin", post (json + "Origin: http://example.com\r\nContent-Length: 2\r\n"), Verdict::Kind::refuse, 403},
        {"two Origins", post (json + "Origin: http://127.0.0.1:40123\r\nOrigin: http://127.0.0.1:40123\r\nContent-Length: 2\r\n"),
         Verdict::Kind::refuse, 403},
        {"no Content-Type", post ("Content-Length: 2\r\n"), Verdict::Kind::refuse, 415},
        {"JSON look-alike type", post ("Content-Type: application/jsonp\r\nContent-Length: 2\r\n"), Verdict::Kind::refuse, 415},
        {"two Content-Types", post (json + json + "Content-Length: 2\r\n"), Verdict::Kind::refuse, 415},
        {"chunked", post (json + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"), Verdict::Kind::refuse, 501},
        {"no Content-Length", post (json), Verdict::Kind::refuse, 411},
        {"signed length", post (json + "Content-Length: +2\r\n"), Verdict::Kind::refuse, 400},
        {"negative length", post (json + "Content-Length: -1\r\n"), Verdict::Kind::refuse, 400},
        {"list of lengths", post (json + "Content-Length: 2, 2\r\n"), Verdict::Kind::refuse, 400},
        {"two lengths", post (json + "Content-Length: 2\r\nContent-Length: 2\r\n"), Verdict::Kind::refuse, 400},
        {"empty length", post (json + "Content-Length:\r\n"), Verdict::Kind::refuse, 400},
        {"length of 13 digits", post (json + "Content-Length: 0000000000002\r\n"), Verdict::Kind::refuse, 400},
        {"length of 20 digits", post (json + "Content-Length: 18446744073709551617\r\n"), Verdict::Kind::refuse, 400},
        {"body over the limit", post (json + "Content-Length: 262145\r\n"), Verdict::Kind::refuse, 413},
    };

    const RequestPolicy policy (port, token);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto verdict = policy.judge (c.head);
        EXPECT_EQ (verdict.kind, c.kind);
        // The answer means something for a refusal alone. For the other kinds 0 is compared
        // instead, so whatever status their unused answer holds cannot fail a row.
        EXPECT_EQ (verdict.kind == Verdict::Kind::refuse ? verdict.answer.status : 0, c.status);
    }
}

TEST (RequestPolicy, ResourcePathsAndBodyLengths)
{
    const RequestPolicy policy (port, token);
    EXPECT_EQ (policy.host(), "127.0.0.1:40123");
    EXPECT_EQ (policy.ownOrigin(), "http://127.0.0.1:40123");

    // The path is the target with "/TOKEN" cut off and the slash after it kept, so the bare root
    // comes out as "/" and not as an empty path.
    const auto page = policy.judge (get (root + "assets/a.png?x=1"));
    EXPECT_EQ (page.path, "/assets/a.png?x=1"); // the query stays for the provider to cut
    EXPECT_FALSE (page.headOnly);
    EXPECT_EQ (policy.judge (get (root)).path, "/");
    EXPECT_TRUE (policy.judge ("HEAD " + root + "page.html HTTP/1.1\r\n" + host + "\r\n").headOnly);
    EXPECT_EQ (policy.judge (post (json + "Content-Length: 1234\r\n")).bodyLength, 1234u);
}

TEST (Http, ParseKeepsHeadersInOrderWithLowerCaseNames)
{
    // This head stops after its last header line, without the closing blank line, and must parse
    // all the same. The space after "b c" goes while the one inside it stays.
    const auto request = parseHead ("GET /x HTTP/1.1\r\nHost: a\r\nX-Two: b c \r\nx-two: d\r\n");
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->method, "GET");
    EXPECT_EQ (request->target, "/x");
    EXPECT_EQ (request->version, "HTTP/1.1");
    ASSERT_EQ (request->headers.size(), 3u);
    EXPECT_EQ (request->headers[1].first, "x-two");
    EXPECT_EQ (request->headers[1].second, "b c");
    EXPECT_EQ (request->count ("x-two"), 2);
    // find returns the first of several equal names, so it cannot tell a repeated header from a
    // single one; count can. Lookups use lower case because the names are stored that way.
    EXPECT_EQ (*request->find ("x-two"), "b c");
    EXPECT_EQ (request->find ("origin"), nullptr);
}

TEST (Http, AnswerHeadsCarryLengthAndSecurityHeaders)
{
    Response r;
    r.contentType = "text/html";
    r.body = "hello";
    r.securityPolicy = "default-src 'self'";
    // The whole text is compared, which fixes the order of the lines too. The status was never
    // set, so 200 is the default, and the length 5 is that of "hello".
    EXPECT_EQ (formatHead (r), "HTTP/1.1 200 OK\r\n"
                               "Content-Type: text/html\r\n"
                               "Content-Length: 5\r\n"
                               "Connection: close\r\n"
                               "X-Content-Type-Options: nosniff\r\n"
                               "Referrer-Policy: no-referrer\r\n"
                               "Cache-Control: no-store\r\n"
                               "Content-Security-Policy: default-src 'self'\r\n"
                               "\r\n");

    const auto refused = refusal (405);
    EXPECT_EQ (refused.body, "Method Not Allowed\n");
    const auto head = formatHead (refused);
    // rfind with position 0 looks at the start of the text and nowhere else, so this is a test for
    // a prefix.
    EXPECT_EQ (head.rfind ("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);
    EXPECT_NE (head.find ("\r\nAllow: GET, HEAD, POST\r\n"), std::string::npos);
    // Allow goes with 405, where it names the methods that would work; a 404 must not carry it.
    EXPECT_EQ (formatHead (refusal (404)).find ("Allow:"), std::string::npos);
    EXPECT_STREQ (reasonPhrase (431), "Request Header Fields Too Large");
    // A code without a phrase of its own falls back to a general word, not to null or an empty
    // text.
    EXPECT_STREQ (reasonPhrase (299), "Error");
}

TEST (Http, ConstantTimeEqualsComparesWholeTexts)
{
    EXPECT_TRUE (constantTimeEquals ("abcd", 4, "abcd", 4));
    EXPECT_FALSE (constantTimeEquals ("abce", 4, "abcd", 4));
    EXPECT_FALSE (constantTimeEquals ("abc", 3, "abcd", 4));
    // The fifth character is the NUL written in the literal. With lengths passed in, it counts as
    // a difference; a comparison of C strings would stop there and call the two equal.
    EXPECT_FALSE (constantTimeEquals ("abcd\0", 5, "abcd", 4));
    EXPECT_FALSE (constantTimeEquals ("", 0, "a", 1));
}
} // namespace
} // namespace vltn::web::http
