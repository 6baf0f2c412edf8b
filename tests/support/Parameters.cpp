/*
 * Moves parameters through setValueNotifyingHost, which takes normalised 0..1 values, so plain
 * ones are converted first.
 */
#include "tests/support/Parameters.h"

namespace vltn::test
{
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    // An unknown id changes nothing.
    if (auto* p = state.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void resetToLayoutDefaults (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}
} // namespace vltn::test
