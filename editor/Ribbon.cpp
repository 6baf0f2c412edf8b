/*
 * Polls two words of note bits on a timer, turns them into one brightness per dot and paints the
 * dots over a line with octave marks. timerCallback() is the one writer of dots; paint() and
 * brightness() read them.
 */
#include "editor/Ribbon.h"

#include "editor/LookAndFeel.h"

namespace vltn
{
Ribbon::Ribbon (const std::atomic<std::uint64_t>& low, const std::atomic<std::uint64_t>& high) : notesLow (low), notesHigh (high)
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

Ribbon::~Ribbon() = default;

float Ribbon::brightness (int note) const noexcept
{
    const auto i = note - firstNote;
    return i >= 0 && i < numDots ? dots[i] : 0.0f;
}

void Ribbon::timerCallback()
{
    const auto low = notesLow.load(), high = notesHigh.load();
    auto changed = false;
    for (int i = 0; i < numDots; ++i)
    {
        const auto n = firstNote + i;
        // Note 60 is bit 60 of the low word, note 64 is bit 0 of the high word and note 95 its bit
        // 31.
        const auto word = n < 64 ? low : high;
        const auto lit = ((word >> (n % 64)) & 1u) != 0;
        // A held note jumps to full at once. A released one loses 7% per tick and reaches the 0.02
        // cut-off after 54 ticks, about 1.8 seconds at 30 Hz.
        auto v = lit ? 1.0f : dots[i] * 0.93f;
        if (v < 0.02f)
            v = 0.0f;
        // Below about 0.07 a fade step is too small to ask for a repaint, but the final drop to 0
        // is at least 0.02 and does, so no faint dot stays on screen.
        changed = changed || std::abs (v - dots[i]) > 0.005f;
        dots[i] = v;
    }
    if (changed)
        repaint();
}

void Ribbon::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto cy = bounds.getY() + 0.5f * bounds.getHeight();
    g.setColour (colour::line.withAlpha (0.16f));
    g.fillRect (bounds.getX(), cy - 0.5f, bounds.getWidth(), 1.0f);

    const auto ix = bounds.getX() + 6.0f, iw = bounds.getWidth() - 12.0f;
    const auto last = (float) (numDots - 1);
    g.setFont (Fonts::mono (8.0f));
    for (int k = 0; k <= 4; ++k)
    {
        // Marks use the same spacing as the dots: at a width of 602 the dots are 10 pixels apart
        // and the mark for note 48 is at 6 + 120 = 126.
        const auto tx = ix + (float) (12 * k) / last * iw;
        g.setColour (colour::line.withAlpha (0.22f));
        g.fillRect (tx - 0.5f, cy - 5.0f, 1.0f, 10.0f);
        g.setColour (colour::line.withAlpha (0.26f));
        g.drawText ("c" + juce::String (2 + k), juce::Rectangle<float> (tx + 3.0f, cy - 12.0f, 22.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }

    for (int i = 0; i < numDots; ++i)
    {
        const auto v = dots[i];
        if (v <= 0.02f)
            continue;
        const auto px = ix + (float) i / last * iw;
        // The radius grows from 3 to 4.4 with brightness, and the halo is 2.4 times as wide as the
        // dot.
        const auto rr = 3.0f + 1.4f * v;
        g.setColour (colour::line.withAlpha (0.11f * v));
        g.fillEllipse (px - 2.4f * rr, cy - 2.4f * rr, 4.8f * rr, 4.8f * rr);
        g.setColour (colour::line.withAlpha (0.92f * v));
        g.fillEllipse (px - rr, cy - rr, 2.0f * rr, 2.0f * rr);
    }
}
} // namespace vltn
