#include "presets/UserPresets.h"

#include "base/SafeFile.h"
#include "base/SafeNumber.h"
#include "base/SafeText.h"
#include "base/SafeXml.h"
#include "presets/LibraryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace vltn
{
namespace
{
constexpr const char* extension = ".veltane";
constexpr int maxNameCharacters = 96;
// File names are limited to 255 bytes on the file systems we meet; the name is cut on a character
// boundary so that the extension always fits.
constexpr int maxFileNameBytes = 255 - 8;
// A preset file is about 5 KB; anything far larger is not one, and reading it would stall the UI.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;
// Far beyond what either editor lets a user type (64), and a name is sent to the page with every
// preset list; a longer one is no preset of ours.
constexpr int maxPresetNameCharacters = 1024;
// A preset holds no text at all, only the line breaks and indents between its elements.
constexpr size_t maxPresetTextBytes = 4096;

juce::String cappedToUtf8Bytes (const juce::String& text, int maxBytes)
{
    juce::String capped;
    int bytes = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        capped += juce::String::charToString (c);
    }
    return capped;
}

/** The name a preset is stored under: trimmed, without control characters, every code point a
    character (a lone surrogate from the page would make a file name that is not UTF-8). */
juce::String presetName (const juce::String& name) { return cleanName (name).trim(); }

// The base of the preset's file name. Beyond the legal-file-name rule it drops what could make
// the file hidden, a home-folder path ("~user") or a name too long for the file system.
juce::String toFileName (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (presetName (name));
    auto start = legal.getCharPointer();
    while (*start == '.' || *start == '~' || start.isWhitespace())
        ++start;
    return juce::String (start).substring (0, maxNameCharacters);
}

// Names that differ only in what the file name drops share a base; the second of them gets the
// next free numbered file ("Lead 1 (2).veltane") instead of replacing the first one's file.
juce::String numberedFileName (const juce::String& base, int number)
{
    const auto suffix = number > 1 ? " (" + juce::String (number) + ")" : juce::String();
    return cappedToUtf8Bytes (base, maxFileNameBytes - (int) suffix.getNumBytesAsUTF8()) + suffix + extension;
}

/** The number of fileName in base's sequence of numbered file names, or 0 when it is not one of them. */
int numberInSequence (const juce::String& base, const juce::String& fileName)
{
    if (fileName == numberedFileName (base, 1))
        return 1;
    const auto number = fileName.fromLastOccurrenceOf (" (", false, false).upToFirstOccurrenceOf (")", false, false);
    const auto n = number.containsOnly ("0123456789") && number.length() < 9 ? number.getIntValue() : 0;
    return n > 1 && fileName == numberedFileName (base, n) ? n : 0;
}

/** The file called fileName inside folder, or a null File when it would not lie directly inside it. */
juce::File childFile (const juce::File& folder, const juce::String& fileName)
{
    const auto file = folder.getChildFile (fileName);
    return file.getParentDirectory() == folder && file.getFileName() == fileName ? file : juce::File();
}

bool isTaken (const juce::File& file) { return file.exists() || file.isSymbolicLink(); }

// A plain decimal number as the writer produces it: sign, digits, point, exponent. Anything else
// ("", "abc", "1x", "nan", "inf") is no value, and so is one beyond a float's range.
bool parseNumber (const juce::String& text, float& value)
{
    double read = 0.0;
    if (!readNumber (text, read) || !std::isfinite ((float) read))
        return false;
    value = (float) read;
    return true;
}

struct StringHash
{
    size_t operator() (const juce::String& s) const { return (size_t) s.hash(); }
};

// Each preset id with its place in the value list (the first, should one stand twice): a file may
// hold a hundred thousand elements, each looked up.
const std::unordered_map<juce::String, size_t, StringHash>& idPlaces()
{
    static const auto places = []
    {
        std::unordered_map<juce::String, size_t, StringHash> map;
        const auto& ids = getPresetParamIds();
        for (size_t i = 0; i < ids.size(); ++i)
            map.emplace (ids[i], i);
        return map;
    }();
    return places;
}

void reportRefused (const juce::File& file, const juce::String& why)
{
    std::fprintf (stderr, "Trell: the preset file \"%s\" is not read: %s.\n", file.getFullPathName().toRawUTF8(),
                  why.toRawUTF8());
}

bool readPreset (const juce::File& file, Preset& preset)
{
    juce::MemoryBlock bytes;
    if (!readRegularFileNoLargerThan (file, maxPresetFileBytes, bytes))
        return false;

    XmlLimits limits;
    limits.maxTextBytes = maxPresetTextBytes;
    juce::String why;
    const auto xml = parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits, &why);
    if (xml == nullptr)
    {
        if (why.isNotEmpty())
            reportRefused (file, why);
        return false;
    }
    if (!xml->hasTagName ("veltane"))
        return false;

    preset.name = cleanName (xml->hasAttribute ("name") ? xml->getStringAttribute ("name") : file.getFileNameWithoutExtension());
    if (preset.name.length() > maxPresetNameCharacters)
    {
        reportRefused (file, "its name is longer than " + juce::String (maxPresetNameCharacters) + " characters");
        return false;
    }
    preset.category = "User";
    preset.values = getFactoryPresets()[0].values;

    const auto& places = idPlaces();
    for (auto* p : xml->getChildWithTagNameIterator ("p"))
    {
        const auto found = places.find (p->getStringAttribute ("id"));
        float value = 0.0f;
        if (found != places.end() && p->hasAttribute ("v") && parseNumber (p->getStringAttribute ("v"), value))
            preset.values[found->second] = value;
    }
    return true;
}

bool holdsPresetNamed (const juce::File& file, const juce::String& name)
{
    Preset preset;
    return readPreset (file, preset) && preset.name == name;
}

// Names equal ignoring case come by exact name, and equal names by file name, so the program
// numbers never depend on the order in which the folder lists its files.
bool sortsBefore (const Preset& a, const juce::String& aFile, const Preset& b, const juce::String& bFile)
{
    if (const auto c = a.name.compareIgnoreCase (b.name); c != 0)
        return c < 0;
    if (const auto c = a.name.compare (b.name); c != 0)
        return c < 0;
    return aFile.compare (bFile) < 0;
}

struct Scanned
{
    Preset preset;
    juce::String fileName;
};
} // namespace

UserBank::UserBank()
{
    // What a save cut short by a crash or a kill left behind; a younger file may belong to a save
    // in progress in another instance.
    removeStaleTemporaryFiles (folder());
    refresh();
}

juce::File UserBank::folder() const { return libraryFolder().getChildFile ("User"); }

void UserBank::refresh()
{
    ++numChanges;
    entries.clear();
    fileNames.clear();

    const auto dir = folder();
    if (!dir.isDirectory())
        return;

    std::vector<Scanned> scanned;
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension))
    {
        Scanned entry;
        if (!isTemporaryFileName (file.getFileName()) && readPreset (file, entry.preset))
        {
            entry.fileName = file.getFileName();
            scanned.push_back (std::move (entry));
        }
    }

    std::sort (scanned.begin(), scanned.end(),
               [] (const Scanned& a, const Scanned& b) { return sortsBefore (a.preset, a.fileName, b.preset, b.fileName); });

    entries.reserve (scanned.size());
    fileNames.reserve (scanned.size());
    for (auto& entry : scanned)
    {
        entries.push_back (std::move (entry.preset));
        fileNames.push_back (entry.fileName);
    }
}

int UserBank::indexOfSaved (const juce::String& n) const
{
    const auto base = toFileName (n);
    const auto dir = folder();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == n && numberInSequence (base, fileNames[i]) > 0 &&
            holdsPresetNamed (dir.getChildFile (fileNames[i]), n))
            return (int) i;
    return -1;
}

juce::File UserBank::writeFile (const juce::String& n, const juce::MemoryOutputStream& text) const
{
    const auto dir = folder();
    if (const auto index = indexOfSaved (n); index >= 0)
    {
        const auto file = childFile (dir, fileNames[(size_t) index]);
        return file != juce::File() && replaceFileAtomically (file, text.getData(), text.getDataSize()) ? file : juce::File();
    }

    // A free name is taken only if it is still free when the file appears under it: another
    // instance may save a name with the same base at the same moment ("Race: i" and "Race i"), and
    // the one that comes second goes on to the next number instead of replacing the first.
    // Bounded, so that a folder full of numbered files, or names that keep appearing under this
    // save, cannot keep it searching for long.
    const auto base = toFileName (n);
    for (int number = 1, numTakenMeanwhile = 0; number <= 100000 && numTakenMeanwhile <= 100;)
    {
        const auto file = childFile (dir, numberedFileName (base, number));
        if (file == juce::File())
            return {};
        if (isTaken (file))
        {
            if (holdsPresetNamed (file, n))
                return replaceFileAtomically (file, text.getData(), text.getDataSize()) ? file : juce::File();
            ++number;
            continue;
        }
        // A name taken meanwhile is looked at again: it may hold a preset of this very name.
        const auto created = createFileAtomically (file, text.getData(), text.getDataSize());
        if (created == Created::yes)
            return file;
        if (created == Created::failed)
            return {};
        ++numTakenMeanwhile;
    }
    return {};
}

bool UserBank::save (const juce::String& name, const std::vector<float>& values)
{
    const auto n = presetName (name);
    const auto dir = folder();
    if (n.isEmpty() || n.length() > maxPresetNameCharacters || toFileName (n).isEmpty())
        return false;
    if (!dir.isDirectory() && !dir.createDirectory().wasOk())
        return false;

    juce::XmlElement root ("veltane");
    root.setAttribute ("name", n);
    root.setAttribute ("version", 1);
    const auto& ids = getPresetParamIds();
    for (size_t i = 0; i < ids.size() && i < values.size(); ++i)
    {
        auto* p = root.createNewChildElement ("p");
        p->setAttribute ("id", ids[i]);
        p->setAttribute ("v", (double) values[i]);
    }

    juce::MemoryOutputStream text;
    root.writeTo (text, juce::XmlElement::TextFormat());
    const auto file = writeFile (n, text);
    if (file == juce::File())
        return false;

    // The bank takes the one preset written instead of reading the whole folder again.
    ++numChanges;
    Preset preset;
    preset.name = n;
    preset.category = "User";
    preset.values = getFactoryPresets()[0].values;
    std::copy_n (values.begin(), std::min (values.size(), preset.values.size()), preset.values.begin());

    const auto fileName = file.getFileName();
    const auto same = std::find (fileNames.begin(), fileNames.end(), fileName);
    if (same != fileNames.end())
    {
        const auto index = std::distance (fileNames.begin(), same);
        entries.erase (entries.begin() + index);
        fileNames.erase (same);
    }
    size_t at = 0;
    while (at < entries.size() && sortsBefore (entries[at], fileNames[at], preset, fileName))
        ++at;
    entries.insert (entries.begin() + (std::ptrdiff_t) at, std::move (preset));
    fileNames.insert (fileNames.begin() + (std::ptrdiff_t) at, fileName);
    return true;
}

bool UserBank::remove (const juce::String& name)
{
    const auto index = indexOfSaved (presetName (name));
    if (index < 0)
        return false;
    const auto file = childFile (folder(), fileNames[(size_t) index]);
    if (file == juce::File() || !file.existsAsFile() || !file.deleteFile())
        return false;

    ++numChanges;
    entries.erase (entries.begin() + index);
    fileNames.erase (fileNames.begin() + index);
    return true;
}

bool UserBank::contains (const juce::String& name) const
{
    const auto n = name.trim();
    return std::any_of (entries.begin(), entries.end(), [&n] (const Preset& p) { return p.name.equalsIgnoreCase (n); });
}

juce::File UserBank::fileOf (size_t index) const
{
    return index < fileNames.size() ? childFile (folder(), fileNames[index]) : juce::File();
}
} // namespace vltn
