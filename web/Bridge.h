#pragma once

#include "web/Http.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Platform workaround: the framework's Linux web view can only navigate.
// Framework: Debian's JUCE 7.0.5, WebBrowserComponent on Linux (WebKitGTK in a child process).
// Symptom: no resource provider, no native functions, no script evaluation and no juce/index.js,
// so the page could neither load from the embedded archive nor talk to the processor.
// This bridge (with web/Http, web/BridgeWebView and the page's own web/page/juce/index.js) serves
// the page from a loopback server and takes its native calls as requests.
// No longer needed when: the framework's web view offers a resource provider and native functions
// on Linux (JUCE 8 does); web.window and web.page then pass with the editor given those instead.

namespace vltn::web
{
/** One file of the page as the web view receives it. */
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
    juce::String securityPolicy; // sent as Content-Security-Policy when not empty
};

/** Maps a request path as sent ("/name?query", still percent-encoded) to a resource; nothing means not
    found. Called on the message thread. */
using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

/** Delivers a native function's result to the page; a void var arrives as null. Call it exactly once. */
using NativeFunctionCompletion = std::function<void (const juce::var& result)>;

/** A function the page can call with an array of values. Called on the message thread. */
using NativeFunction = std::function<void (const juce::Array<juce::var>& args, NativeFunctionCompletion)>;

/** What a bridge serves. */
struct BridgeOptions
{
    ResourceProvider resourceProvider;
    std::map<juce::String, NativeFunction> nativeFunctions;
    /** A client must deliver its whole request within this time, or it is dropped. */
    int clientTimeoutMs = 10000;
    /** Once a client has sent anything, its request head must be complete within this time (or
        clientTimeoutMs when that is shorter), however it dribbles it, or it is dropped; until then
        it holds no worker. A connection that stays silent is closed after clientTimeoutMs. */
    int headTimeoutMs = 2000;
    /** The longest a request waits for the message thread (and a native function for its completion). */
    int messageThreadTimeoutMs = 10000;

    [[nodiscard]] BridgeOptions withResourceProvider (ResourceProvider provider) const;
    [[nodiscard]] BridgeOptions withNativeFunction (const juce::String& name, NativeFunction function) const;
};

/** A small HTTP/1.1 server on 127.0.0.1 that serves one page to one web view.

    Every URL starts with a secret token made for this bridge, so other programs on the machine
    cannot reach the editor; `GET ROOT<path>` asks the resource provider and `POST ROOT__native`
    with the body {"name": ..., "params": [...]} calls a native function and answers with the
    completion's value as JSON. Both run on the message thread; a worker thread waits for them.
    Requests that do not come from our own page (wrong token, Host or Origin) are refused before
    any of our code sees them, answered and closed at once by the thread that reads the heads, so
    they hold no worker. When the process runs out of descriptors, the oldest connection still
    sending its head makes room (or the newest is refused), never a busy loop. Destroy the bridge
    on the message thread: waiting requests are then answered 503. */
class LoopbackBridge
{
public:
    explicit LoopbackBridge (BridgeOptions options);
    ~LoopbackBridge();

    /** False when no socket or no secret could be had; the root is then empty. */
    bool isListening() const;

    /** The port the system chose; 0 when not listening. */
    int getPort() const;

    /** "http://127.0.0.1:PORT/TOKEN/", or empty when not listening. */
    juce::String getResourceProviderRoot() const;

    /** Bytes of the longest request head (request line and headers) accepted. */
    static constexpr int maxHeaderBytes = http::maxHeaderBytes;
    /** Bytes of the longest request body accepted. */
    static constexpr int maxBodyBytes = http::maxBodyBytes;

private:
    struct Core;
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (LoopbackBridge)
};

/** Fills the buffer from the system's random source (never a seeded generator); false when it fails. */
bool fillWithSystemRandom (void* buffer, size_t numBytes);
} // namespace vltn::web
