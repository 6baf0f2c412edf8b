/*
 * Drives MIDI from the plugin's page through the processor and checks what reaches the voices, the
 * output and the key display. A test queues events with uiMidi or releaseUiNotes, then renders a
 * block; the queue is drained inside processBlock, so results are read only after it. Host MIDI
 * takes the other way in, through the block's own MidiBuffer, and shows up in the same display.
 * One test runs both sides on two threads, and the last counts allocations along the whole path.
 */
#include "processor/TarnwickProcessor.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Parameters.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class PageQueue : public testing::Test
{
protected:
    PageQueue()
    {
        // Defaults go in first, since they would overwrite the values set below.
        vltn::test::resetToLayoutDefaults (processor);
        processor.prepareToPlay (48000.0, 512);
        setPlain ("fxOn", 0);
        setPlain ("drift", 0);
        // These are plain parameter values, and 0 here is not silence: the first test expects
        // output with it.
        setPlain ("volume", 0);
    }

    void setPlain (const char* id, float plain) { vltn::test::setPlain (processor.apvts, id, plain); }

    // Renders one block from a cleared buffer. The returned reference is the fixture's own buffer,
    // so the next call overwrites it.
    juce::AudioBuffer<float>& block (juce::MidiBuffer midi = {})
    {
        buffer.setSize (2, 512, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        return buffer;
    }

    float blockPeak() { return vltn::test::peak (block().getReadPointer (0), 512); }
    bool held (int note) { return processor.isKeyShown (note); }

    // Declared before the processor, so JUCE is initialised before it is built and shut down after
    // it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    juce::AudioBuffer<float> buffer{2, 512}; // sized before any counted stretch
};

TEST_F (PageQueue, QueuedNoteSoundsFromTheFirstSampleOfTheNextBlock)
{
    processor.uiMidi (0x90, 60, 100);
    const auto& out = block();
    const int latency = processor.getLatencySamples();
    // Onset is looked for just past the reported latency. Two samples are summed so that one of
    // them being zero does not fail the test.
    EXPECT_GT (std::abs (out.getSample (0, latency + 1)) + std::abs (out.getSample (0, latency + 2)), 0.0f);
    EXPECT_TRUE (held (60));
    EXPECT_EQ (processor.getActiveVoiceCount(), 1);
}

TEST_F (PageQueue, NoteReleasedBeforeTheBlockNeverSounds)
{
    processor.uiMidi (0x90, 60, 100);
    processor.releaseUiNotes();
    EXPECT_EQ (blockPeak(), 0.0f);
    EXPECT_FALSE (held (60));
    EXPECT_EQ (processor.getActiveVoiceCount(), 0);
}

TEST_F (PageQueue, ReleaseEndsThePagesNotesAndCentresTheBend)
{
    setPlain ("aRel", 0);
    processor.uiMidi (0x90, 60, 100);
    processor.uiMidi (0xE0, 0, 127);
    block();
    EXPECT_TRUE (held (60));
    // The low seven bits come first: 0 + 127 * 128 = 16256. The centre is 64 * 128 = 8192.
    EXPECT_EQ (processor.getShownBend(), 16256);

    processor.releaseUiNotes();
    block();
    EXPECT_FALSE (held (60));
    EXPECT_EQ (processor.getShownBend(), 8192);
    // The key display clears in the first block, but a voice may still be fading out. The bound of
    // 20 blocks, about 213 ms at 48 kHz, makes a stuck voice fail rather than hang the test.
    for (int i = 0; i < 20 && processor.getActiveVoiceCount() > 0; ++i)
        block();
    EXPECT_EQ (processor.getActiveVoiceCount(), 0);
}

TEST_F (PageQueue, DuplicateNoteOnsAndUnmatchedNoteOffsAreDropped)
{
    processor.uiMidi (0x90, 60, 100);
    processor.uiMidi (0x90, 60, 100); // already held
    processor.uiMidi (0x80, 61, 0);   // never pressed
    processor.uiMidi (0x90, 62, 0);   // velocity 0 counts as a note-off of a note not held
    block();
    // A second voice here would mean that the repeated press got through.
    EXPECT_EQ (processor.getActiveVoiceCount(), 1);

    processor.uiMidi (0x90, 60, 0); // a held note's velocity-0 note-on releases it
    block();
    EXPECT_FALSE (held (60));
}

TEST_F (PageQueue, FullQueueDropsTheEventAndReleasesThePagesNotes)
{
    processor.uiMidi (0x90, 40, 100);
    block();
    ASSERT_TRUE (held (40));

    // No block is rendered in this loop, so nothing drains the queue while it fills.
    for (int i = 0; i < 1023; ++i)
        processor.uiMidi (0xB0, 1, i % 128); // fills every slot
    processor.uiMidi (0x90, 70, 100);        // the 1024th write finds no slot
    block();
    EXPECT_FALSE (held (40));
    EXPECT_FALSE (held (70));
    // Had the controllers been applied, the wheel would show the last one, 1022 % 128 = 126.
    EXPECT_EQ (processor.getShownWheel(), 0); // the queued controllers were stale and dropped

    // Sounds only if the overflow also cleared the page side's record of note 40; otherwise this
    // press would be dropped as a duplicate.
    processor.uiMidi (0x90, 40, 100); // the page may press it again
    block();
    EXPECT_TRUE (held (40));
}

TEST_F (PageQueue, KeyDisplayMirrorsHostMidi)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 99), 30);
    block (midi);
    EXPECT_TRUE (held (64));
    EXPECT_EQ (processor.getShownBend(), 16383);
    EXPECT_EQ (processor.getShownWheel(), 99);

    processor.uiMidi (0x90, 50, 100);
    block();
    ASSERT_TRUE (held (50));
    juce::MidiBuffer off;
    // Sent on channel 1, yet it must also clear the note the host started on channel 3 and the one
    // the page started.
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    // Controller 121 resets the controllers, which brings the bend and the wheel back to rest.
    off.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), 0);
    block (off);
    EXPECT_FALSE (held (64));
    EXPECT_FALSE (held (50));
    EXPECT_EQ (processor.getShownBend(), 8192);
    EXPECT_EQ (processor.getShownWheel(), 0);
}

TEST_F (PageQueue, PageAllNotesOffClearsTheDisplay)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    block (midi);
    processor.uiMidi (0xB0, 123, 0);
    block();
    EXPECT_FALSE (held (64));
}

// The page's side and the audio thread share only the queue, the release generation, the
// parameters and the key display; here they run at once (the CI runs this under
// ThreadSanitizer), with programs and states changed from the page's side meanwhile. Afterwards
// the queue still works and a release still ends every note the page started.
TEST_F (PageQueue, ThePageSideAndTheAudioThreadRunAtOnce)
{
    setPlain ("aRel", 0);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    std::atomic<bool> pageDone{false};
    std::thread page (
        [&]
        {
            for (int round = 0; round < 3000; ++round)
            {
                processor.uiMidi (0x90, 40 + round % 30, 90);
                processor.uiMidi (0xE0, round % 128, 64);
                // Because 30 is a multiple of 3, the same ten notes are released each time they
                // are pressed. The other twenty stay down until a release or an overflow, so later
                // rounds also press notes already held.
                if (round % 3 == 0)
                    processor.uiMidi (0x80, 40 + round % 30, 0);
                if (round % 97 == 0)
                    processor.releaseUiNotes();
                if (round % 500 == 0)
                    processor.setCurrentProgram (round / 500);
                if (round % 700 == 0)
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                if (round % 300 == 0)
                {
                    juce::MemoryBlock saved;
                    processor.getStateInformation (saved);
                }
                if (held (40 + round % 30) && processor.getShownBend() < 0)
                    break; // the editor's reads; the bend is never negative
            }
            pageDone = true;
        });
    // Renders until the page thread is done, and at least 8 blocks even if it finishes first.
    for (int blocks = 0; !pageDone.load() || blocks < 8; ++blocks)
        block();
    page.join();

    processor.releaseUiNotes();
    block();
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (held (note)) << note;
    EXPECT_EQ (processor.getShownBend(), 8192);

    processor.uiMidi (0x90, 64, 100);
    block();
    EXPECT_TRUE (held (64));
}

TEST_F (PageQueue, QueueAndDrainAllocateNothing)
{
    // No block has been rendered yet, so the very first one is measured too. Both sides run on
    // this thread because the counter sees only its own.
    vltn::test::AllocationCounter counter;
    for (int round = 0; round < 50; ++round)
    {
        processor.uiMidi (0x90, 40 + round % 30, 90);
        processor.uiMidi (0xE0, round, 64);
        block();
        processor.uiMidi (0x80, 40 + round % 30, 0);
        if (round % 9 == 0)
            processor.releaseUiNotes();
        block();
    }
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
