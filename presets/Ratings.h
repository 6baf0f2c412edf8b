#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vltn
{
/** Thumbs up or down per preset name, kept in "ratings.tsv" in the library folder: one line per
    rated name, name TAB "+1" or "-1" CR LF, in name order. Message thread only. */
class Ratings
{
public:
    enum Verdict : int
    {
        none = 0,
        up = 1,
        down = 2
    };

    /** Removes temporary files that interrupted saves left in the folder over a minute ago, then
        loads the file. */
    Ratings();

    /** The verdict stored for name; none when it has none. */
    Verdict get (const juce::String& name) const;

    /** Sets name's verdict, or clears it when it already holds that verdict, and rewrites the file
        when anything changed. A name holding a control character (TAB, line break ...) cannot be
        written as one line and is not stored. */
    void set (const juce::String& name, Verdict verdict);

    /** How many names hold verdict. */
    int count (Verdict verdict) const;

    /** "ratings.tsv" in libraryFolder(). */
    juce::File file() const;

    /** Reads the file, moving verdicts under old preset names to the current names; rewrites the
        file only when a name moved. A file that is there but cannot be read (not a regular file,
        over 4 MiB, no permission) is never written over in this session. */
    void load();

    /** Replaces the file with the verdicts; false, with the old file kept, when that fails or when
        the file could not be read (said once on standard error). */
    bool save() const;

    std::map<juce::String, Verdict> verdicts;

private:
    bool isFileLeftAlone = false;
    mutable bool hasToldFileLeftAlone = false;
};

/** The process-wide store, loaded on first use. */
Ratings& ratings();
} // namespace vltn
