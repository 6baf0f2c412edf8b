#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vltn::test
{
/** The component painted by the software renderer into a new image of its size, over black. */
inline juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, false);
    return image;
}

/** Images side by side, left to right, over black. */
inline juce::Image strip (std::initializer_list<juce::Image> images)
{
    int w = 0, h = 0;
    for (const auto& i : images)
        w += i.getWidth(), h = std::max (h, i.getHeight());
    juce::Image out (juce::Image::ARGB, std::max (1, w), std::max (1, h), true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.fillAll (juce::Colours::black);
    int x = 0;
    for (const auto& i : images)
    {
        g.drawImageAt (i, x, 0);
        x += i.getWidth();
    }
    return out;
}

/** An image of w x h over black with whatever draw paints into it. */
template <typename Draw>
juce::Image drawn (int w, int h, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    draw (g);
    return image;
}

/** Writes the image, enlarged scale times, as build/artifacts/name.png for a person to look at. */
inline void saveArtifact (juce::Image image, const juce::String& name, int scale = 2)
{
    if (scale > 1)
        image = image.rescaled (image.getWidth() * scale, image.getHeight() * scale, juce::Graphics::lowResamplingQuality);
    const juce::File folder (TRELL_ARTIFACTS_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Pixels of the image (or of area) for which the predicate holds. */
template <typename Predicate>
int countPixels (const juce::Image& image, Predicate&& predicate, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

/** A pixel tinted by the mod colour, at any coverage that leaves it visible: blue exceeds red by
    27 % of blue in the mod colour, by at most 16 % in the other light colours of the palette (the
    etched titles); the bluish dark fills stay under the brightness floor. */
inline bool isModTinted (juce::Colour c)
{
    const auto r = (int) c.getRed(), b = (int) c.getBlue();
    return b > 60 && (float) (b - r) > 0.22f * (float) b;
}

/** A pixel that something light was drawn on, over the black background. */
inline bool isLit (juce::Colour c) { return c.getBrightness() > 0.05f; }

/** Counts the repaints a component asks for. Installed as its cached image, which the component
    then owns; remove it (setCachedComponentImage (nullptr)) before painting the component. */
struct RepaintProbe : juce::CachedComponentImage
{
    static RepaintProbe& attachTo (juce::Component& component)
    {
        auto* probe = new RepaintProbe();
        component.setCachedComponentImage (probe);
        return *probe;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int count = 0;
};

/** A pointer event at position (the component's coordinates), for calling its mouse hooks directly. */
inline juce::MouseEvent pointerEvent (juce::Component& component, juce::Point<int> position = {})
{
    const auto at = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, juce::Time(), at, juce::Time(), 1, false);
}

/** Runs the message loop until condition holds; false when it still does not after seconds. */
inline bool eventually (const std::function<bool()>& condition, double seconds = 5.0)
{
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > giveUp)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop for about ms milliseconds, for a state that must not change meanwhile. */
inline void pumpMessages (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Every component of type T inside root, depth first in child order. */
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
        const auto inner = findAll<T> (*child);
        found.insert (found.end(), inner.begin(), inner.end());
    }
    return found;
}

/** Gives a test the component's timer tick, one call per tick, without waiting for the clock. */
template <typename Base>
struct Ticking : Base
{
    using Base::Base;
    void tick() { this->timerCallback(); }
};
} // namespace vltn::test
