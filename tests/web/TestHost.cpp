// The editor's page side against a real processor, without a window, for the browser tests: it
// serves the embedded page and the native function "veltane" through the bridge, runs audio blocks
// on a steady clock as a device would, and prints the root URL as its first line. It also offers
// the native function "testHost", whose "events" command answers (and forgets) the parameter
// changes and gestures a host would have seen. It runs until its standard input closes.
#include "HeadlessPageEditor.h"
#include "web/PageResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace
{
// Message thread only: the listener hears the changes that the commands make there.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog (TarnwickProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~HostLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        events.add ("change " + idOf (index) + " " + juce::String (value, 3));
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.add ((starting ? "begin " : "end ") + idOf (index));
    }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->paramID;
    }

    juce::var take()
    {
        juce::Array<juce::var> list;
        for (auto& e : events)
            list.add (e);
        events.clear();
        return list;
    }

    TarnwickProcessor& processor;
    juce::StringArray events;
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    TarnwickProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    HostLog log (processor);
    const auto options =
        vltn::web::BridgeOptions()
            .withResourceProvider ([] (const juce::String& path) { return vltn::web::embeddedPageResource (path); })
            .withNativeFunction ("testHost", [&log] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
                                 { done (args[0].toString() == "events" ? log.take() : juce::var()); });
    auto editor = std::make_unique<vltn::test::HeadlessPageEditor> (processor, options);

    std::atomic<bool> running{true};
    std::thread audio (
        [&processor, &running]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> (blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();
            while (running.load())
            {
                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    midi.clear();
                    processor.processBlock (buffer, midi);
                }
                next += period;
                std::this_thread::sleep_until (next);
            }
        });

    std::thread input (
        []
        {
            std::string line;
            while (std::getline (std::cin, line))
            {
            }
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    std::cout << editor->getBridge().getResourceProviderRoot() << std::endl;
    juce::MessageManager::getInstance()->runDispatchLoop();

    editor = nullptr;
    running = false;
    audio.join();
    input.join();
    processor.releaseResources();
    return 0;
}
