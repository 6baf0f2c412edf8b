/*
 * Drives a processor through the calls a host makes: normalised parameter changes, and a state
 * that is saved, edited as XML and loaded back.
 */
#include "tests/support/Parameters.h"

namespace vltn::test
{
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    // An id that names no parameter is skipped in silence, so a misspelt one leaves the state as
    // it was.
    if (auto* p = state.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void resetToLayoutDefaults (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

void restoreWithProgram (juce::AudioProcessor& processor, int program)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return;
    xml->setAttribute ("preset", program);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    processor.setStateInformation (changed.getData(), (int) changed.getSize());
}
} // namespace vltn::test
