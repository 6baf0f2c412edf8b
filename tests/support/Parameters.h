#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vltn::test
{
/** Sets a parameter by id to a plain value, as a host would. */
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

/** Every parameter back to its layout default (a processor starts on the default preset). */
void resetToLayoutDefaults (juce::AudioProcessor& processor);
} // namespace vltn::test
