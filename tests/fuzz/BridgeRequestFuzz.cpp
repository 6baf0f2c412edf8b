// Feeds arbitrary bytes to the bridge as one request over a real loopback connection, so the
// accept thread, the head and body parsers, the refusals and the native call all see them. In the
// input "@TOKEN@" stands for the bridge's secret and "@HOST@" for its address, so the fuzzer can
// reach past the token check. Every connection must be answered or closed, never left hanging.

#include "FuzzSupport.h"

#include "tests/web/LoopbackClient.h"
#include "web/Bridge.h"

#include <cstdint>
#include <future>
#include <string>

namespace
{
struct Harness
{
    Harness()
    {
        auto options =
            vltn::web::BridgeOptions()
                .withResourceProvider (
                    [] (const juce::String& path) -> std::optional<vltn::web::Resource>
                    {
                        if (!path.startsWith ("/index.html"))
                            return std::nullopt;
                        return vltn::web::Resource{{std::byte ('o'), std::byte ('k')}, "text/html"};
                    })
                .withNativeFunction ("veltane", [] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
                                     { done (args.isEmpty() ? juce::var() : args[0]); });
        options.clientTimeoutMs = 2000;
        bridge = std::make_unique<vltn::web::LoopbackBridge> (options);
        const auto root = bridge->getResourceProviderRoot().toStdString();
        host = "127.0.0.1:" + std::to_string (bridge->getPort());
        token = root.substr (root.size() - 65, 64);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<vltn::web::LoopbackBridge> bridge;
    std::string host, token;
};

void replaceAll (std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness h;
    std::string request (reinterpret_cast<const char*> (data), size);
    replaceAll (request, "@TOKEN@", h.token);
    replaceAll (request, "@HOST@", h.host);

    auto answered = std::async (std::launch::async, [port = h.bridge->getPort(), request]
                                { return vltn::test::sendRaw (port, request, true).isClosedByServer; });
    // Most requests are refused before they need the message thread; the others find a message waiting.
    while (answered.wait_for (std::chrono::microseconds (500)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    vltn::fuzz::require (answered.get(), "every connection is answered or closed");
    return 0;
}
