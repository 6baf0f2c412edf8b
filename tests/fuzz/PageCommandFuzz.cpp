// Feeds arbitrary bytes to the page's command handler as the bridge would decode them (a JSON
// array of arguments, refused when the parser could not take it safely): every call must complete exactly once with
// something the bridge can send back, and the processor must still play.

#include "FuzzSupport.h"

#include "base/SafeText.h"
#include "processor/TarnwickProcessor.h"
#include "tests/web/LoopbackClient.h"
#include "web/PageCommands.h"

#include <cmath>
#include <cstdint>

namespace
{
struct Editor : juce::AudioProcessorEditor
{
    explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setResizable (true, true); }
};

struct Harness
{
    Harness() { processor.prepareToPlay (48000.0, 256); }

    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    Editor editor{processor};
    std::set<juce::String> gestures;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness h;
    const auto args = vltn::parseUntrustedJson (reinterpret_cast<const char*> (data), size);
    if (!args.isArray())
        return 0;

    vltn::web::PageCommands commands (h.processor, h.editor, h.gestures, h.chooser);
    commands.setDialogOpener ([] (bool) {});
    int completions = 0;
    commands.command (*args.getArray(),
                      [&completions] (const juce::var& result)
                      {
                          ++completions;
                          juce::JSON::toString (result, true);
                      });
    vltn::fuzz::require (completions == 1, "one completion per call");
    vltn::test::dispatchPending(); // the loads and resizes the command posted

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    h.processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            vltn::fuzz::require (std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) <= 1.0f,
                                 "finite audio within full scale");
    return 0;
}
