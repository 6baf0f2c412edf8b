#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "tests/editor/BareDisplay.h"
#include "tests/editor/EditorTestSupport.h"

using namespace vltn;

namespace
{
struct EditorWindowTest : ::testing::Test
{
    test::BareDisplay& bareDisplay = test::BareDisplay::get();
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneAudioProcessor processor;
};

// The editor fits the screen it is on; each run of this program has one virtual screen, whose
// whole area is the user area (there is no window manager to reserve any of it).
TEST_F (EditorWindowTest, LimitsAndSizeFitTheScreen)
{
    struct Case
    {
        int screenW, screenH;
        bool advanced;
        juce::Rectangle<int> minimum, maximum, size;
    };
    const Case cases[] = {
        {1024, 640, false, {740, 528}, {784, 560}, {784, 560}},   {1024, 640, true, {415, 559}, {415, 559}, {415, 559}},
        {800, 400, false, {448, 320}, {448, 320}, {448, 320}},    {800, 400, true, {237, 320}, {237, 320}, {237, 320}},
        {1440, 900, false, {740, 528}, {1060, 757}, {1060, 757}}, {1440, 900, true, {608, 820}, {608, 820}, {608, 820}},
        {1600, 900, false, {740, 528}, {1060, 757}, {1060, 757}}, {1600, 900, true, {608, 820}, {608, 820}, {608, 820}},
    };

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;
    int checked = 0;
    for (const auto& c : cases)
    {
        if (screen.getWidth() != c.screenW || screen.getHeight() != c.screenH)
            continue;
        SCOPED_TRACE (juce::String (c.screenW) + "x" + juce::String (c.screenH) + (c.advanced ? " advanced" : " main"));
        VeltaneEditor editor (processor);
        if (c.advanced)
        {
            editor.getFace()->getAdvancedButton().triggerClick();
            ASSERT_TRUE (test::eventually ([&] { return editor.getFace()->isAdvanced(); }));
        }
        const auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), c.minimum.getWidth());
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minimum.getHeight());
        EXPECT_EQ (constrainer->getMaximumWidth(), c.maximum.getWidth());
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maximum.getHeight());
        EXPECT_EQ (editor.getLocalBounds(), c.size);
        ++checked;
    }
    EXPECT_EQ (checked, 2) << "no expectations for a screen of " << screen.toString();
}

// Each save dialog answers only for itself: a dialog replaced by a newer one is deleted, and its
// late callback must not close the newer one.
TEST_F (EditorWindowTest, AReplacedSaveDialogLeavesTheNewerOneOpen)
{
    PresetBar bar (processor);
    bar.setSize (221, 166);
    bar.saveToUserBank();
    auto* first = bar.getSaveDialog();
    ASSERT_NE (first, nullptr);
    bar.saveToUserBank();
    auto* second = bar.getSaveDialog();
    ASSERT_NE (second, nullptr);
    test::pumpMessages (200);
    EXPECT_EQ (bar.getSaveDialog(), second);
    EXPECT_TRUE (second->isCurrentlyModal());

    second->exitModalState (0);
    EXPECT_TRUE (test::eventually ([&] { return bar.getSaveDialog() == nullptr; }));
}
} // namespace
