// Writes a few valid state blobs (the current layout, the slot layout, the on-switch layout) into a
// folder, as the fuzzer's starting corpus.

#include "processor/TarnwickProcessor.h"

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;
    // Declared before the processor so that JUCE is still up when the processor is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    TarnwickProcessor processor;
    juce::MemoryBlock current;
    processor.getStateInformation (current);
    folder.getChildFile ("current.bin").replaceWithData (current.getData(), current.getSize());

    // Adjacent literals join, so the four strings' worth of text is two entries: the first two
    // lines form one document, written as old0.bin, and the last is old1.bin, whose cutoff is
    // deliberately not a number.
    const char* old[] = {
        R"(<VELTANE preset="3"><PARAM id="slot1Type" value="15"/><PARAM id="slot1Sel" value="2"/><PARAM id="slot1On" value="1"/>)"
        R"(<PARAM id="slot1Mix" value="7"/><PARAM id="slot2Type" value="5"/><PARAM id="slot2On" value="1"/></VELTANE>)",
        R"(<VELTANE><PARAM id="mVibeOn" value="0"/><PARAM id="mVibeMix" value="6"/><PARAM id="cutoff" value="nan"/></VELTANE>)",
    };
    int index = 0;
    for (const auto* text : old)
    {
        juce::MemoryBlock block;
        // Wraps the XML in JUCE's binary state header; text that fails to parse leaves the block
        // empty, and an empty file is written.
        if (auto xml = juce::parseXML (text))
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        folder.getChildFile ("old" + juce::String (index++) + ".bin").replaceWithData (block.getData(), block.getSize());
    }
    return 0;
}
