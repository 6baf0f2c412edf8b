#include "presets/Ratings.h"

#include "base/SafeFile.h"
#include "base/SafeText.h"
#include "presets/LibraryFolder.h"
#include "presets/PresetRenames.h"
#include "presets/Presets.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vltn
{
namespace
{
// Far more than any number of ratings; a larger file is not ours and is left unread.
constexpr juce::int64 maxRatingsFileBytes = 4 * 1024 * 1024;

bool isStorable (const juce::String& name)
{
    for (auto p = name.getCharPointer(); !p.isEmpty();)
        if (!isNameCharacter (p.getAndAdvance()))
            return false;
    return true;
}

// A name that a factory preset carries today means that preset, even where an older version
// used the same name for another one; moving it would shift the verdict again at every start.
bool isCurrentPresetName (const juce::String& name)
{
    static const auto names = []
    {
        std::set<juce::String> all;
        for (const auto& p : getFactoryPresets())
            all.insert (p.name);
        return all;
    }();
    return names.count (name) > 0;
}

enum class Source
{
    missing,
    read,
    unreadable
};

// Reads the whole file into bytes. Only a regular file is opened: a pipe or device under this
// name would block the UI forever.
Source readRatingsFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT && !file.isSymbolicLink() ? Source::missing : Source::unreadable;
    return readRegularFileNoLargerThan (file, maxRatingsFileBytes, bytes) ? Source::read : Source::unreadable;
}

// The verdicts that bytes hold, under current preset names; moved tells whether a name moved.
std::map<juce::String, Ratings::Verdict> readVerdicts (const juce::MemoryBlock& bytes, bool& moved)
{
    // Bytes that are not UTF-8 become U+FFFD, so no name holds a malformed sequence.
    const auto text = withValidUtf8 (static_cast<const char*> (bytes.getData()), bytes.getSize());
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (text.data(), (int) text.size()));

    std::map<juce::String, Ratings::Verdict> read;
    for (const auto& line : lines)
    {
        const auto tab = line.indexOfChar ('\t');
        if (tab < 1)
            continue;

        const auto name = line.substring (0, tab);
        if (!isStorable (name))
            continue;

        const auto key = isCurrentPresetName (name) ? name : migratedPresetName (name);
        moved = moved || key != name;

        const auto value = line.substring (tab + 1).trim();
        if (value == "+1")
            read[key] = Ratings::up;
        else if (value == "-1")
            read[key] = Ratings::down;
    }
    return read;
}

// What tells one version of the file from another; all 0 when it is not there.
std::array<juce::int64, 4> identityOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return {(juce::int64) info.st_dev, (juce::int64) info.st_ino, (juce::int64) info.st_size,
            (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
}

// An exclusive advisory lock on a file beside the ratings, held across one read and write, so two
// instances saving at once never both merge into the same old content and one of them erase what
// the other wrote. The open never blocks and takes no link or special file; where no lock can be
// had at all (the lock file cannot be made, a file system without locks) the save goes ahead
// unlocked.
class SaveLock
{
public:
    explicit SaveLock (const juce::File& lockFile)
    {
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     0644);
        struct stat info
        {
        };
        if (fd < 0 || ::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
            return;

        // Another instance holds it for a few milliseconds; a holder that never lets go must not
        // hold the message thread for longer than this.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= until)
            {
                hasTimedOut = true;
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    ~SaveLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    SaveLock (const SaveLock&) = delete;
    SaveLock& operator= (const SaveLock&) = delete;

    /** True when another instance held the lock all the time allowed. */
    bool isContended() const { return hasTimedOut; }

private:
    int fd = -1;
    bool hasTimedOut = false;
};
} // namespace

Ratings::Ratings()
{
    // What a save cut short by a crash or a kill left behind; a younger file may belong to a save
    // in progress in another instance.
    removeStaleTemporaryFiles (libraryFolder());
    load();
}

Ratings::Verdict Ratings::get (const juce::String& name) const
{
    const auto found = byName.find (name);
    return found != byName.end() ? found->second : none;
}

void Ratings::set (const juce::String& name, Verdict verdict)
{
    if (!isStorable (name) || (verdict != none && verdict != up && verdict != down))
        return;

    // The toggle follows what this instance shows, which is what the user acted on.
    const auto before = get (name);
    const auto after = before == verdict ? none : verdict;
    byName[name] = after;
    if (after != before)
    {
        unsaved.insert (name);
        save();
    }
}

int Ratings::count (Verdict verdict) const
{
    int n = 0;
    for (const auto& entry : byName)
        n += entry.second == verdict ? 1 : 0;
    return n;
}

juce::File Ratings::file() const { return libraryFolder().getChildFile ("ratings.tsv"); }

void Ratings::load()
{
    const auto before = identityOf (file());
    juce::MemoryBlock bytes;
    if (readRatingsFile (file(), bytes) != Source::read)
        return;

    bool moved = false;
    for (const auto& [name, verdict] : readVerdicts (bytes, moved))
        byName[name] = verdict;
    // The same file before and after the read is the one read.
    if (identityOf (file()) == before)
        known = before;
    if (moved)
        save();
}

bool Ratings::save()
{
    const auto target = file();
    target.getParentDirectory().createDirectory();

    // The file is read again under the lock: another instance may have rated since this one last
    // read it. Its verdicts stand, except for the names set here since the last save, whose
    // verdicts were given now and so are the newest.
    const SaveLock lock (target.getSiblingFile (".ratings.lock"));
    if (lock.isContended())
        return false;

    // Unchanged since this store last read or wrote it, the file holds nothing that byName lacks,
    // and reading it again would cost a parse of every name at every rating.
    const auto isAsKnown = known[1] != 0 && identityOf (target) == known;
    juce::MemoryBlock bytes;
    const auto source = isAsKnown ? Source::missing : readRatingsFile (target, bytes);

    // A file that is there but cannot be read may hold verdicts of its own: writing would lose
    // them, so this session's verdicts stay in memory.
    if (source == Source::unreadable)
    {
        if (!hasToldFileLeftAlone)
            std::fprintf (stderr,
                          "Trell: the ratings file \"%s\" could not be read; it is left as it is, and ratings made "
                          "now last until the application quits.\n",
                          target.getFullPathName().toRawUTF8());
        hasToldFileLeftAlone = true;
        return false;
    }

    bool moved = false;
    auto merged = isAsKnown ? byName : source == Source::read ? readVerdicts (bytes, moved) : std::map<juce::String, Verdict>();
    for (const auto& name : unsaved)
        merged[name] = get (name);

    // One buffer that grows by doubling: appending line by line to a string that grows by each
    // line's length made a rating cost time quadratic in the number stored.
    std::string text;
    for (const auto& [name, verdict] : merged)
        if (verdict != none)
            text.append (name.toRawUTF8(), name.getNumBytesAsUTF8()).append (verdict == up ? "\t+1\r\n" : "\t-1\r\n");
    if (text.empty())
        text = "\r\n";

    if (!replaceFileAtomically (target, text.data(), text.size()))
        return false;
    known = identityOf (target); // still under the lock, so it is this store's file

    // A name that another instance cleared keeps its entry here, as a cleared name does.
    for (const auto& entry : byName)
        merged.emplace (entry.first, none);
    byName = std::move (merged);
    unsaved.clear();
    return true;
}
} // namespace vltn
