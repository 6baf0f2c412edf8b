#include "presets/UserPresets.h"

#include "presets/LibraryFolder.h"
#include "presets/SafeFile.h"

#include <algorithm>
#include <cmath>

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

bool isControl (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String clean;
    clean.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isControl (c))
            clean += juce::String::charToString (c);
    }
    return clean;
}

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

/** The name a preset is stored under: trimmed, without control characters. */
juce::String presetName (const juce::String& name) { return withoutControlCharacters (name).trim(); }

// The base of the preset's file name. Beyond the legal-file-name rule it drops what could make
// the file hidden, a home-folder path ("~user") or a name too long for the file system.
juce::String toFileName (const juce::String& name)
{
    auto legal = juce::File::createLegalFileName (presetName (name));
    while (legal.isNotEmpty() && (legal[0] == '.' || legal[0] == '~' || juce::CharacterFunctions::isWhitespace (legal[0])))
        legal = legal.substring (1);
    return cappedToUtf8Bytes (legal.substring (0, maxNameCharacters), maxFileNameBytes);
}

/** The file for name inside folder, or a null File when none would lie directly inside it. */
juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    const auto base = toFileName (name);
    if (base.isEmpty())
        return {};
    const auto file = folder.getChildFile (base + extension);
    return file.getParentDirectory() == folder && file.getFileName() == base + extension ? file : juce::File();
}

// A plain decimal number as the writer produces it: sign, digits, point, exponent. Anything else
// ("", "abc", "1x", "nan", "inf") is no value.
bool parseNumber (const juce::String& text, float& value)
{
    const auto s = text.trim();
    auto p = s.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!juce::CharacterFunctions::isDigit (*p))
            return false;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }
    if (!p.isEmpty())
        return false;

    const auto parsed = (float) s.getDoubleValue();
    if (!std::isfinite (parsed))
        return false;
    value = parsed;
    return true;
}

bool readPreset (const juce::File& file, Preset& preset)
{
    if (!isRegularFileNoLargerThan (file, maxPresetFileBytes))
        return false;

    juce::MemoryBlock bytes;
    juce::FileInputStream in (file);
    if (!in.openedOk() || in.readIntoMemoryBlock (bytes, (ssize_t) maxPresetFileBytes + 1) > (size_t) maxPresetFileBytes)
        return false;

    const auto xml = juce::parseXML (bytes.toString());
    if (xml == nullptr || !xml->hasTagName ("veltane"))
        return false;

    preset.name = xml->hasAttribute ("name") ? xml->getStringAttribute ("name") : file.getFileNameWithoutExtension();
    preset.category = "User";
    preset.values = getFactoryPresets()[0].values;

    const auto& ids = getPresetParamIds();
    for (auto* p : xml->getChildWithTagNameIterator ("p"))
    {
        const auto found = std::find (ids.begin(), ids.end(), p->getStringAttribute ("id"));
        float value = 0.0f;
        if (found != ids.end() && p->hasAttribute ("v") && parseNumber (p->getStringAttribute ("v"), value))
            preset.values[(size_t) std::distance (ids.begin(), found)] = value;
    }
    return true;
}

struct Scanned
{
    Preset preset;
    juce::String fileName;
};
} // namespace

UserBank::UserBank() { refresh(); }

juce::File UserBank::folder() const { return libraryFolder().getChildFile ("User"); }

void UserBank::refresh()
{
    ++revision;
    presets.clear();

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

    // Names equal ignoring case come by exact name, and equal names by file name, so the program
    // numbers never depend on the order in which the folder lists its files.
    std::sort (scanned.begin(), scanned.end(),
               [] (const Scanned& a, const Scanned& b)
               {
                   if (const auto c = a.preset.name.compareIgnoreCase (b.preset.name); c != 0)
                       return c < 0;
                   if (const auto c = a.preset.name.compare (b.preset.name); c != 0)
                       return c < 0;
                   return a.fileName.compare (b.fileName) < 0;
               });

    presets.reserve (scanned.size());
    for (auto& entry : scanned)
        presets.push_back (std::move (entry.preset));
}

bool UserBank::save (const juce::String& name, const std::vector<float>& values)
{
    const auto n = presetName (name);
    const auto dir = folder();
    if (n.isEmpty() || toFileName (n).isEmpty())
        return false;
    if (!dir.isDirectory() && !dir.createDirectory().wasOk())
        return false;

    const auto file = presetFile (dir, n);
    if (file == juce::File())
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
    if (!replaceFileAtomically (file, text.getData(), text.getDataSize()))
        return false;

    refresh();
    return true;
}

bool UserBank::remove (const juce::String& name)
{
    const auto file = presetFile (folder(), name);
    if (file == juce::File() || !file.existsAsFile() || !file.deleteFile())
        return false;

    refresh();
    return true;
}

bool UserBank::contains (const juce::String& name) const
{
    const auto n = name.trim();
    return std::any_of (presets.begin(), presets.end(), [&n] (const Preset& p) { return p.name.equalsIgnoreCase (n); });
}

UserBank& userBank()
{
    static UserBank bank;
    return bank;
}
} // namespace vltn
