#include "web/Native.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// The real processor, counting the state objects built for the page: each asks for the current program.
struct CountingProcessor : TarnwickProcessor
{
    int getCurrentProgram() override
    {
        ++programAsked;
        return TarnwickProcessor::getCurrentProgram();
    }

    int programAsked = 0;
};

void runBlock (TarnwickProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// The editor as the application shows it: the page from the embedded archive in WebKitGTK, which
// loads its script module and calls "init" through the bridge. Needs a display (Xvfb, 1600 x 900).
TEST (WebEditor, ShowsThePageWhichCallsInitThroughTheBridge)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    // A 1600 x 900 screen leaves the editor its usual opening size; the largest width is the screen's
    // less 80, or what its height allows, whichever is smaller.
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 478);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const int expectedTop = std::min ({std::max (display->userArea.getWidth(), 1104) - 80,
                                       std::max ((int) ((display->userArea.getHeight() - 120) * 2048.0 / 765.0), 1024), 2048});
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), expectedTop);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 383);

    {
        juce::DocumentWindow window ("Tarnwick Veltane Trell", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        // The page's "init" reply is a state object; wait for it (the bound only ends a broken run).
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (processor.programAsked == 0 && juce::Time::getMillisecondCounter() < giveUp)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_GT (processor.programAsked, 0);

        window.clearContentComponent();
    }

    // A note the page holds is ended at the block after the editor has gone.
    processor.uiMidi (0x90, 60, 100);
    runBlock (processor);
    ASSERT_TRUE (processor.heldKeys[60].load());
    editor = nullptr;
    runBlock (processor);
    EXPECT_FALSE (processor.heldKeys[60].load());
    processor.releaseResources();
}
} // namespace
