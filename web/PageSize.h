#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vltn::web
{
/** Width over height of the page's art plane, 2048 by 765; the editor keeps it at every size. */
inline constexpr double pageAspect = 2048.0 / 765.0;

/** The editor's size limits and opening size, in pixels. */
struct PageSizeLimits
{
    int minWidth = 1024, minHeight = 383;
    int maxWidth = 2048, maxHeight = 765;
    int initialWidth = 1280, initialHeight = 478;
};

/** Rounds to the nearest integer with halves away from zero (382.5 gives 383). */
int roundHalfAway (double x);

/** The limits for the primary display's user area (the part left free by menu bar and dock);
    without a display the largest size is 2048 x 765. */
PageSizeLimits pageSizeLimits (std::optional<juce::Rectangle<int>> userArea);

/** The primary display's user area, if there is a display. */
std::optional<juce::Rectangle<int>> primaryUserArea();

/** Gives the editor the limits, the fixed aspect ratio and the opening size. */
void applyPageSizeLimits (juce::AudioProcessorEditor& editor, const PageSizeLimits& limits);

/** Sizes the editor to a width clamped to its limits (1024 to 2048 without a constrainer) and the
    height that keeps the aspect ratio. A width that is not finite changes nothing. */
void resizePageEditor (juce::AudioProcessorEditor& editor, double width);
} // namespace vltn::web
