#include "presets/Ratings.h"

#include "presets/LibraryFolder.h"
#include "presets/PresetRenames.h"
#include "presets/Presets.h"
#include "presets/SafeFile.h"

#include <algorithm>

namespace vltn
{
namespace
{
// Far more than any number of ratings; a larger file is not ours and is left unread.
constexpr juce::int64 maxRatingsFileBytes = 4 * 1024 * 1024;

bool isStorable (const juce::String& name)
{
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return false;
    }
    return true;
}

// A name that a factory preset carries today means that preset, even where an older version
// used the same name for another one; moving it would shift the verdict again at every start.
bool isCurrentPresetName (const juce::String& name)
{
    const auto& table = getFactoryPresets();
    return std::any_of (table.begin(), table.end(), [&name] (const Preset& p) { return p.name == name; });
}
} // namespace

Ratings::Ratings() { load(); }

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
    // Only a regular file is read: a pipe or device under this name would block the UI forever.
    const auto source = file();
    if (!isRegularFileNoLargerThan (source, maxRatingsFileBytes))
        return;

    juce::StringArray lines;
    source.readLines (lines);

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
    const auto target = file();
    target.getParentDirectory().createDirectory();

    juce::String text;
    for (const auto& [name, verdict] : verdicts)
        if (verdict != none)
            text << name << "\t" << (verdict == up ? "+1" : "-1") << "\r\n";
    if (text.isEmpty())
        text = "\r\n";

    return replaceFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

Ratings& ratings()
{
    static Ratings store;
    return store;
}
} // namespace vltn
