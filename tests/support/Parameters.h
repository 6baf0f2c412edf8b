#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vltn::test
{
/** Sets a parameter by id to a plain value, as a host would. */
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

/** Every parameter back to its layout default (a processor starts on the default preset). */
void resetToLayoutDefaults (juce::AudioProcessor& processor);

/** Restores the processor's own state with another current program, as a state saved while the
    list was longer does: the way a program outside the list arises. */
void restoreWithProgram (juce::AudioProcessor& processor, int program);
} // namespace vltn::test
