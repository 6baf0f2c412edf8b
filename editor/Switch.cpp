/*
 * Stores the accent as the button's on colour and leaves keeping the toggle and the parameter in
 * step to the attachment.
 */
#include "editor/Switch.h"

namespace vltn
{
Switch::Switch (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption,
                juce::Colour accent) :
    juce::ToggleButton (caption)
{
    setColour (juce::TextButton::buttonOnColourId, accent);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *this);
}

Switch::~Switch() = default;
} // namespace vltn
