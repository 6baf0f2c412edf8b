#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vltn
{
/** A titled card of the face that draws corner brackets while any of its parameters is away from
    its default. Its accent colours the knobs and switches made in it. */
class Section : public juce::Component
{
public:
    Section (const juce::String& title, juce::Colour accent);
    ~Section() override;

    void paint (juce::Graphics&) override;

    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getAccent() const noexcept { return accent; }

    /** The parameters of the section's controls, added as the face builds them. */
    void addParam (juce::RangedAudioParameter* param) { params.push_back (param); }
    const std::vector<juce::RangedAudioParameter*>& getParams() const noexcept { return params; }

    bool isModified() const noexcept { return modified; }
    /** Shows or hides the brackets; repaints only when that changes. */
    void setModified (bool isNowModified);

private:
    juce::String title;
    juce::Colour accent;
    bool modified = false;
    std::vector<juce::RangedAudioParameter*> params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Section)
};
} // namespace vltn
