#include "presets/LibraryFolder.h"

namespace vltn
{
juce::File libraryFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    // The user's Library folder on macOS; its data goes one level further down.
    base = base.getChildFile ("Application Support");
#endif
    return base.getChildFile ("VELTANE Trell");
}
} // namespace vltn
