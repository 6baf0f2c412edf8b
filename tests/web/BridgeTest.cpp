#include "web/Bridge.h"

#include "LoopbackClient.h"
#include "tests/support/ChildProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <thread>

namespace
{
using vltn::test::HttpReply;
using vltn::test::whileDispatching;

// A bridge whose provider and one function count how often our code is reached.
struct BridgeFixture : ::testing::Test
{
    BridgeFixture()
    {
        auto options =
            vltn::web::BridgeOptions()
                .withResourceProvider (
                    [this] (const juce::String& path) -> std::optional<vltn::web::Resource>
                    {
                        ++reached;
                        lastPath = path;
                        // The path arrives without the token but with its leading slash and query,
                        // so the match is by prefix: "/page.html?v=2" is served and "/missing"
                        // gives no resource.
                        if (!path.startsWith ("/page.html"))
                            return std::nullopt;
                        vltn::web::Resource r;
                        const std::string text = "<p>page</p>";
                        for (char c : text)
                            r.data.push_back ((std::byte) c);
                        r.mimeType = "text/html";
                        return r;
                    })
                .withNativeFunction ("echo",
                                     [this] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
                                     {
                                         ++reached;
                                         EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                         done (args.isEmpty() ? juce::var() : args[0]);
                                     });
        // The tests of unfinished requests wait out this time before each 408, so it is kept
        // short.
        options.clientTimeoutMs = clientTimeoutMs;
        bridge = std::make_unique<vltn::web::LoopbackBridge> (options);
        port = bridge->getPort();
        const auto root = bridge->getResourceProviderRoot().toStdString();
        root_ = root;
        rootPath = root.substr (root.find ('/', std::string ("http://").size()));
    }

    HttpReply send (const std::string& bytes)
    {
        // The echo function needs the message thread, here the test's own, so a plain blocking
        // send would wait for an answer that cannot be produced.
        return whileDispatching ([this, bytes] { return vltn::test::sendRaw (port, bytes); });
    }

    // An empty origin or type leaves that header out, so a test can check its absence.
    // Content-Length is taken from json, so the same text has to follow the head.
    std::string nativeHeaders (const std::string& json, const std::string& origin = "",
                               const std::string& type = "application/json")
    {
        return (origin.empty() ? "" : "Origin: " + origin + "\r\n") + (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
               "Content-Length: " + std::to_string (json.size()) + "\r\n";
    }

    static constexpr int clientTimeoutMs = 400;
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<int> reached{0};
    juce::String lastPath;
    // Declared after juce, reached and lastPath and so destroyed before them, as its callbacks
    // capture this and write to the last two.
    std::unique_ptr<vltn::web::LoopbackBridge> bridge;
    int port = 0;
    std::string root_, rootPath;
};

TEST_F (BridgeFixture, RootIsLoopbackWithASecretOfAtLeast128Bits)
{
    ASSERT_TRUE (bridge->isListening());
    EXPECT_EQ (root_.rfind ("http://127.0.0.1:" + std::to_string (port) + "/", 0), 0u);
    const auto token = rootPath.substr (1, rootPath.size() - 2);
    // Each digit carries four bits, so 128 bits need at least 32 of them.
    EXPECT_GE (token.size() * 4, 128u); // hex digits
    EXPECT_EQ (token.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_EQ (rootPath.back(), '/');

    // Both bridges are alive together, so a fixed port or a token shared by the whole process
    // would show here.
    vltn::web::LoopbackBridge other{vltn::web::BridgeOptions()};
    EXPECT_NE (other.getResourceProviderRoot().toStdString().substr (root_.find ('/', 7)), rootPath);
    EXPECT_NE (other.getPort(), port);
}

TEST_F (BridgeFixture, ServesResourcesAndCallsFunctionsOnTheMessageThread)
{
    const auto page = send (vltn::test::requestHead ("GET", rootPath + "page.html?v=2", port));
    EXPECT_EQ (page.status, 200);
    EXPECT_EQ (page.body, "<p>page</p>");
    EXPECT_EQ (page.headers.at ("content-type"), "text/html");
    EXPECT_EQ (lastPath, "/page.html?v=2"); // the provider sees the path as sent

    const std::string json = R"({"name":"echo","params":[{"a":[1,2.5,"x"]}]})";
    const auto call = send (vltn::test::requestHead ("POST", rootPath + "__native", port,
                                                     nativeHeaders (json, "http://127.0.0.1:" + std::to_string (port))) +
                            json);
    EXPECT_EQ (call.status, 200);
    // The reply is written anew from the parsed value, which is why it has spaces after colons and
    // commas that the request did not have.
    EXPECT_EQ (call.body, R"({"a": [1, 2.5, "x"]})");
    EXPECT_EQ (call.headers.at ("content-type"), "application/json; charset=utf-8");

    // A call without Origin (not every web view sends one for same-origin requests) is accepted;
    // a void result arrives as null.
    const std::string empty = R"({"name":"echo","params":[]})";
    const auto voidCall = send (vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (empty)) + empty);
    EXPECT_EQ (voidCall.status, 200);
    EXPECT_EQ (voidCall.body, "null");
}

TEST_F (BridgeFixture, HeadAnswersTheLengthWithoutTheBody)
{
    const auto reply = send (vltn::test::requestHead ("HEAD", rootPath + "page.html", port));
    EXPECT_EQ (reply.status, 200);
    // The page has 3 + 4 + 4 = 11 bytes; HEAD reports that length though no body follows.
    EXPECT_EQ (reply.headers.at ("content-length"), "11");
    EXPECT_TRUE (reply.body.empty());
}

TEST_F (BridgeFixture, EveryAnswerCarriesTheSecurityHeadersAndNoCors)
{
    // Covers a page that exists, a missing one behind the right token and a path without the
    // token. The status may differ between them, so the test asks only that there is one.
    for (const auto& target : {rootPath + "page.html", rootPath + "missing", std::string ("/nope/page.html")})
    {
        SCOPED_TRACE (target);
        const auto reply = send (vltn::test::requestHead ("GET", target, port, "Origin: http://example.com\r\n"));
        EXPECT_NE (reply.status, 0);
        EXPECT_EQ (reply.headers.at ("connection"), "close");
        EXPECT_EQ (reply.headers.at ("x-content-type-options"), "nosniff");
        EXPECT_EQ (reply.headers.at ("referrer-policy"), "no-referrer");
        EXPECT_EQ (reply.headers.at ("cache-control"), "no-store");
        // rfind from position 0 can match only at the start, so this prefix test covers the whole
        // family of CORS headers.
        for (const auto& header : reply.headers)
            EXPECT_NE (header.first.rfind ("access-control-", 0), 0u) << header.first;
    }
}

struct Refusal
{
    const char* name;
    int status;
};

TEST_F (BridgeFixture, RefusesForeignOrMalformedRequestsBeforeOurCode)
{
    const auto own = "http://127.0.0.1:" + std::to_string (port);
    const std::string call = R"({"name":"echo","params":[1]})";
    // Appends call to whatever head it builds, so headers from nativeHeaders (call, ...) state the
    // right length. An empty target means the native endpoint.
    const auto post = [&] (const std::string& headers, const std::string& target = "")
    { return vltn::test::requestHead ("POST", target.empty() ? rootPath + "__native" : target, port, headers) + call; };
    const auto token = rootPath.substr (1, rootPath.size() - 2);
    auto wrongToken = token;
    // Picks a digit that differs from the present one whatever it is, so the token keeps its
    // length and alphabet and is wrong in one place only.
    wrongToken[5] = wrongToken[5] == 'a' ? 'b' : 'a';
    const std::string hugeHeader = "X-Pad: " + std::string (17 * 1024, 'p') + "\r\n";

    // The expected status shows which check answered. The 413 case sends no body at all: 262145 is
    // 256 * 1024 + 1, and the declared length has to be enough for the refusal. The OPTIONS case
    // has both a refused method and a foreign Origin, and expects the method to decide.
    const std::vector<std::pair<Refusal, std::string>> cases = {
        {{"wrong token", 404}, vltn::test::requestHead ("GET", "/" + wrongToken + "/page.html", port)},
        {{"token cut short", 404}, vltn::test::requestHead ("GET", "/" + token.substr (0, 31) + "/page.html", port)},
        {{"token with more", 404}, vltn::test::requestHead ("GET", "/" + token + "0/page.html", port)},
        {{"no token", 404}, vltn::test::requestHead ("GET", "/page.html", port)},
        {{"token without slash", 404}, vltn::test::requestHead ("GET", "/" + token, port)},
        {{"wrong Host", 403},
         "GET " + rootPath + "page.html HTTP/1.1\r\nHost: evil.example:" + std::to_string (port) + "\r\n\r\n"},
        {{"localhost as Host", 403},
         "GET " + rootPath + "page.html HTTP/1.1\r\nHost: localhost:" + std::to_string (port) + "\r\n\r\n"},
        {{"no Host", 403}, "GET " + rootPath + "page.html HTTP/1.1\r\n\r\n"},
        {{"two Hosts", 403}, vltn::test::requestHead ("GET", rootPath + "page.html", port, "Host: 127.0.0.1:1\r\n")},
        {{"foreign Origin", 403}, post (nativeHeaders (call, "http://example.com"))},
        {{"null Origin", 403}, post (nativeHeaders (call, "null"))},
        {{"Origin of another port", 403}, post (nativeHeaders (call, "http://127.0.0.1:" + std::to_string (port + 1)))},
        {{"form Content-Type", 415}, post (nativeHeaders (call, own, "application/x-www-form-urlencoded"))},
        {{"text Content-Type", 415}, post (nativeHeaders (call, own, "text/plain"))},
        {{"no Content-Type", 415}, post (nativeHeaders (call, own, ""))},
        {{"no Content-Length", 411},
         vltn::test::requestHead ("POST", rootPath + "__native", port, "Content-Type: application/json\r\n")},
        {{"body over 256 KiB", 413},
         vltn::test::requestHead ("POST", rootPath + "__native", port,
                                  "Content-Type: application/json\r\nContent-Length: 262145\r\n")},
        {{"headers over 16 KiB", 431}, vltn::test::requestHead ("GET", rootPath + "page.html", port, hugeHeader)},
        {{"POST elsewhere", 404}, post (nativeHeaders (call, own), rootPath + "page.html")},
        {{"PUT", 405}, vltn::test::requestHead ("PUT", rootPath + "page.html", port)},
        {{"DELETE", 405}, vltn::test::requestHead ("DELETE", rootPath + "page.html", port)},
        {{"OPTIONS preflight", 405},
         vltn::test::requestHead ("OPTIONS", rootPath + "__native", port, "Origin: http://example.com\r\n")},
        {{"folded header", 400}, vltn::test::requestHead ("GET", rootPath + "page.html", port, "X-A: 1\r\n  folded\r\n")},
        {{"HTTP/2 line", 400}, "GET " + rootPath + "page.html HTTP/2\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n\r\n"},
        {{"not JSON", 400},
         vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders ("{oops", own)) + "{oops"},
        {{"unknown function", 404},
         vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (R"({"name":"other","params":[]})", own)) +
             R"({"name":"other","params":[]})"},
    };

    // The counter is not reset between cases, so a single call into the provider or function fails
    // that case and those after it.
    for (const auto& [refusal, request] : cases)
    {
        SCOPED_TRACE (refusal.name);
        const auto reply = send (request);
        EXPECT_EQ (reply.status, refusal.status);
        EXPECT_EQ (reached.load(), 0);
    }
}

TEST_F (BridgeFixture, AcceptsABodyOfExactlyTheLimit)
{
    const std::string prefix = R"({"name":"echo","params":[")", suffix = R"("]})";
    // The JSON around the filler takes 26 + 3 = 29 bytes, so the string gets maxBodyBytes - 29
    // characters and the whole body lands on the limit.
    const auto json =
        prefix + std::string (vltn::web::LoopbackBridge::maxBodyBytes - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ (json.size(), (size_t) vltn::web::LoopbackBridge::maxBodyBytes);
    const auto reply = send (vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (json)) + json);
    EXPECT_EQ (reply.status, 200);
    // echo gives the string back as JSON, which is the filler plus its two quotes.
    EXPECT_EQ (reply.body.size(), vltn::web::LoopbackBridge::maxBodyBytes - prefix.size() - suffix.size() + 2);
}

// Checks both places where a request can stop short: inside the head, before its closing blank
// line, and inside the body, after a complete head.
TEST_F (BridgeFixture, DropsAClientThatNeverFinishesItsRequest)
{
    // Half a head, then silence: the worker gives up after the client time-out instead of waiting for ever.
    const auto reply = send ("GET " + rootPath + "page.html HTTP/1.1\r\nHost: 127.0.0.1:");
    EXPECT_EQ (reply.status, 408);

    // The head declares all 28 bytes of this text, but only 5 are sent.
    const std::string json = R"({"name":"echo","params":[1]})";
    const auto shortBody =
        send (vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (json)) + json.substr (0, 5));
    EXPECT_EQ (shortBody.status, 408);
    EXPECT_EQ (reached.load(), 0);
}

TEST_F (BridgeFixture, RefusesBodiesTheParserCannotTakeSafely)
{
    // 52,500 nested arrays (105 KB) used to overflow a worker's stack and end the process.
    const auto deep = [] (size_t n) { return std::string (n, '[') + std::string (n, ']'); };
    // The enclosing object and list add two levels to deep (n): 62 makes 64 and passes, 63 makes
    // 65 and is refused. A depth of 52500 takes 105000 bytes, under the body limit, so its 400
    // comes from the nesting and not from the size.
    const auto body = [&] (size_t n) { return R"({"name":"echo","params":[)" + deep (n) + "]}"; };
    const auto call = [&] (size_t n)
    { return send (vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (body (n))) + body (n)); };

    EXPECT_EQ (call (52500).status, 400);
    EXPECT_EQ (call (63).status, 400); // with the object and the list around it: 65 levels

    // A number of 19 digits overflowed the parser's integer (undefined behaviour).
    const std::string longNumber = R"({"name":"echo","params":[5555555555555555555]})";
    EXPECT_EQ (
        send (vltn::test::requestHead ("POST", rootPath + "__native", port, nativeHeaders (longNumber)) + longNumber).status,
        400);
    // Has to come before the next call, which is accepted and does reach echo.
    EXPECT_EQ (reached.load(), 0);
    const auto within = call (62);
    EXPECT_EQ (within.status, 200);
    EXPECT_EQ (within.body, deep (62));
}

namespace
{
// Opens a connection that the caller has to close. Without blocking, connect may return
// EINPROGRESS while the handshake is under way, which counts as success. The check is an EXPECT
// because ASSERT cannot stand in a function that returns a value.
int connectTo (int port, bool blocking)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    const int result = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    EXPECT_TRUE (result == 0 || (!blocking && errno == EINPROGRESS));
    return fd;
}

// True when the server closes fd (or answers and closes) within the bound.
bool closedByServer (int fd, int boundMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
    char sink[512];
    while (juce::Time::getMillisecondCounter() < until)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll (&p, 1, 50) > 0)
        {
            // Bytes of an answer are thrown away and the loop goes on; 0 is the orderly close, and
            // an error other than EAGAIN, such as a reset, counts as closed too.
            const auto n = ::recv (fd, sink, sizeof (sink), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return true;
        }
    }
    return false;
}

// A bridge whose one function echoes its argument, with a client time-out long enough that a
// request held up by other connections shows as a wait, never as a dropped client.
struct EchoBridge
{
    EchoBridge()
    {
        auto options = vltn::web::BridgeOptions().withNativeFunction (
            "echo", [] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done) { done (args[0]); });
        options.clientTimeoutMs = 60000;
        bridge = std::make_unique<vltn::web::LoopbackBridge> (options);
        port = bridge->getPort();
        const auto root = bridge->getResourceProviderRoot().toStdString();
        target = root.substr (root.find ('/', 7)) + "__native";
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<vltn::web::LoopbackBridge> bridge;
    int port = 0;
    std::string target;
};
} // namespace

TEST (Bridge, SlowAndSilentConnectionsDoNotDelayThePage)
{
    // Without the token any local process could stall the page: four connections dribbling a byte
    // a second held every worker, 64 silent ones filled the queue. The bounds below are loose on
    // purpose; the faults they catch cost a minute (the client time-out) each.
    EchoBridge echo;
    const int port = echo.port;
    const auto target = echo.target;

    // The 300 silent connections are opened without blocking, so the loop does not depend on how
    // fast the server accepts them. The 8 slow ones are connected before the dribbling starts.
    std::vector<int> silent, slow;
    for (int i = 0; i < 300; ++i)
        silent.push_back (connectTo (port, false));
    for (int i = 0; i < 8; ++i)
        slow.push_back (connectTo (port, true));

    std::atomic<bool> dribbling{true};
    // Sends each slow connection a byte about every 100 ms. The 40 + 4000 bytes would take some
    // 404 seconds and have no closing blank line, so the head stays incomplete throughout. Until
    // the join below the checks are EXPECTs: an ASSERT would return with the thread still
    // joinable, and its destructor would end the program.
    std::thread dribbler (
        [&]
        {
            const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string (4000, 'a');
            for (size_t i = 0; dribbling && i < head.size(); ++i)
            {
                // The server may close these sockets while bytes are still going out: MSG_NOSIGNAL
                // turns the SIGPIPE into an error, which is ignored, and MSG_DONTWAIT keeps one
                // full socket from holding up the others.
                for (int fd : slow)
                    ::send (fd, &head[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int call = 0; call < 5; ++call)
    {
        const auto reply = whileDispatching (
            [port, target, call]
            { return vltn::test::postJson (port, target, R"({"name":"echo","params":[)" + std::to_string (call) + "]}"); });
        EXPECT_EQ (reply.status, 200);
        EXPECT_EQ (reply.body, std::to_string (call));
    }
    // The five calls share these five seconds, far less than one wait for the 60-second client
    // time-out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);

    // A head still incomplete after its time-out is dropped, however steadily it arrives.
    for (int fd : slow)
        EXPECT_TRUE (closedByServer (fd, 10000));
    // Stays true until the closings have been seen, so the clients are still sending when they are
    // dropped. The join precedes the closing of the descriptors because the thread uses them and a
    // closed number can be reused.
    dribbling = false;
    dribbler.join();
    for (int fd : silent)
        ::close (fd);
    for (int fd : slow)
        ::close (fd);
}

TEST (Bridge, SilentConnectionsDoNotHoldUpOthers)
{
    // A browser's spare connections may say nothing for a long time; more of them than there are
    // workers must not keep a real request waiting.
    EchoBridge echo;
    const int port = echo.port;
    const auto target = echo.target;

    // These connect with blocking, so all 12 are established before the request goes out.
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);
        ASSERT_EQ (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        silent.push_back (fd);
    }

    const auto reply =
        whileDispatching ([port, target] { return vltn::test::postJson (port, target, R"({"name":"echo","params":[7]})"); });
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, "7");
    for (int fd : silent)
        ::close (fd);
}

double millisecondsSince (double startMs) { return juce::Time::getMillisecondCounterHiRes() - startMs; }

struct Strangers
{
    const char* name;
    int numWhole, numHalf, numSilent; // clients that send a whole head, half of one, nothing
};

TEST (Bridge, StrangersHoldingConnectionsDoNotDelayThePage)
{
    // A head without the token is answered and closed at once, holding no worker; before, each
    // held one for its 500 ms drain, so 64 such clients coming back as soon as they were let go
    // kept the page's calls waiting for seconds or dropped them. The bound on each call is a
    // correctness bound: far above the milliseconds a call takes, below that one drain. The calls
    // come at the page's poll period, over more than a second, so the strangers come back meanwhile.
    constexpr double boundMs = 400.0;
    constexpr int numCalls = 20;
    const Strangers cases[] = {
        {"64 whole heads", 64, 0, 0},
        {"1,000 whole heads", 1000, 0, 0},
        {"1,000 of every kind", 400, 300, 300},
    };
    ASSERT_TRUE (vltn::test::allowDescriptors (4096));

    for (const auto& strangers : cases)
    {
        SCOPED_TRACE (strangers.name);
        EchoBridge echo;
        const int port = echo.port;
        const auto target = echo.target;
        const auto tokenless = "GET /" + std::string (64, '0') + "/__native HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port);
        const auto whole = tokenless + "\r\n\r\n";

        vltn::test::HeldClients wholeHeads (port, whole, strangers.numWhole), halfHeads (port, tokenless, strangers.numHalf),
            silent (port, {}, strangers.numSilent);

        struct Call
        {
            HttpReply reply;
            double elapsedMs;
        };
        const auto calls = whileDispatching (
            [&]
            {
                std::vector<Call> made;
                // Stops at the first call that fails, so a broken bridge fails the test soon.
                for (int i = 0; i < numCalls && (made.empty() || made.back().elapsedMs < boundMs); ++i)
                {
                    const auto started = juce::Time::getMillisecondCounterHiRes();
                    auto reply = i % 2 == 0 ? vltn::test::postJson (port, target,
                                                                    R"({"name":"echo","params":[)" + std::to_string (i) + "]}")
                                            : vltn::test::sendRaw (port, whole);
                    made.push_back ({std::move (reply), millisecondsSince (started)});
                    std::this_thread::sleep_for (std::chrono::milliseconds (70));
                }
                return made;
            });

        EXPECT_EQ (calls.size(), (size_t) numCalls);
        for (size_t i = 0; i < calls.size(); ++i)
        {
            SCOPED_TRACE (i);
            // Odd calls are one more stranger: answered and closed at once, without our closing first.
            EXPECT_EQ (calls[i].reply.status, i % 2 == 0 ? 200 : 404);
            EXPECT_TRUE (calls[i].reply.isClosedByServer);
            if (i % 2 == 0)
            {
                EXPECT_EQ (calls[i].reply.body, std::to_string (i));
            }
            EXPECT_LT (calls[i].elapsedMs, boundMs);
        }
    }
}

// Processor time (user and system) that process pid has used so far, in seconds.
double processorSeconds (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string stat ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::istringstream fields (stat.substr (stat.rfind (')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11) // utime and stime, the 14th and 15th fields
            ticks += std::stoull (field);
    return (double) ticks / (double) ::sysconf (_SC_CLK_TCK);
}

struct LimitCase
{
    const char* name;
    int leaveFree; // descriptors left to the process once the bridge listens; -1: it takes none
    int status;    // of the page's call
};

TEST (Bridge, RunningOutOfDescriptorsNeitherSpinsNorLocksThePageOut)
{
    // UndefinedBehaviorSanitizer's type check probes memory through a pipe, so with no descriptor
    // left it takes every virtual call for one on a broken object.
    if (TRELL_UBSAN)
        GTEST_SKIP() << "UndefinedBehaviorSanitizer needs descriptors of its own";
    // With accept failing for want of a descriptor, the listening socket stays readable: the
    // accept thread used to spin on it at a whole core, and the page's call waited behind idle
    // connections for the client time-out (10 s). Now the oldest idle connection makes room, or,
    // with nothing to give up, the newest is refused with the spare descriptor kept for it.
    const LimitCase cases[] = {
        {"a limit of 256", -1, 200},
        {"16 descriptors left", 16, 200},
        {"none left", 0, 503},
    };
    for (const auto& limit : cases)
    {
        SCOPED_TRACE (limit.name);
        vltn::test::ChildProcess host (
            TRELL_LIMITED_BRIDGE_HOST, {"256", std::to_string (limit.leaveFree)},
            juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString());
        ASSERT_TRUE (host.waitForOutput ("/\n", 20000));
        const auto root = host.output().substr (0, host.output().find ('\n'));
        const int port = std::stoi (root.substr (std::string ("http://127.0.0.1:").size()));
        const auto target = root.substr (root.find ('/', 7)) + "__native";

        std::vector<int> idle;
        for (int i = 0; i < 600; ++i)
            idle.push_back (connectTo (port, false));

        // Over a second, a thread that waits uses next to nothing; a spinning one, the whole second.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const auto before = processorSeconds (host.processId());
        std::this_thread::sleep_for (std::chrono::seconds (1));
        EXPECT_LT (processorSeconds (host.processId()) - before, 0.2);

        // Answered well within the 10 s an idle connection may hold its place.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto reply = vltn::test::postJson (port, target, R"({"name":"echo","params":[5]})");
        EXPECT_LT (millisecondsSince (started), 5000.0);
        EXPECT_EQ (reply.status, limit.status);
        if (limit.status == 200)
        {
            EXPECT_EQ (reply.body, "5");
        }

        for (int fd : idle)
            ::close (fd);
        host.kill();
    }
}

TEST (Bridge, PendingCallsFailWith503WhenTheBridgeGoes)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared before bridge so that it outlives it: the completion is kept here and called after
    // the bridge has gone.
    vltn::web::NativeFunctionCompletion held;
    auto bridge = std::make_unique<vltn::web::LoopbackBridge> (vltn::web::BridgeOptions().withNativeFunction (
        "hold", [&held] (const juce::Array<juce::var>&, vltn::web::NativeFunctionCompletion done) { held = std::move (done); }));
    const int port = bridge->getPort();
    const auto root = bridge->getResourceProviderRoot().toStdString();
    const auto target = root.substr (root.find ('/', 7)) + "__native";

    auto reply = std::async (std::launch::async,
                             [port, target] { return vltn::test::postJson (port, target, R"({"name":"hold","params":[]})"); });
    // The function is called from this loop on this thread, so held needs no lock. Once it is set
    // the call is known to be waiting, so the bridge goes with a call in flight.
    while (held == nullptr)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    bridge = nullptr; // the editor goes while the call waits for its completion
    // hold has not completed the call by now, so the 503 has to come from the bridge's
    // destruction.
    EXPECT_EQ (reply.get().status, 503);
    held (juce::var (1)); // a late completion is harmless
}

TEST (Bridge, SystemRandomFillsDistinctBuffers)
{
    // Both start as zeros, so a fill that reported success without writing would leave them equal
    // and fail the comparison. Two random 32-byte buffers agree with a chance of 1 in 2^256.
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE (vltn::web::fillWithSystemRandom (a, sizeof (a)));
    ASSERT_TRUE (vltn::web::fillWithSystemRandom (b, sizeof (b)));
    EXPECT_NE (std::memcmp (a, b, sizeof (a)), 0);
}
} // namespace
