/*
 * Polls two atomics on a timer, turns the peak into a smoothed level, and draws that level as a
 * bar, a text and a trace. The timer callback is the one place that changes the smoothed value and
 * the ring buffer; painting only reads them. Both run on the message thread, so just the two
 * source values need to be atomic, and they must outlive the meter, which keeps references to
 * them.
 */
#include "editor/OutputMeter.h"

#include "editor/LookAndFeel.h"

#include <cmath>

namespace vltn
{
namespace
{
// Must equal the size of the history array in the header, because it wraps every index into it.
constexpr int historyLength = 128;
constexpr int barHeight = 30;

// The inner floor keeps log10 away from zero: silence gives 20 * log10(0.00001) = -100 dB.
float levelDb (float level) { return std::max (20.0f * std::log10 (std::max (level, 0.00001f)), -100.0f); }

/** Where a level sits on the meter's scale, -54 dB to +6 dB, as 0..1. */
float scaleFraction (float level) { return juce::jlimit (0.0f, 1.0f, (levelDb (level) + 54.0f) / 60.0f); }
} // namespace

OutputMeter::OutputMeter (const std::atomic<float>& peakLevel, const std::atomic<int>& activeVoices) :
    level (peakLevel), voices (activeVoices)
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (24);
}

OutputMeter::~OutputMeter() = default;

void OutputMeter::timerCallback()
{
    const auto l = level.load();
    // Rises at once and falls by a fifth of the gap per tick: after a peak of 1.0, silence reads
    // 0.8, then 0.64, about 46 dB per second.
    smoothed = smoothed < l ? l : 0.8f * smoothed + 0.2f * l;
    history[(size_t) writeIndex] = smoothed;
    writeIndex = (writeIndex + 1) % historyLength;
    repaint();
}

juce::String OutputMeter::voicesText() const { return juce::String (voices.load()) + " of 8"; }

juce::String OutputMeter::levelText() const
{
    return smoothed < 0.0001f ? juce::String ("-inf") : juce::String (levelDb (smoothed), 1) + " db";
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    auto bar = bounds;
    if (getHeight() >= 45)
    {
        // The 34 pixels are the bar's 30 plus 2 above and 2 below the history.
        paintHistory (g, {bounds.getX(), bounds.getY() + 2.0f, bounds.getWidth(), std::max (bounds.getHeight() - 34.0f, 0.0f)});
        bar = {bounds.getX(), bounds.getBottom() - (float) barHeight, bounds.getWidth(), (float) barHeight};
    }

    const auto band = std::min (0.5f * bar.getHeight(), 14.0f);
    const auto trackY = bar.getY() + (band - 3.0f) / 2.0f;
    g.setColour (colour::line.withAlpha (0.1f));
    g.fillRoundedRectangle (bar.getX(), trackY, bar.getWidth(), 3.0f, 1.5f);

    const auto isHot = smoothed > 1.0f;
    g.setColour (isHot ? colour::hot : colour::line.withAlpha (0.8f));
    g.fillRoundedRectangle (bar.getX(), trackY, std::max (scaleFraction (smoothed) * bar.getWidth(), 1.5f), 3.0f, 1.5f);

    g.setColour (colour::line.withAlpha (0.28f));
    // Marks 0 dB, since (0 + 54) / 60 = 0.9; past it the bar turns hot.
    g.fillRect (bar.getX() + 0.9f * bar.getWidth(), trackY - 2.0f, 1.0f, 7.0f);

    const juce::Rectangle<float> textArea (bar.getX(), bar.getY() + band, bar.getWidth(), bar.getHeight() - band);
    g.setFont (Fonts::value (10.5f));
    g.setColour (colour::dim);
    g.drawText (voicesText(), textArea, juce::Justification::centredLeft, true);
    g.setColour (isHot ? colour::hot : colour::dim);
    g.drawText (levelText(), textArea, juce::Justification::centredRight, true);
}

void OutputMeter::paintHistory (juce::Graphics& g, juce::Rectangle<float> area)
{
    paintWell (g, area);
    const auto iw = std::max (area.getWidth() - 8.0f, 0.0f);
    const auto ih = std::max (area.getHeight() - 6.0f, 0.0f);
    if (iw < 8.0f || ih < 6.0f)
        return;

    const auto left = area.getX() + 4.0f;
    const auto bottom = area.getY() + 3.0f + ih;
    const auto step = iw / (float) (historyLength - 1);
    juce::Path trace;
    for (int i = 0; i < historyLength; ++i)
    {
        // Starts at the oldest entry and wraps, so i = 127 is the newest.
        const auto v = history[(size_t) ((writeIndex + i) % historyLength)];
        const juce::Point<float> p{left + (float) i * step, bottom - scaleFraction (v) * ih};
        if (i == 0)
            trace.startNewSubPath (p);
        else
            trace.lineTo (p);
    }

    // A copy is closed for the fill, so the stroke below follows just the trace, not the baseline.
    auto filled = trace;
    filled.lineTo (left + iw, bottom);
    filled.lineTo (left, bottom);
    filled.closeSubPath();
    g.setColour (colour::line.withAlpha (0.1f));
    g.fillPath (filled);
    g.setColour (colour::line.withAlpha (0.62f));
    g.strokePath (trace, juce::PathStrokeType (1.1f));
}
} // namespace vltn
