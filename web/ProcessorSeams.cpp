/*
 * Holds the replaceable functions through which the editor reaches the processor and presets, and
 * checks preset names. One shared set starts from the defaults on first use; it is returned by
 * reference, so a replaced entry affects later callers too.
 */
#include "web/ProcessorSeams.h"

namespace vltn::web
{
ProcessorSeams defaultProcessorSeams()
{
    // Each entry gets a function, because calling an empty std::function throws.
    ProcessorSeams seams;
    seams.uiMidi = [] (TarnwickProcessor&, int, int, int) {};
    seams.releaseUiNotes = [] (TarnwickProcessor&) {};
    seams.isKeyHeld = [] (TarnwickProcessor&, int) { return false; };
    seams.lastBend = [] (TarnwickProcessor&) { return 8192; };
    seams.lastMod = [] (TarnwickProcessor&) { return 0; };
    seams.presetName = [] (TarnwickProcessor&) { return juce::String ("INIT"); };
    seams.currentValues = [] (TarnwickProcessor&) { return std::vector<float>(); };
    seams.programs = [] { return std::vector<ProgramEntry>(); };
    seams.rating = [] (const juce::String&) { return 0; };
    seams.setRating = [] (const juce::String&, int) {};
    seams.saveUserPreset = [] (const juce::String&, const std::vector<float>&) { return false; };
    return seams;
}

ProcessorSeams& processorSeams()
{
    static ProcessorSeams seams = defaultProcessorSeams();
    return seams;
}

bool isSafePresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    for (auto p = trimmed.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return juce::File::createLegalFileName (trimmed).trim().isNotEmpty();
}
} // namespace vltn::web
