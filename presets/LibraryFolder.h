#pragma once

#include <juce_core/juce_core.h>

namespace vltn
{
/** The folder "VELTANE Trell" in the user's application data folder, where the ratings file and
    the "User" preset folder live. Every store asks here, so they can never disagree. Reads HOME at
    each call; creates nothing. */
juce::File libraryFolder();
} // namespace vltn
