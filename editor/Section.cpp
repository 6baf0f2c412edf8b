/*
 * Paints the card first, then the brackets if the modified flag is set, then the titled box; the
 * flag is handed in through setModified() and not worked out here.
 */
#include "editor/Section.h"

#include "editor/LookAndFeel.h"

namespace vltn
{
Section::Section (const juce::String& sectionTitle, juce::Colour sectionAccent) : title (sectionTitle), accent (sectionAccent) {}

Section::~Section() = default;

void Section::setModified (bool isNowModified)
{
    if (modified == isNowModified)
        return;
    modified = isNowModified;
    repaint();
}

void Section::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> card (bounds.getX() + 1.0f, bounds.getY(), std::max (0.0f, bounds.getWidth() - 2.0f),
                                       bounds.getHeight());
    paintCard (g, card);
    // The 3 pixel inset is capped at half the card's size, so a tiny card shrinks to nothing and
    // not to a negative size.
    if (modified)
        paintBrackets (g, card.reduced (std::min (3.0f, card.getWidth() / 2.0f), std::min (3.0f, card.getHeight() / 2.0f)),
                       colour::mod, 13.0f);
    paintSectionBox (g,
                     {card.getX() + 12.0f, card.getY() + 8.0f, std::max (0.0f, card.getWidth() - 24.0f),
                      std::max (0.0f, card.getHeight() - 16.0f)},
                     title, accent);
}
} // namespace vltn
