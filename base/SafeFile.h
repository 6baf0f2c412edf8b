#pragma once

#include <juce_core/juce_core.h>

namespace vltn
{
/** Replaces target's whole content with numBytes bytes, or leaves the old file untouched.
    The bytes go to a temporary file in target's folder (named ".trell-*.tmp", so no folder scan
    takes it for a preset), are checked to be fully written and flushed, and then renamed over
    target. Returns false on any failure; the temporary file is then removed. A write past a file
    size limit fails as a write: the process ignores the signal that would end it. */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes);

enum class Created
{
    yes,
    nameTaken,
    failed
};

/** Writes numBytes bytes as the new file target, as safely as replaceFileAtomically, but never
    over anything: when target exists, even if it appeared only while the bytes were written (another
    instance saving under the same name), nothing is changed and the answer is nameTaken. */
Created createFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** True when name ends in the temporary suffix that replaceFileAtomically uses. */
bool isTemporaryFileName (const juce::String& fileName);

/** Deletes the temporary files of replaceFileAtomically in folder (regular files only, links are not
    followed) last changed more than maxAgeSeconds ago: what saves cut short by a crash left. A
    younger one may belong to a save still running in another instance. */
void removeStaleTemporaryFiles (const juce::File& folder, int maxAgeSeconds = 60);

/** Appends file's whole content to bytes when it is a regular file (symbolic links followed) of at
    most maxBytes bytes on an ordinary file system. A pipe, device or kernel file (/proc, /sys ...)
    could block the reader for ever or never end, so it is refused without being read; the kind is
    checked on the opened file, so a file swapped in after a check is refused too. No more than
    maxBytes + 1 bytes are ever read, and a file that grew past maxBytes is refused as well. False
    on any failure. */
bool readRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);
} // namespace vltn
