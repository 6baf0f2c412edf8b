/*
 * Checks how the page editor's size is derived from the display and kept in range. The limits are
 * first computed as plain numbers from a user area, then the rounding is tested alone, and finally
 * a headless editor is built and resized to show that it applies both. Width leads throughout: it
 * is clamped and rounded, and the height follows from it by the ratio 2048 / 765.
 */
#include "web/PageSize.h"

#include "HeadlessPageEditor.h"

#include <gtest/gtest.h>

namespace
{
// An empty userArea stands for a machine with no display.
struct LimitCase
{
    const char* name;
    std::optional<juce::Rectangle<int>> userArea;
    int maxWidth, maxHeight, initialWidth, initialHeight;
};

TEST (PageSize, LimitsFollowThePrimaryDisplaysUserArea)
{
    // For "height bound", A is 2480 and B is 680 x 2048 / 765 = 1820.4, so the width stops at 1820
    // and the height at 680. For "narrow", the floor of 1104 leaves A at exactly 1024, the
    // minimum. The opening width is 1280 or the maximum, whichever is smaller, hence 1200 for
    // "720p".
    const std::vector<LimitCase> cases = {
        // A = max(w, 1104) - 80; B = (h - 120) x 2048 / 765, at least 1024; top = min(A, B, 2048).
        {"laptop", juce::Rectangle<int> (0, 25, 1440, 875), 1360, 508, 1280, 478},
        {"720p", juce::Rectangle<int> (0, 0, 1280, 720), 1200, 448, 1200, 448},
        {"narrow", juce::Rectangle<int> (0, 0, 1100, 900), 1024, 383, 1024, 383},
        {"short", juce::Rectangle<int> (0, 0, 1920, 400), 1024, 383, 1024, 383},
        {"height bound", juce::Rectangle<int> (0, 0, 2560, 800), 1820, 680, 1280, 478},
        {"large", juce::Rectangle<int> (0, 0, 3840, 2160), 2048, 765, 1280, 478},
        {"no display", std::nullopt, 2048, 765, 1280, 478},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto limits = vltn::web::pageSizeLimits (c.userArea);
        EXPECT_EQ (limits.minWidth, 1024);
        EXPECT_EQ (limits.minHeight, 383);
        EXPECT_EQ (limits.maxWidth, c.maxWidth);
        EXPECT_EQ (limits.maxHeight, c.maxHeight);
        EXPECT_EQ (limits.initialWidth, c.initialWidth);
        EXPECT_EQ (limits.initialHeight, c.initialHeight);
    }
}

// The minimum height depends on this: 1024 x 765 / 2048 is exactly 382.5. Rounding halves to even
// would give 382 there and 2 for 2.5, and adding 0.5 and flooring would give 0 for -0.5.
TEST (PageSize, HalvesRoundAwayFromZero)
{
    EXPECT_EQ (vltn::web::roundHalfAway (382.5), 383); // 1024 / R
    EXPECT_EQ (vltn::web::roundHalfAway (2.5), 3);
    EXPECT_EQ (vltn::web::roundHalfAway (-0.5), -1);
    EXPECT_EQ (vltn::web::roundHalfAway (477.9), 478);
}

TEST (PageSize, EditorGetsLimitsAspectAndOpeningSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    juce::AudioProcessorEditor* base = nullptr;
    {
        vltn::test::HeadlessPageEditor editor (processor, vltn::web::BridgeOptions());
        base = &editor;
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // These limits and the opening size equal the "no display" row above.
        EXPECT_EQ (constrainer->getMinimumWidth(), 1024);
        EXPECT_EQ (constrainer->getMinimumHeight(), 383);
        EXPECT_EQ (constrainer->getMaximumWidth(), 2048);
        EXPECT_EQ (constrainer->getMaximumHeight(), 765);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2048.0 / 765.0);
        EXPECT_EQ (editor.getWidth(), 1280);
        EXPECT_EQ (editor.getHeight(), 478);

        struct WidthCase
        {
            double width;
            int expectedWidth, expectedHeight;
        };
        // 1500.5 becomes 1501, whose height is 560.7, so 561. Huge values such as 1e300 must be
        // clamped while still a double, since converting them to int is undefined.
        for (const auto& c : {WidthCase{640, 1024, 383}, WidthCase{5000, 2048, 765}, WidthCase{1e300, 2048, 765},
                              WidthCase{-1e300, 1024, 383}, WidthCase{1500.5, 1501, 561}, WidthCase{1499.4, 1499, 560}})
        {
            SCOPED_TRACE (c.width);
            vltn::web::resizePageEditor (editor, c.width);
            EXPECT_EQ (editor.getWidth(), c.expectedWidth);
            EXPECT_EQ (editor.getHeight(), c.expectedHeight);
        }

        // Values that aren't finite are ignored, not clamped: infinity doesn't give 2048 as 1e300
        // does. The width of 1499 is left from the loop's last row, so these calls must come after
        // it.
        vltn::web::resizePageEditor (editor, std::numeric_limits<double>::quiet_NaN());
        vltn::web::resizePageEditor (editor, std::numeric_limits<double>::infinity());
        EXPECT_EQ (editor.getWidth(), 1499);
    }
    EXPECT_NE (base, nullptr);
}
} // namespace
