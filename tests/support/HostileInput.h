#pragma once

// Texts that broke the framework's XML reader, shared by the tests that feed them in.
#include <juce_core/juce_core.h>

#include <string>

namespace vltn::test
{
/** open, then depth elements nested one in the next, then close. */
inline std::string nestedXml (const std::string& open, int depth, const std::string& close)
{
    std::string text = open;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + close;
}

/** text as it stands in the framework's binary state wrapper (magic, length, text, zero), never
    through an XML writer. */
inline juce::MemoryBlock wrappedState (const std::string& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return blob;
}
} // namespace vltn::test
