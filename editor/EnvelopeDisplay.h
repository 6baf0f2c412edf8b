#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vltn
{
/** The shape of one ADSR envelope drawn from its four knobs; ignores the mouse. */
class EnvelopeDisplay : public juce::Component, private juce::Timer
{
public:
    /** A display of the four envelope parameters (a missing one counts as 0); polls them at 20 Hz. */
    EnvelopeDisplay (juce::AudioProcessorValueTreeState& apvts, const juce::String& attackId, const juce::String& decayId,
                     const juce::String& sustainId, const juce::String& releaseId);
    ~EnvelopeDisplay() override;

    void paint (juce::Graphics&) override;

protected:
    void timerCallback() override;

private:
    std::array<float, 4> currentValues() const;

    // The parameter state's raw values of attack, decay, sustain and release (null when missing).
    std::array<const std::atomic<float>*, 4> values{};
    // The four values at the last repaint: a weighted sum of them can stay equal while two move.
    std::array<float, 4> lastValues{-1.0f, -1.0f, -1.0f, -1.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};
} // namespace vltn
