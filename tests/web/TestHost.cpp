// The editor's page side against a real processor, without a window, for the browser tests: it
// serves the embedded page and the native function "veltane" through the bridge, runs audio blocks
// on a steady clock as a device would, and prints the root URL as its first line. It also offers
// the native function "testHost", whose "events" command answers (and forgets) the parameter
// changes and gestures a host would have seen; "calls" answers (and forgets) the "veltane" calls
// received, in order, with their arguments; "holdSnapshots" true holds every snapshot reply back
// until "holdSnapshots" false sends them (a busy editor); "set" id value changes a parameter
// as a host would; "restoreProgram" n restores the processor's own state with its program number
// made n, as a session saved before the program list changed would. It runs until its standard
// input closes.
#include "HeadlessPageEditor.h"
#include "web/PageResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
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
int indexOf (TarnwickProcessor& processor, const juce::String& id)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); ranged != nullptr && ranged->paramID == id)
            return i;
    return -1;
}

// Message thread only: the "veltane" calls in the order they arrive.
struct CallLog
{
    vltn::web::NativeFunctionCompletion watch (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
    {
        calls.add (juce::var (args));
        const bool isSnapshot = args.isEmpty() || args[0].toString() == "snapshot";
        if (!isSnapshot || !holding)
            return done;
        return [this, done = std::move (done)] (const juce::var& reply) { held.push_back ([done, reply] { done (reply); }); };
    }

    void hold (bool on)
    {
        holding = on;
        if (on)
            return;
        auto replies = std::move (held);
        held.clear();
        for (auto& reply : replies)
            reply();
    }

    juce::var take()
    {
        auto list = calls;
        calls.clear();
        return list;
    }

    juce::Array<juce::var> calls;
    bool holding = false;
    std::vector<std::function<void()>> held;
};
} // namespace

int main()
{
    // The host has no window. Without a display name the framework tries ":0.0", and a display that
    // another program opened there would take the host down when it closes; this name never exists.
    ::setenv ("DISPLAY", ":none", 1);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    TarnwickProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    HostLog log (processor);
    CallLog calls;
    const auto options =
        vltn::web::BridgeOptions()
            .withResourceProvider ([] (const juce::String& path) { return vltn::web::embeddedPageResource (path); })
            .withNativeFunction (
                "testHost",
                [&log, &calls, &processor] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
                {
                    const auto command = args[0].toString();
                    if (command == "events")
                        return done (log.take());
                    if (command == "calls")
                        return done (calls.take());
                    if (command == "holdSnapshots")
                        calls.hold ((bool) args[1]);
                    if (command == "restoreProgram")
                    {
                        juce::MemoryBlock state;
                        processor.getStateInformation (state);
                        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
                        xml->setAttribute ("preset", (int) args[1]);
                        juce::AudioProcessor::copyXmlToBinary (*xml, state);
                        processor.setStateInformation (state.getData(), (int) state.getSize());
                    }
                    if (command == "set")
                        if (auto* p = processor.getParameters()[indexOf (processor, args[1].toString())])
                            p->setValueNotifyingHost ((float) args[2]);
                    done (juce::var());
                });
    auto editor = std::make_unique<vltn::test::HeadlessPageEditor> (processor, options);
    editor->watchCall = [&calls] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
    { return calls.watch (args, std::move (done)); };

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
