#pragma once

#include "processor/PluginProcessor.h"

/** One page event for the audio thread: the bytes as the page sent them and the release
    generation at the time it was written. */
struct UiMidiEvent
{
    int status = 0;
    int data1 = 0;
    int data2 = 0;
    int stamp = 0;
};

/** The processor the application makes: the instrument with the page's note queue, the key
    display and the web editor. */
class TarnwickProcessor : public VeltaneAudioProcessor
{
public:
    static constexpr int queueSize = 1024;

    /** The application's instrument on presetLibrary's programs. */
    explicit TarnwickProcessor (vltn::PresetLibrary& presetLibrary = vltn::presetLibrary());
    ~TarnwickProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using VeltaneAudioProcessor::processBlock;
    /** The web editor. Defined beside it in web/Native.cpp: this folder includes nothing from web/,
        but every program that makes this processor links the web view. */
    juce::AudioProcessorEditor* createEditor() override;
    void releaseOwnedNotes() override;

    /** Message thread: queues one page event; duplicate note-ons and unmatched note-offs are dropped. */
    void uiMidi (int status, int data1, int data2);

    /** Message thread: forgets the page's held notes; the next block ends every note the page started. */
    void releaseUiNotes();

    // The key display, written by the audio thread, read by the editor. Any thread.
    /** The last bend from the host or the page, 0..16383 (8192 centred). */
    int getShownBend() const noexcept { return lastBend.load(); }
    /** The last modulation wheel from the host or the page, 0..127. */
    int getShownWheel() const noexcept { return lastMod.load(); }
    /** Whether a key (0..127, clamped) is shown held. */
    bool isKeyShown (int note) const noexcept { return heldKeys[juce::jlimit (0, 127, note)].load(); }

private:
    std::atomic<int> lastBend{8192};
    std::atomic<int> lastMod{0};
    std::atomic<bool> heldKeys[128]{};

    /** The key display's share of an event from the host or the page. Audio thread. */
    void showEvent (const vltn::MidiEvent& event, bool fromHost);

    juce::AbstractFifo uiFifo{queueSize};
    UiMidiEvent uiEvents[queueSize]{};
    bool uiHeld[128]{}; // message side
    std::atomic<int> releaseGeneration{0};
    int seenGeneration = 0; // audio side
    bool ownedNotes[128]{}; // audio side

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickProcessor)
};
