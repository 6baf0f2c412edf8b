#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vltn
{
/** A toggle plate bound to one bool parameter; the look and feel draws it, lit in accent's style. */
class Switch : public juce::ToggleButton
{
public:
    /** A switch on the parameter id (none bound when the id names no parameter), captioned caption. */
    Switch (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption, juce::Colour accent);
    ~Switch() override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Switch)
};
} // namespace vltn
