/*
 * Draws the editor's look with the framework's Graphics calls, from small geometry helpers up to
 * whole widgets. Text passes through Fonts, which hands an embedded file to makeFont; that asks
 * TypefaceCache for the shared typeface and falls back to the default font when there is none.
 * VeltaneLookAndFeel holds widget colours and overrides the draw callbacks, which the framework
 * calls while painting. The free paint functions at the end keep no state: each draws into the
 * rectangle or coordinates it is given, so the caller's order of calls decides what lies on top.
 * The typeface cache is the one piece of mutable state shared between calls.
 */
#include "editor/LookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace vltn
{
namespace
{
/** The plate of a component: its bounds less half a pixel on every side, so one-pixel strokes
    land on whole pixels. */
juce::Rectangle<float> plateOf (juce::Rectangle<int> bounds)
{
    // A 100 by 30 component at the origin gives a plate at 0.5, 0.5 of 99 by 29. The floor at zero
    // keeps an empty component from producing a negative size.
    return {(float) bounds.getX() + 0.5f, (float) bounds.getY() + 0.5f, std::max (0.0f, (float) bounds.getWidth() - 1.0f),
            std::max (0.0f, (float) bounds.getHeight() - 1.0f)};
}

// The same half-pixel inset for a rectangle already in floats. A one-pixel stroke is centred on
// its path, so without the inset half of it would fall outside the shape: an edge from 0 to 100
// becomes 0.5 to 99.5, and the stroke covers 0 to 1 and 99 to 100.
juce::Rectangle<float> reducedByHalf (juce::Rectangle<float> r)
{
    return {r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f), std::max (0.0f, r.getHeight() - 1.0f)};
}

/** The point at angle a (radians clockwise from twelve o'clock) and radius radius around centre. */
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float a)
{
    // Screen y grows downwards, so the cosine is subtracted: angle 0 lands straight above the
    // centre and a quarter turn lands to its right. addCentredArc measures angles the same way,
    // which keeps marks, arc and pointer of a dial aligned.
    return {centre.x + radius * std::sin (a), centre.y - radius * std::cos (a)};
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

/** White veil over a pressed (0.07) or hovered (0.04) plate. */
void paintVeil (juce::Graphics& g, juce::Rectangle<float> plate, float corner, bool highlighted, bool down)
{
    // A press wins over a hover when both are set; with neither, nothing is drawn.
    if (!highlighted && !down)
        return;
    g.setColour (juce::Colours::white.withAlpha (down ? 0.07f : 0.04f));
    g.fillRoundedRectangle (plate, corner);
}

// Draws eight one-pixel bars, two at each corner, all starting at the edges of r and running
// inwards. The length is not limited here, so the caller must keep it within the sides of r.
void fillCornerBars (juce::Graphics& g, juce::Rectangle<float> r, float length)
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight(), L = length;
    g.fillRect (x, y, L, 1.0f);
    g.fillRect (x, y, 1.0f, L);
    g.fillRect (x + w - L, y, L, 1.0f);
    g.fillRect (x + w - 1.0f, y, 1.0f, L);
    g.fillRect (x, y + h - 1.0f, L, 1.0f);
    g.fillRect (x, y + h - L, 1.0f, L);
    g.fillRect (x + w - L, y + h - 1.0f, L, 1.0f);
    g.fillRect (x + w - 1.0f, y + h - L, 1.0f, L);
}
// Platform workaround: the framework's typefaces crash on font data they cannot read.
// Framework: Debian's JUCE 7.0.5 on Linux, the FreeType memory typeface and Font (juce_Font.cpp).
// Symptom: a memory typeface dereferences the face and its first character map unchecked, and a
// font made from a null typeface dereferences it: unreadable font data crashes the editor.
// No longer needed when: the framework gives no typeface for such data and a default font for
// none; tests/editor/LookAndFeelTest.cpp's unreadable fonts then pass without these checks.

/** True when FreeType reads the data as a face with a character map. This framework's memory
    typeface dereferences the face (and its first character map) without checking, so data it
    cannot read would crash instead of giving no typeface. */
bool isReadableFont (const void* data, size_t size)
{
    // FreeType is started only when there is data to read. If starting it fails there is nothing
    // to release, so returning at once leaks nothing.
    FT_Library library = nullptr;
    if (data == nullptr || size == 0 || FT_Init_FreeType (&library) != 0)
        return false;
    FT_Face face = nullptr;
    const auto readable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    // The face may be read only after it opened, which the short-circuit ensures. The answer is
    // stored in a local because the face is gone by the time the function returns.
    const auto hasCharmap = readable && face->num_charmaps > 0;
    if (readable)
        FT_Done_Face (face);
    // The face is released before the library that made it.
    FT_Done_FreeType (library);
    return hasCharmap;
}
} // namespace

// Stays null until get makes the cache on first use. DeletedAtShutdown owns the object and deletes
// it when the framework shuts down.
TypefaceCache* TypefaceCache::instance = nullptr;

// Clearing the pointer makes current() report null and lets a later get build a fresh cache
// instead of reaching the deleted one.
TypefaceCache::~TypefaceCache() { instance = nullptr; }

// The address alone is the key and size is not compared, so a second request at the same address
// gets the first typeface whatever size it names. The data must therefore stay at its address
// unchanged, as the embedded arrays do.
juce::Typeface::Ptr TypefaceCache::get (const void* data, size_t size)
{
    if (instance == nullptr)
        instance = new TypefaceCache();

    auto& typefaces = instance->typefaces;
    if (const auto found = typefaces.find (data); found != typefaces.end())
        return found->second;

    // A file the platform cannot read stays null and is handed out as such, without a retry.
    auto typeface = isReadableFont (data, size) ? juce::Typeface::createSystemTypefaceFor (data, size) : nullptr;
    typefaces.emplace (data, typeface);
    return typeface;
}

// The height is set on the Font and not on the typeface, so one cached typeface serves every size.
juce::Font makeFont (const void* data, size_t size, float height)
{
    // This framework's font constructor dereferences the typeface it is given.
    if (auto typeface = TypefaceCache::get (data, size))
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height);
}

// The four functions differ only in the embedded file they name. After the first call for a file
// the cost is a map lookup, so they can be called from paint code.
juce::Font Fonts::wordmark (float height)
{
    return makeFont (BinaryData::ArchivoWordmark_ttf, (size_t) BinaryData::ArchivoWordmark_ttfSize, height);
}

juce::Font Fonts::label (float height)
{
    return makeFont (BinaryData::ArchivoLabel_ttf, (size_t) BinaryData::ArchivoLabel_ttfSize, height);
}

juce::Font Fonts::value (float height)
{
    return makeFont (BinaryData::ArchivoValue_ttf, (size_t) BinaryData::ArchivoValue_ttfSize, height);
}

juce::Font Fonts::mono (float height)
{
    return makeFont (BinaryData::IBMPlexMonoRegular_ttf, (size_t) BinaryData::IBMPlexMonoRegular_ttfSize, height);
}

// These are fallbacks: a component that sets one of these colour ids itself keeps its own colour
// wherever findColour is used. Several draw methods below take their colours straight from the
// palette instead, so a change here does not reach them.
VeltaneLookAndFeel::VeltaneLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, colour::panelHi);
    setColour (juce::PopupMenu::textColourId, colour::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colour::slab);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, colour::card);
    setColour (juce::ComboBox::textColourId, colour::text);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, colour::text);
    setColour (juce::TooltipWindow::backgroundColourId, colour::panelHi);
    setColour (juce::TooltipWindow::textColourId, colour::text);
}

VeltaneLookAndFeel::~VeltaneLookAndFeel() = default;

// The colour the framework passes is ignored; only the toggle state picks the fill. The corner
// follows the height up to 8 pixels: a button 20 high has a plate of 19 and a corner of 6.46,
// while one 30 high would get 9.86 and is held at 8.
void VeltaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                               bool down)
{
    const auto plate = plateOf (button.getLocalBounds());
    const auto corner = std::min (0.34f * plate.getHeight(), 8.0f);
    g.setColour (button.getToggleState() ? colour::slab : colour::card);
    g.fillRoundedRectangle (plate, corner);
    paintVeil (g, plate, corner, highlighted, down);
}

void VeltaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (Fonts::value (juce::jlimit (10.0f, 13.0f, 0.46f * (float) button.getHeight())));
    // The toggle state is tested first, so a button that is on keeps the full text colour even
    // when disabled.
    g.setColour (button.getToggleState() ? colour::text : button.isEnabled() ? colour::dim : colour::faint);
    // Each trim is limited to the width still left, so a very narrow button ends with an empty
    // area and not a negative one: at width 6 the left trim takes 4 and the right trim the
    // remaining 2.
    const auto area = button.getLocalBounds().withTrimmedLeft (std::min (4, button.getWidth()));
    g.drawText (button.getButtonText().toLowerCase(), area.withTrimmedRight (std::min (4, area.getWidth())),
                juce::Justification::centred, false);
}

void VeltaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto plate = plateOf (button.getLocalBounds());
    const auto on = button.getToggleState();
    // The tint comes from the button's own "on" colour, compared for exact equality. accent::mod
    // and colour::mod hold the same value, so a button given either one is tinted; if the two
    // constants ever differ, only colour::mod would match.
    const auto tinted = button.findColour (juce::TextButton::buttonOnColourId) == colour::mod;
    const auto corner = std::min (0.34f * plate.getHeight(), 7.0f);

    if (on)
    {
        g.setColour (tinted ? colour::mod.withAlpha (0.15f) : colour::slab);
        g.fillRoundedRectangle (plate, corner);
        if (tinted)
        {
            g.setColour (colour::mod.withAlpha (0.32f));
            // The outline follows the inset plate, so it stays within the fill.
            g.drawRoundedRectangle (reducedByHalf (plate), corner, 1.0f);
        }
    }
    else
    {
        // An off switch has no plate of its own and shows only the veil under the pointer. An on
        // switch gets no veil, so hovering does not change it.
        paintVeil (g, plate, corner, highlighted, down);
    }

    g.setFont (Fonts::value (juce::jlimit (9.5f, 12.5f, 0.52f * plate.getHeight())));
    g.setColour (on ? (tinted ? colour::mod : colour::text) : colour::dim);
    // One line only; the text may be squeezed to 80 per cent of its width before it is shortened.
    g.drawFittedText (button.getButtonText().toLowerCase(), plate.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}

void VeltaneLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colour::panelHi);
    g.setColour (colour::rule);
    g.drawRect (0, 0, width, height, 1);
}

void VeltaneLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                            bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                            const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (colour::rule);
        // The line is inset 8 pixels on both sides, so an item 160 wide gets a line of 144. The
        // floor at zero covers items narrower than 16.
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, std::max (0, area.getWidth() - 16), 1);
        return;
    }

    // A disabled item under the pointer gets no highlight.
    if (isHighlighted && isActive)
    {
        g.setColour (colour::slab);
        g.fillRect (area);
    }
    // A ticked item shows only by its colour: no tick, arrow, shortcut or icon.
    g.setFont (getPopupMenuFont());
    // The inactive state is tested first, so a disabled item is faint even when ticked.
    g.setColour (!isActive ? colour::faint : isTicked ? colour::mod : colour::text);
    g.drawText (text.toLowerCase(), area.getX() + 14, area.getY(), std::max (0, area.getWidth() - 28), area.getHeight(),
                juce::Justification::centredLeft, true);
}

// The base class also measures menu items with this font, so a new size here changes their
// dimensions as well as their text.
juce::Font VeltaneLookAndFeel::getPopupMenuFont() { return Fonts::value (13.0f); }

void VeltaneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto plate = plateOf ({0, 0, width, height});
    g.setColour (colour::card);
    g.fillRoundedRectangle (plate, std::min (0.34f * plate.getHeight(), 7.0f));

    // The chevron is placed from the right edge and ignores the button rectangle the framework
    // passes. In a box 100 wide its tip is at 88.5, while the label set in positionComboBoxText
    // spans 10 to 86, so these offsets belong together.
    const auto ax = (float) width - 11.5f, cy = (float) height / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (ax - 3.2f, cy - 1.6f);
    chevron.lineTo (ax, cy + 1.8f);
    chevron.lineTo (ax + 3.2f, cy - 1.6f);
    g.setColour (colour::dim);
    g.strokePath (chevron, roundStroke (1.2f));
}

juce::Font VeltaneLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A box 24 high gets 12.48; one 18 high would get 9.36 and is raised to 10.
    return Fonts::value (juce::jlimit (10.0f, 12.5f, 0.52f * (float) box.getHeight()));
}

void VeltaneLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (10, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, colour::text);
}

// Draws from back to front: scale marks, ring, value arc, pointer. A 60 by 60 area gives a ring
// radius of 20.1, and the longest marks reach 27.6 from the centre, inside the half side of 30.
// Below a side of about 46 pixels those marks extend past the area.
void VeltaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Point<float> centre{(float) x + 0.5f * (float) width, (float) y + 0.5f * (float) height};
    const auto r = 0.335f * (float) std::min (width, height);
    const auto span = rotaryEndAngle - rotaryStartAngle;
    const auto enabled = slider.isEnabled();
    // The slider's fill colour only selects between two pointer colours: any value other than
    // colour::mod gives the plain line colour.
    const auto pointerColour =
        slider.findColour (juce::Slider::rotarySliderFillColourId) == colour::mod ? colour::mod : colour::line;

    // Eleven marks split the travel into ten equal steps, with longer and brighter ones at both
    // ends and the middle. With the framework's default angles of 1.2 to 2.8 pi, mark 5 falls at 2
    // pi, straight up.
    for (int i = 0; i <= 10; ++i)
    {
        const auto major = i == 0 || i == 5 || i == 10;
        const auto a = rotaryStartAngle + (float) i * span / 10.0f;
        g.setColour (colour::line.withAlpha (!enabled ? 0.12f : major ? 0.42f : 0.22f));
        g.drawLine ({onCircle (centre, r + 3.0f, a), onCircle (centre, r + (major ? 7.5f : 5.0f), a)}, 1.0f);
    }

    g.setColour (colour::line.withAlpha (enabled ? 0.28f : 0.13f));
    g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.2f);

    const auto v = rotaryStartAngle + sliderPos * span;
    // No arc is drawn at the very bottom of the range, where the rounded stroke ends would still
    // leave a dot. The pointer below is drawn regardless, so the position stays visible.
    if (sliderPos > 0.004f)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, rotaryStartAngle, v, true);
        g.setColour (pointerColour.withAlpha (enabled ? 0.9f : 0.3f));
        g.strokePath (arc, roundStroke (1.5f));
    }

    g.setColour (enabled ? pointerColour : colour::line.withAlpha (0.3f));
    g.drawLine ({onCircle (centre, 0.34f * r, v), onCircle (centre, 0.9f * r, v)}, 1.6f);
}

void paintPanel (juce::Graphics& g, juce::Rectangle<float> r, float level)
{
    g.setColour (colour::panel);
    g.fillRect (r);

    // A silent panel still glows: k runs from 0.72 at level 0 to 1.18 at level 1, which takes the
    // alpha at the centre from about 0.097 to 0.159.
    const auto k = 0.72f + 0.46f * juce::jlimit (0.0f, 1.0f, level);
    const juce::Point<float> centre{r.getX() + 0.5f * r.getWidth(), r.getY() - 0.1f * r.getHeight()};
    // In a radial gradient the distance between the two points is the radius. A panel of 1000 by
    // 500 has its centre 50 above the top edge and a radius of 780.
    const auto edge = centre.translated (0.78f * std::max (r.getWidth(), r.getHeight()), 0.0f);
    juce::ColourGradient gradient (colour::glow.withAlpha (0.135f * k), centre, juce::Colours::transparentBlack, edge, true);
    // The inner stops make the glow fade faster than a straight ramp: at 0.42 of the radius the
    // alpha is 0.036 k, where a straight line would still give about 0.078 k.
    gradient.addColour (0.2, colour::glow.withAlpha (0.082f * k));
    gradient.addColour (0.42, colour::glow.withAlpha (0.036f * k));
    gradient.addColour (0.66, colour::glow.withAlpha (0.012f * k));
    gradient.addColour (0.85, colour::glow.withAlpha (0.003f * k));
    g.setGradientFill (gradient);
    g.fillRect (r);
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> r)
{
    // The fill is nearly transparent, so the card shows only as a slight lift of what is already
    // painted beneath it; call this after the panel.
    g.setColour (juce::Colour (0xFFD2EBFF).withAlpha (0.035f));
    g.fillRoundedRectangle (r, 12.0f);
}

void paintBrackets (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float size)
{
    g.setColour (colour.withAlpha (0.8f));
    // The cap keeps opposite corners apart: a box 20 wide and 100 high allows at most 8 pixels,
    // which leaves a gap of 4 on the short sides.
    fillCornerBars (g, r, std::min (0.4f * std::min (r.getWidth(), r.getHeight()), size));
}

void paintSectionBox (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, juce::Colour accentColour)
{
    const auto text = title.toLowerCase();
    g.setFont (Fonts::value (12.5f));
    // The pale copy is drawn first and one pixel lower, so the title drawn next covers all but its
    // lower rim. Swapping the two draws would lay the pale copy over the title.
    g.setColour (colour::emboss);
    g.drawText (text, juce::Rectangle<float> (r.getX() + 2.0f, r.getY() + 3.0f, r.getWidth() - 4.0f, 16.0f),
                juce::Justification::centredLeft, false);
    g.setColour (accentColour == accent::mod ? colour::mod.withAlpha (0.92f) : colour::etch);
    g.drawText (text, juce::Rectangle<float> (r.getX() + 2.0f, r.getY() + 2.0f, r.getWidth() - 4.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

void paintWell (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (colour::card);
    g.fillRoundedRectangle (r, 8.0f);
}

// The points are fractions of r, so a mark scales with its rectangle. The rounded stroke reaches
// 0.65 pixels beyond the path, so the attack mark, which uses the full height, slightly overshoots
// r at top and bottom.
void paintGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Path path;
    switch (glyph)
    {
        case Glyph::none:
            return;
        case Glyph::attack:
            path.startNewSubPath (x + 0.5f * w, y + h);
            path.lineTo (x + 0.5f * w, y);
            break;
        case Glyph::decay:
            path.startNewSubPath (x + 0.1f * w, y);
            path.quadraticTo (x + 0.55f * w, y, x + 0.9f * w, y + 0.9f * h);
            break;
        case Glyph::sustain:
            path.startNewSubPath (x + 0.08f * w, y + 0.45f * h);
            path.lineTo (x + 0.92f * w, y + 0.45f * h);
            break;
        case Glyph::release:
            path.startNewSubPath (x + 0.08f * w, y + 0.25f * h);
            path.quadraticTo (x + 0.6f * w, y + 0.3f * h, x + 0.92f * w, y + h);
            break;
    }
    g.setColour (colour);
    g.strokePath (path, roundStroke (1.3f));
}

// Unlike paintBrackets, this does not limit size, so the caller must choose one that fits r.
void paintCornerMarks (juce::Graphics& g, juce::Rectangle<float> r, float size)
{
    g.setColour (colour::faint);
    fillCornerBars (g, r, size);
}

void paintDivider (juce::Graphics& g, float x, float top, float bottom)
{
    g.setColour (colour::rule);
    // The line fills the pixel column to the right of x, so a whole-number x gives a sharp line
    // and a fractional one is spread over two columns.
    g.fillRect (x, top, 1.0f, bottom - top);
}

void paintGlass (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (colour::glass);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (colour::glassEdge);
    // The translucent edge goes over the fill, inset so that it stays within r.
    g.drawRoundedRectangle (reducedByHalf (r), 4.0f, 1.0f);
}
} // namespace vltn
