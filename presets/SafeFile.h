#pragma once

#include <juce_core/juce_core.h>

namespace vltn
{
/** Replaces target's whole content with numBytes bytes, or leaves the old file untouched.
    The bytes go to a temporary file in target's folder (named ".trell-*.tmp", so no folder scan
    takes it for a preset), are checked to be fully written and flushed, and then renamed over
    target. Returns false on any failure; the temporary file is then removed. */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** True when name ends in the temporary suffix that replaceFileAtomically uses. */
bool isTemporaryFileName (const juce::String& fileName);

/** Deletes the temporary files of replaceFileAtomically in folder (regular files only, links are not
    followed) last changed more than maxAgeSeconds ago: what saves cut short by a crash left. A
    younger one may belong to a save still running in another instance. */
void removeStaleTemporaryFiles (const juce::File& folder, int maxAgeSeconds = 60);

/** True when file is a regular file (symbolic links followed) of at most maxBytes bytes. */
bool isRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes);

/** Appends file's whole content to bytes when it is a regular file of at most maxBytes bytes (a
    pipe or device would block the reader). No more than maxBytes + 1 bytes are ever read, and a
    file that grew past maxBytes after the check is refused as well. False on any failure. */
bool readRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);
} // namespace vltn
