#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vltn::web
{
/** The largest state file read back, 4 MiB less one byte; a state blob is far smaller. */
inline constexpr juce::int64 maxStateFileBytes = 4194303;

/** Writes the processor's state blob to file, through a temporary file beside it so a failed write
    leaves the old file whole. An empty blob writes nothing. True when the file was replaced. */
bool saveStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** Restores the processor from a state file: only a regular file of at most maxStateFileBytes, and
    never more than that is read (the file may grow after the check). True when a blob was passed on. */
bool loadStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** Opens the platform's dialog that saves (or loads) a state file, replacing a dialog still open in
    chooser, whose completion then never runs. The completion does nothing once owner is gone. */
void openStateDialog (juce::Component& owner, juce::AudioProcessor& processor, std::unique_ptr<juce::FileChooser>& chooser,
                      bool isSave);
} // namespace vltn::web
