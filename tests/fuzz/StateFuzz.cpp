// Feeds arbitrary bytes to the state restore, then plays a note: whatever the blob, the processor
// must keep rendering finite audio within full scale.

#include "FuzzSupport.h"

#include "processor/TarnwickProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Harness
{
    Harness()
    {
        processor.prepareToPlay (48000.0, 256);
        buffer.setSize (2, 256);
        note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    }

    // Members are built in this order and destroyed in reverse, so JUCE must stay ahead of the
    // processor.
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer note, empty;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One processor serves every input, so each restore lands on whatever state the previous input
    // left.
    static Harness h;
    // Capping at 8388608 bytes keeps the cast to int in range; longer input is cut there.
    h.processor.setStateInformation (data, (int) std::min<std::size_t> (size, 1 << 23));

    // The note starts in block 0 and is held through the other two, 768 samples or 16 ms at 48
    // kHz.
    for (int block = 0; block < 3; ++block)
    {
        h.buffer.clear();
        h.processor.processBlock (h.buffer, block == 0 ? h.note : h.empty);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < h.buffer.getNumSamples(); ++i)
            {
                const float s = h.buffer.getSample (c, i);
                // NaN compares false with everything, so the level test alone would let it pass.
                if (!std::isfinite (s) || std::abs (s) > 1.0f)
                    std::abort();
            }
    }
    // Releases the held note before the next input reuses this processor.
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    h.buffer.clear();
    h.processor.processBlock (h.buffer, off);
    return 0;
}
