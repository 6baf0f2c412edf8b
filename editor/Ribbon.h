#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace vltn
{
/** The sounding notes of five octaves (MIDI 36 to 95) as glowing dots that fade after release;
    ignores the mouse. */
class Ribbon : public juce::Component, private juce::Timer
{
public:
    static constexpr int firstNote = 36;
    static constexpr int numDots = 60;

    /** A ribbon of the processor's two sounding-note words (bit n of the low word is note n, of
        the high word note 64 + n); polls them at 30 Hz. */
    Ribbon (const std::atomic<std::uint64_t>& notesLow, const std::atomic<std::uint64_t>& notesHigh);
    ~Ribbon() override;

    void paint (juce::Graphics&) override;

    /** Brightness 0..1 of the dot of a MIDI note; 0 outside 36..95. */
    float brightness (int note) const noexcept;

protected:
    void timerCallback() override;

private:
    const std::atomic<std::uint64_t>& notesLow;
    const std::atomic<std::uint64_t>& notesHigh;
    float dots[numDots]{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ribbon)
};
} // namespace vltn
