// The page's native call through the loopback bridge while local clients without the token hold
// connections open (and come back once let go), at about the page's poll rate. Reports the
// call's latency percentiles and how many calls were not answered.

#include "tests/web/LoopbackClient.h"
#include "web/Bridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
void pageCallWithStrangers (benchmark::State& state)
{
    const int numStrangers = (int) state.range (0);
    if (!vltn::test::allowDescriptors (4096))
    {
        state.SkipWithError ("the descriptor limit is below 4096");
        return;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto options = vltn::web::BridgeOptions().withNativeFunction (
        "echo", [] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done) { done (args[0]); });
    options.clientTimeoutMs = 60000;
    vltn::web::LoopbackBridge bridge (options);
    const int port = bridge.getPort();
    const auto root = bridge.getResourceProviderRoot().toStdString();
    const auto target = root.substr (root.find ('/', 7)) + "__native";
    const auto tokenless =
        "GET /" + std::string (64, '0') + "/__native HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n\r\n";
    vltn::test::HeldClients strangers (port, tokenless, numStrangers);

    std::vector<double> latenciesMs;
    int numFailed = 0;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto reply = vltn::test::whileDispatching (
            [port, &target] { return vltn::test::postJson (port, target, R"({"name":"echo","params":[1]})"); });
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        latenciesMs.push_back (took.count());
        numFailed += reply.status == 200 && reply.body == "1" ? 0 : 1;

        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        state.ResumeTiming();
    }

    std::sort (latenciesMs.begin(), latenciesMs.end());
    const auto at = [&] (double fraction)
    {
        return latenciesMs.empty()
                   ? 0.0
                   : latenciesMs[std::min (latenciesMs.size() - 1, (size_t) (fraction * (double) latenciesMs.size()))];
    };
    state.counters["p50_ms"] = at (0.5);
    state.counters["p99_ms"] = at (0.99);
    state.counters["max_ms"] = latenciesMs.empty() ? 0.0 : latenciesMs.back();
    state.counters["failed"] = numFailed;
}
} // namespace

// 300 calls at 10 ms intervals span three rounds of the strangers coming back.
BENCHMARK (pageCallWithStrangers)->Arg (0)->Arg (64)->Arg (1000)->Iterations (300)->UseRealTime()->Unit (benchmark::kMillisecond);
