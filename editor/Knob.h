#pragma once

#include "editor/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vltn
{
/** A rotary dial bound to one parameter, with a caption band that shows the parameter's value
    text while the pointer is over the knob (the dial included) or the dial is being dragged. */
class Knob : public juce::Component, private juce::Slider::Listener, private juce::Timer
{
public:
    /** A knob on the parameter id (none bound when the id names no parameter), captioned caption,
        its arc in accent, with an envelope stage mark above the dial unless glyph is Glyph::none. */
    Knob (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption, juce::Colour accent,
          Glyph glyph);
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Replaces the caption (drawn in lower case) and repaints when it changed. */
    void setLabel (const juce::String& caption);
    const juce::String& getLabel() const noexcept { return label; }

    /** Height in pixels of the caption band at the bottom; lays the knob out again. */
    void setLabelHeight (int height);

    /** True while the caption band shows the value text. */
    bool isShowingValue() const noexcept { return showValue; }

    juce::Slider& getSlider() noexcept { return slider; }

protected:
    void timerCallback() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void setShowValue (bool show);

    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* param = nullptr;
    juce::String label;
    Glyph glyph;
    int labelHeight = 13;
    bool showValue = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace vltn
