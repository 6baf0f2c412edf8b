#include "web/Native.h"

#include "web/ProcessorSeams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// The editor as the application shows it: the page from the embedded archive in WebKitGTK, which
// loads its script module and calls "init" through the bridge. Needs a display (Xvfb, 1600 x 900).
TEST (WebEditor, ShowsThePageWhichCallsInitThroughTheBridge)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int namesAsked = 0;
    vltn::web::processorSeams().presetName = [&namesAsked] (TarnwickProcessor&)
    {
        ++namesAsked;
        return juce::String ("INIT");
    };
    int releases = 0;
    vltn::web::processorSeams().releaseUiNotes = [&releases] (TarnwickProcessor&) { ++releases; };

    TarnwickProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (createWebEditor (processor));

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

        // The page's "init" reply carries the program's name; wait for it (the bound only ends a broken run).
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (namesAsked == 0 && juce::Time::getMillisecondCounter() < giveUp)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_GT (namesAsked, 0);

        window.clearContentComponent();
    }

    editor = nullptr;
    EXPECT_EQ (releases, 1); // the page's notes are released with the editor
    vltn::web::processorSeams() = vltn::web::defaultProcessorSeams();
}
} // namespace
