/*
 * Puts a placeholder in DISPLAY when it is unset or empty; a name already given stays.
 */
#include "app/platform/NoFallbackDisplay.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

void keepToTheNamedDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    if (const char* name = std::getenv ("DISPLAY"); name == nullptr || *name == '\0')
        ::setenv ("DISPLAY", ":none", 1);
#endif
}
