/*
 * Keeps a combo box and a parameter in step through an attachment that works in choice indices.
 * Parameter changes reach the box through showChoice(), which sends no notification, so showing a
 * value never writes it back; a user's pick goes the other way through onChange.
 */
#include "editor/Selector.h"

#include "editor/LookAndFeel.h"

namespace vltn
{
Selector::Selector (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& caption) :
    label (caption)
{
    auto* param = apvts.getParameter (id);
    // Ids start at 1 because a combo box uses 0 for nothing selected.
    if (param != nullptr)
        box.addItemList (param->getAllValueStrings(), 1);
    addAndMakeVisible (box);

    if (param == nullptr)
        return;
    attachment = std::make_unique<juce::ParameterAttachment> (
        *param, [this] (float choice) { showChoice (juce::roundToInt (choice)); }, apvts.undoManager);
    box.onChange = [this]
    {
        if (const auto selected = box.getSelectedId(); selected > 0)
            attachment->setValueAsCompleteGesture ((float) (selected - 1));
    };
    attachment->sendInitialUpdate();
}

Selector::~Selector() = default;

void Selector::showChoice (int index)
{
    const auto id = index + 1;
    // A choice with no item shows the first one and leaves the parameter alone: choice 5 in a box
    // of three looks for id 6 and shows id 1.
    if (box.indexOfItemId (id) >= 0)
        box.setSelectedId (id, juce::dontSendNotification);
    else if (box.getNumItems() > 0)
        box.setSelectedId (box.getItemId (0), juce::dontSendNotification);
}

void Selector::setChoices (const juce::StringArray& items)
{
    choices = items;
    juce::StringArray current;
    for (int i = 0; i < box.getNumItems(); ++i)
        current.add (box.getItemText (i));
    if (current == items)
        return;

    // Read before clear(), which drops the selection.
    const auto selected = box.getSelectedId();
    box.clear (juce::dontSendNotification);
    box.addItemList (items, 1);
    if (selected >= 1 && selected <= items.size())
        box.setSelectedId (selected, juce::dontSendNotification);
    else if (!items.isEmpty())
        box.setSelectedId (1, juce::dontSendNotification);

    // The parameter has the last word. With choice 4 set, a cut to three items shows the first,
    // and going back to six shows id 5 again.
    if (attachment != nullptr)
        attachment->sendInitialUpdate();
}

void Selector::setLabel (const juce::String& caption)
{
    if (label == caption)
        return;
    label = caption;
    repaint();
}

void Selector::resized()
{
    // The caption takes the top 14 pixels, or the whole height when there is less, which leaves
    // the box none.
    const auto band = std::min (getHeight(), labelHeight);
    box.setBounds (0, band, getWidth(), getHeight() - band);
}

void Selector::paint (juce::Graphics& g)
{
    if (label.isEmpty())
        return;
    g.setFont (Fonts::value (11.0f));
    g.setColour (colour::dim);
    g.drawText (label.toLowerCase(), 0, 0, getWidth(), std::min (getHeight(), labelHeight), juce::Justification::centredLeft,
                false);
}
} // namespace vltn
