#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vltn
{
/** A captioned drop-down list bound to one choice parameter: item id i + 1 is always choice i,
    however few items a relabel leaves in the box. */
class Selector : public juce::Component
{
public:
    /** A selector on the parameter id, listing its choices (no items and no binding when the id
        names no parameter), captioned caption. */
    Selector (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption);
    ~Selector() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Replaces the caption (drawn in lower case) and repaints when it changed. */
    void setLabel (const juce::String& caption);
    const juce::String& getLabel() const noexcept { return label; }

    /** Installs items when they differ from the box's: the selected id stays when it still
        exists, else item 1 is shown; then the box shows the parameter's choice again. */
    void setChoices (const juce::StringArray& items);
    const juce::StringArray& getChoices() const noexcept { return choices; }

    juce::ComboBox& getBox() noexcept { return box; }

private:
    void showChoice (int index);

    juce::ComboBox box;
    juce::StringArray choices;
    // The framework's combo-box attachment maps the item position over the item count, which goes
    // wrong once a relabel leaves fewer items than the parameter has choices.
    std::unique_ptr<juce::ParameterAttachment> attachment;
    juce::String label;
    int labelHeight = 14;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selector)
};
} // namespace vltn
