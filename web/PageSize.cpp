/*
 * Derives the editor's size range from the screen and keeps its width and height in the page's
 * proportions. Width leads throughout: it is limited first, and the height is computed from it.
 * The limits are worked out from a user area, applied to the editor once, and later read back from
 * its constrainer when a new width is asked for.
 */
#include "web/PageSize.h"

#include <cmath>

namespace vltn::web
{
int roundHalfAway (double x) { return (int) std::round (x); }

PageSizeLimits pageSizeLimits (std::optional<juce::Rectangle<int>> userArea)
{
    PageSizeLimits limits;
    int top = 2048;
    if (userArea.has_value())
    {
        const int a = std::max (userArea->getWidth(), 1104) - 80;
        // The floors 1104 - 80 and 1024 keep top from falling below minWidth. A 1440 x 900 area
        // gives a = 1360 and b = 2088, so the maximum is 1360 x 508.
        const int b = std::max ((int) ((userArea->getHeight() - 120) * pageAspect), 1024);
        top = std::min ({a, b, 2048});
    }
    limits.maxWidth = top;
    limits.maxHeight = roundHalfAway (top / pageAspect);
    limits.initialWidth = std::min (top, 1280);
    limits.initialHeight = roundHalfAway (limits.initialWidth / pageAspect);
    return limits;
}

std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

void applyPageSizeLimits (juce::AudioProcessorEditor& editor, const PageSizeLimits& limits)
{
    editor.setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    if (auto* constrainer = editor.getConstrainer())
        constrainer->setFixedAspectRatio (pageAspect);
    editor.setSize (limits.initialWidth, limits.initialHeight);
}

void resizePageEditor (juce::AudioProcessorEditor& editor, double width)
{
    if (!std::isfinite (width))
        return;
    double smallest = 1024.0, largest = 2048.0;
    if (const auto* constrainer = editor.getConstrainer())
    {
        smallest = constrainer->getMinimumWidth();
        largest = constrainer->getMaximumWidth();
    }
    // Clamping comes before rounding so that a huge width cannot overflow int.
    const int w = roundHalfAway (juce::jlimit (smallest, std::max (smallest, largest), width));
    editor.setSize (w, roundHalfAway (w / pageAspect));
}
} // namespace vltn::web
