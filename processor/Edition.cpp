#include "processor/Edition.h"

namespace vltn::trell
{
bool isAdvancedOnly (const juce::String& id)
{
    // Spelled out rather than taken from the catalogue: the edition decides what it offers.
    static const juce::StringArray face{"glide", "glideMode", "volume", "pitchWheel", "modWheel"};
    static const juce::StringArray modules{"mDrive", "mLofi", "mChop", "mGrain", "mVibe", "mScan", "mDelay", "mSpace"};

    if (face.contains (id)) // case-sensitive
        return false;

    for (const auto& prefix : modules)
    {
        if (!id.startsWith (prefix))
            continue;

        const auto rest = id.substring (prefix.length());
        if (rest == "Mix")
            return false;
        if (rest.length() == 1 && rest[0] >= 'A' && rest[0] <= 'F')
            return false;
        return true;
    }
    return true;
}
} // namespace vltn::trell
