#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <set>

namespace vltn
{
/** Thumbs up or down per preset name, kept in "ratings.tsv" in the library folder: one line per
    rated name, name TAB "+1" or "-1" CR LF, in name order. Message thread only. Several instances
    may share the file: each write merges this store's changes into what the file holds then. */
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

    /** Sets name's verdict, or clears it when it already holds that verdict, and saves when
        anything changed. A name holding a control character (TAB, line break ...) cannot be
        written as one line and is not stored. */
    void set (const juce::String& name, Verdict verdict);

    /** How many names hold verdict. */
    int count (Verdict verdict) const;

    /** "ratings.tsv" in libraryFolder(). */
    juce::File file() const;

    /** Reads the file, moving verdicts under old preset names to the current names; saves only
        when a name moved. */
    void load();

    /** Under a lock on the library folder's ".ratings.lock", reads the file again and replaces it
        with its verdicts plus the ones set here since the last save (those are the newest for their
        names); the store then holds that merge. False, with the old file and the store's verdicts
        kept, when the write fails, when another instance holds the lock for over two seconds, or
        when the file is there but cannot be read (not a regular file, over 4 MiB, no permission):
        writing would lose the verdicts it may hold (said once on standard error). */
    bool save();

    /** Every name with an entry and its verdict, in name order; a cleared name keeps its entry (none). */
    const std::map<juce::String, Verdict>& verdicts() const noexcept { return byName; }

private:
    std::map<juce::String, Verdict> byName;
    std::set<juce::String> unsaved; // names set here whose verdict the file may not hold yet
    // Device, inode, size and modification time (ns) of the file as this store last read or wrote
    // it, when byName held all of it; every write replaces the file by a new inode.
    std::array<juce::int64, 4> known{};
    bool hasToldFileLeftAlone = false;
};

/** The store of the application's preset library (presetLibrary()), loaded on first use. */
Ratings& ratings();
} // namespace vltn
