/*
 * Binds a rotary dial to a parameter and swaps the caption under it for the live value while the
 * user points at the knob or drags the dial. The pointer, drag and timer callbacks meet in
 * setShowValue, which keeps the one flag that paint reads. Pointing at the knob again stops a
 * pending timer. resized and paint each work out the caption band and glyph strip from labelHeight
 * and glyphBand, so their arithmetic must change together.
 */
#include "editor/Knob.h"

namespace vltn
{
namespace
{
constexpr int glyphBand = 13;
constexpr int valueHoldMs = 700;
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption, juce::Colour accent,
            Glyph stageGlyph) :
    label (caption),
    glyph (stageGlyph)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setVelocityBasedMode (false);
    slider.addListener (this);
    // The dial covers most of the knob and takes the pointer's events itself: listen to them too,
    // or the value text would only appear over the caption band.
    slider.addMouseListener (this, false);
    addAndMakeVisible (slider);

    // The attachment is declared after slider, so it is destroyed first and does not outlive the
    // dial it drives.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, id, slider);
    param = apvts.getParameter (id);
}

Knob::~Knob()
{
    slider.removeMouseListener (this);
    slider.removeListener (this);
}

void Knob::setShowValue (bool show)
{
    if (showValue == show)
        return;
    showValue = show;
    repaint();
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    stopTimer();
    setShowValue (true);
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    // A drag keeps the value; after a drag released elsewhere the timer takes the value away.
    if (slider.isMouseButtonDown() || isTimerRunning())
        return;
    setShowValue (false);
}

void Knob::sliderDragStarted (juce::Slider*)
{
    stopTimer();
    setShowValue (true);
}

void Knob::sliderDragEnded (juce::Slider*)
{
    // With the pointer still over the knob or its dial, the value stays until mouseExit hides it.
    // Otherwise the timer holds it for 700 ms, and mouseExit leaves it alone while that timer
    // runs.
    if (!isMouseOver (true))
        startTimer (valueHoldMs);
}

void Knob::timerCallback()
{
    stopTimer();
    setShowValue (false);
}

void Knob::sliderValueChanged (juce::Slider*)
{
    if (showValue)
        repaint();
}

void Knob::setLabel (const juce::String& caption)
{
    if (label == caption)
        return;
    label = caption;
    repaint();
}

void Knob::setLabelHeight (int height)
{
    labelHeight = height;
    // The knob's own bounds have not changed, so the framework would not call resized by itself.
    resized();
    repaint();
}

void Knob::resized()
{
    // The caption takes its space first, then the glyph, then the dial: at 60 high with a 13-pixel
    // caption and a glyph, the dial gets y 13 and height 34.
    const auto band = std::min (getHeight(), labelHeight);
    const auto dialHeight = getHeight() - band;
    const auto g = glyph == Glyph::none ? 0 : std::min (dialHeight, glyphBand);
    slider.setBounds (0, g, getWidth(), dialHeight - g);
}

void Knob::paint (juce::Graphics& g)
{
    if (glyph != Glyph::none)
        paintGlyph (g, glyph,
                    {((float) getWidth() - 13.0f) / 2.0f, ((float) std::min (getHeight(), glyphBand) - 9.0f) / 2.0f, 13.0f, 9.0f},
                    colour::line.withAlpha (0.55f));

    const auto band = std::min (getHeight(), labelHeight);
    const juce::Rectangle<int> area (0, getHeight() - band, getWidth(), band);
    juce::String text;
    if (showValue && param != nullptr)
    {
        text = param->getCurrentValueAsText();
        if (text.isEmpty())
            text = juce::String (slider.getValue(), 2);
        g.setFont (Fonts::value (11.0f));
        g.setColour (colour::text);
    }
    else
    {
        text = label.toLowerCase();
        g.setFont (Fonts::value (11.5f));
        g.setColour (colour::dim);
    }
    g.drawFittedText (text, area, juce::Justification::centredTop, 1, 0.72f);
}
} // namespace vltn
