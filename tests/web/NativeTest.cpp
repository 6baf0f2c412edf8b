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
    ASSERT_TRUE (processor.isKeyShown (60));
    editor = nullptr;
    runBlock (processor);
    EXPECT_FALSE (processor.isKeyShown (60));
    processor.releaseResources();
}

// Moves the X pointer as a musician's mouse would (xdotool's commands, chained), while the message
// loop and the audio blocks keep running.
void pointer (TarnwickProcessor& processor, const juce::String& commands)
{
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start ("xdotool " + commands));
    while (xdotool.isRunning())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        runBlock (processor);
    }
    EXPECT_EQ (xdotool.getExitCode(), 0u);
}

// Runs the message loop and audio blocks until done() holds or 30 s have passed; true when it held.
template <typename Done>
bool runUntil (TarnwickProcessor& processor, Done done)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
    while (!done() && juce::Time::getMillisecondCounter() < giveUp)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        runBlock (processor);
    }
    return done();
}

int heldCount (TarnwickProcessor& processor)
{
    int n = 0;
    for (int note = 0; note < 128; ++note)
        n += processor.isKeyShown (note) ? 1 : 0;
    return n;
}

// The page as the editor in WebKitGTK: its bridge polls, a knob dragged with the X pointer moves the
// processor's parameter, and a key pressed on the page sounds until it is let go.
TEST (WebEditor, ThePageEditsAndPlaysTheProcessor)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window ("Tarnwick Veltane Trell", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    // The bridge polls only once its start-up (init, lettering, the face's engine) went through.
    ASSERT_TRUE (runUntil (processor, [&] { return processor.programAsked > 20; }));

    // At 1280 wide the plane is drawn at 0.625: "Output" is centred at (1095, 302), a white key's
    // front half (C4) near (696, 620).
    const auto origin = editor->getScreenPosition();
    const auto at = [&] (double x, double y) {
        return juce::String (origin.x + juce::roundToInt (x * 0.625)) + " " +
               juce::String (origin.y + juce::roundToInt (y * 0.625));
    };

    auto* volume = processor.getParameters()[0];
    for (auto* p : processor.getParameters())
        if (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID == "volume")
            volume = p;
    const float before = volume->getValue();
    juce::String drag = "mousemove " + at (1095, 302) + " sleep 0.2 mousedown 1";
    for (int step = 1; step <= 8; ++step)
        drag << " sleep 0.03 mousemove " << at (1095, 302 - 8 * step);
    pointer (processor, drag + " sleep 0.1 mouseup 1");
    EXPECT_TRUE (runUntil (processor, [&] { return volume->getValue() > before + 0.1f; }))
        << "volume stayed at " << volume->getValue();

    pointer (processor, "mousemove " + at (696, 620) + " sleep 0.1 mousedown 1");
    EXPECT_TRUE (runUntil (processor, [&] { return heldCount (processor) == 1; }));
    EXPECT_TRUE (runUntil (processor, [&] { return processor.getPeakLevel() > 0.001f; })) << "peak " << processor.getPeakLevel();
    pointer (processor, "mouseup 1");
    EXPECT_TRUE (runUntil (processor, [&] { return heldCount (processor) == 0; }));

    window.clearContentComponent();
    editor = nullptr;
    processor.releaseResources();
}
} // namespace
