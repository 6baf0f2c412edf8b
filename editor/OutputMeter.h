#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace vltn
{
/** The output level as a bar with a dB readout over a scrolling history, and the number of
    sounding voices; ignores the mouse. */
class OutputMeter : public juce::Component, private juce::Timer
{
public:
    /** A meter of the processor's published peak level (1 = full scale) and active voice count;
        polls them at 24 Hz. */
    OutputMeter (const std::atomic<float>& level, const std::atomic<int>& voices);
    ~OutputMeter() override;

    void paint (juce::Graphics&) override;

    /** The level history of the last 128 ticks in area, oldest at the left. */
    void paintHistory (juce::Graphics&, juce::Rectangle<float> area);

    /** The readout's two texts: "N of 8" and "x.x db" (or "-inf"). */
    juce::String voicesText() const;
    juce::String levelText() const;

protected:
    void timerCallback() override;

private:
    const std::atomic<float>& level;
    const std::atomic<int>& voices;
    std::array<float, 128> history{};
    int writeIndex = 0; // the slot written next, which is also the oldest entry
    float smoothed = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
} // namespace vltn
