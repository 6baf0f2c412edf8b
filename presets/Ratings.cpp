#include "presets/Ratings.h"

#include "presets/LibraryFolder.h"
#include "presets/PresetRenames.h"
#include "presets/Presets.h"
#include "presets/SafeFile.h"
#include "presets/SafeText.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>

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
    const auto found = verdicts.find (name);
    return found != verdicts.end() ? found->second : none;
}

void Ratings::set (const juce::String& name, Verdict verdict)
{
    if (!isStorable (name) || (verdict != none && verdict != up && verdict != down))
        return;

    const auto before = get (name);
    const auto after = before == verdict ? none : verdict;
    verdicts[name] = after;
    if (after != before)
        save();
}

int Ratings::count (Verdict verdict) const
{
    int n = 0;
    for (const auto& entry : verdicts)
        n += entry.second == verdict ? 1 : 0;
    return n;
}

juce::File Ratings::file() const { return libraryFolder().getChildFile ("ratings.tsv"); }

void Ratings::load()
{
    juce::MemoryBlock bytes;
    const auto source = readRatingsFile (file(), bytes);
    isFileLeftAlone = source == Source::unreadable;
    if (source != Source::read)
        return;

    // Bytes that are not UTF-8 become U+FFFD, so no name holds a malformed sequence.
    const auto text = withValidUtf8 (static_cast<const char*> (bytes.getData()), bytes.getSize());
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (text.data(), (int) text.size()));

    bool changed = false;
    for (const auto& line : lines)
    {
        const auto tab = line.indexOfChar ('\t');
        if (tab < 1)
            continue;

        const auto name = line.substring (0, tab);
        if (!isStorable (name))
            continue;

        const auto key = isCurrentPresetName (name) ? name : migratedPresetName (name);
        changed = changed || key != name;

        const auto value = line.substring (tab + 1).trim();
        if (value == "+1")
            verdicts[key] = up;
        else if (value == "-1")
            verdicts[key] = down;
    }

    if (changed)
        save();
}

bool Ratings::save() const
{
    // A file that is there but could not be read may hold verdicts of its own: writing would lose
    // them, so this session's verdicts stay in memory.
    if (isFileLeftAlone)
    {
        if (!hasToldFileLeftAlone)
            std::fprintf (stderr,
                          "Trell: the ratings file \"%s\" could not be read; it is left as it is, and ratings made "
                          "now last until the application quits.\n",
                          file().getFullPathName().toRawUTF8());
        hasToldFileLeftAlone = true;
        return false;
    }

    const auto target = file();
    target.getParentDirectory().createDirectory();

    // One buffer that grows by doubling: appending line by line to a string that grows by each
    // line's length made a rating cost time quadratic in the number stored.
    std::string text;
    for (const auto& [name, verdict] : verdicts)
        if (verdict != none)
            text.append (name.toRawUTF8(), name.getNumBytesAsUTF8()).append (verdict == up ? "\t+1\r\n" : "\t-1\r\n");
    if (text.empty())
        text = "\r\n";

    return replaceFileAtomically (target, text.data(), text.size());
}

Ratings& ratings()
{
    static Ratings store;
    return store;
}
} // namespace vltn
