/*
 * Draws an ADSR curve from four parameters and keeps it current by polling. The constructor looks
 * up the raw value pointers once, so the parameter state must outlive the display. The timer
 * compares fresh readings with those of the last repaint request and asks for a new one only on a
 * change. Painting reads the values again and turns them into stage times with the engine's own
 * laws.
 */
#include "editor/EnvelopeDisplay.h"

#include "editor/LookAndFeel.h"
#include "engine/Envelope.h"

namespace vltn
{
namespace
{
constexpr float maxStageSeconds = 12.0f;
constexpr float sustainWidth = 0.591608f; // the square root of 0.35 s
} // namespace

EnvelopeDisplay::EnvelopeDisplay (juce::AudioProcessorValueTreeState& apvts, const juce::String& attackId,
                                  const juce::String& decayId, const juce::String& sustainId, const juce::String& releaseId) :
    values{apvts.getRawParameterValue (attackId), apvts.getRawParameterValue (decayId), apvts.getRawParameterValue (sustainId),
           apvts.getRawParameterValue (releaseId)}
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (20);
}

EnvelopeDisplay::~EnvelopeDisplay() = default;

std::array<float, 4> EnvelopeDisplay::currentValues() const
{
    std::array<float, 4> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = values[i] != nullptr ? values[i]->load() : 0.0f;
    return v;
}

void EnvelopeDisplay::timerCallback()
{
    const auto v = currentValues();
    for (size_t i = 0; i < v.size(); ++i)
    {
        // The comparison is with the last repaint, not the last tick, so slow changes add up until
        // they show. The starting values of -1 make the first tick repaint for any knob in 0..10.
        if (std::abs (v[i] - lastValues[i]) > 0.0001f)
        {
            lastValues = v;
            repaint();
            return;
        }
    }
}

void EnvelopeDisplay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (colour::line.withAlpha (0.12f));
    g.fillRect (x, y + h - 1.0f, w, 1.0f);

    // Knobs run 0..10; the release stage is drawn with the decay law, like the decay stage.
    const auto v = currentValues();
    const auto ta = attackSeconds (0.1f * v[0]);
    const auto td = decaySeconds (0.1f * v[1]);
    const auto sl = 0.1f * v[2];
    const auto tr = decaySeconds (0.1f * v[3]);

    // The square root keeps short stages visible: 4 s is drawn only twice as wide as 1 s.
    const auto wa = std::sqrt (std::min (ta, maxStageSeconds));
    const auto wd = std::sqrt (std::min (td, maxStageSeconds));
    const auto wr = std::sqrt (std::min (tr, maxStageSeconds));
    const auto total = wa + wd + sustainWidth + wr;
    // Written as a negation so that a NaN total also returns here.
    if (!(total > 0.0f))
        return;

    const auto L = x + 2.0f, T = y + 5.0f;
    const auto B = T + std::max (h - 10.0f, 0.0f);
    const auto Hh = B - T;
    const auto U = std::max (w - 4.0f, 0.0f);
    // Scales the four widths to fill U exactly, which is why the release can end at L + U.
    const auto k = U / total;

    juce::Path path;
    path.startNewSubPath (L, B);
    const auto xA = L + wa * k;
    path.quadraticTo (L + 0.55f * (xA - L), B - 0.88f * Hh, xA, T);
    const auto xD = xA + wd * k;
    const auto Ys = B - sl * Hh;
    // The control point lies below the middle of the drop, so the curve falls fast and then
    // flattens: a sustain of 0.5 puts it at 0.71 of the height, not 0.75.
    path.quadraticTo (xA + 0.3f * (xD - xA), B - (sl + 0.42f * (1.0f - sl)) * Hh, xD, Ys);
    const auto xS = xD + sustainWidth * k;
    path.lineTo (xS, Ys);
    path.quadraticTo (xS + 0.28f * (L + U - xS), B - 0.4f * sl * Hh, L + U, B);

    g.setColour (colour::line.withAlpha (0.72f));
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const float dashes[] = {2.0f, 3.0f};
    g.setColour (colour::line.withAlpha (0.22f));
    g.drawDashedLine ({xD, Ys, xS, Ys}, dashes, 2, 0.8f);
}
} // namespace vltn
