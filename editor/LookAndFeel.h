#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

// The native editor's visual vocabulary: one palette, four embedded fonts, the look and feel that
// draws the framework's widgets in that style, and the free paint functions of the recurring shapes.
// Everything is drawn in lower case, and the only variant is the mod tint, chosen by comparing a
// colour for equality with colour::mod.
namespace vltn
{
namespace colour
{
// Namespace-scope constants have internal linkage: every file that includes this header holds its
// own copy with the same values.
const juce::Colour panel{0xFF060809};
const juce::Colour panelHi{0xFF131A1F};
const juce::Colour panelLo{0xFF030405};
const juce::Colour card{0xFF11171B};
const juce::Colour slab{0xFF1B2126};
const juce::Colour rule{0x1CD2EBFF};
const juce::Colour sunk{0xFF080B0D};
const juce::Colour well{0xFF0B0F12};
const juce::Colour glass{0xFF0A0E11};
const juce::Colour glassEdge{0x18D2EBFF};
const juce::Colour line{0xFFF4F8FB};
const juce::Colour text{0xFFF4F8FB};
const juce::Colour silkscreen{0xFF9AA8B2};
const juce::Colour etch{0xFF7D8B95};
const juce::Colour emboss{0x0DFFFFFF};
const juce::Colour dim{0x70F4F8FB};
const juce::Colour faint{0x33F4F8FB};
const juce::Colour glow{0xFFBCD9EE};
const juce::Colour mod{0xFFA9CFE8};
const juce::Colour hot{0xFFD2705F};
const juce::Colour screen{0xFFF4F8FB};
} // namespace colour

/** The section accents: all plain but mod, which tints what is drawn in it. */
namespace accent
{
const juce::Colour osc{0xFFF4F8FB};
const juce::Colour mix{0xFFF4F8FB};
const juce::Colour filter{0xFFF4F8FB};
const juce::Colour env{0xFFF4F8FB};
const juce::Colour out{0xFFF4F8FB};
const juce::Colour fx{0xFFF4F8FB};
const juce::Colour mod{0xFFA9CFE8};
} // namespace accent

/** One typeface per embedded font file for the whole process, keyed by the file's address. */
class TypefaceCache : private juce::DeletedAtShutdown
{
public:
    /** The typeface made from the font data at data (size bytes), made on the first request and
        shared after that; null when the data is no font the platform reads. Message thread. */
    static juce::Typeface::Ptr get (const void* data, size_t size);

    /** The cache of the process, or null before the first request and after shutdown. */
    static const TypefaceCache* current() noexcept { return instance; }

    ~TypefaceCache() override;

private:
    TypefaceCache() = default;

    static TypefaceCache* instance;
    std::unordered_map<const void*, juce::Typeface::Ptr> typefaces;
};

/** A font of the given height (framework font units) on the typeface of the font data. A null
    typeface gives the framework's default font at that height. */
juce::Font makeFont (const void* data, size_t size, float height);

/** The four embedded faces. value and mono are the ones the editor uses. */
struct Fonts
{
    static juce::Font wordmark (float height);
    static juce::Font label (float height);
    static juce::Font value (float height);
    static juce::Font mono (float height);
};

/** The stage marks drawn above the envelope knobs. */
enum class Glyph
{
    none = 0,
    attack = 1,
    decay = 2,
    sustain = 3,
    release = 4
};

/** Draws the editor's sliders, switches, boxes, menus and buttons in the palette. */
class VeltaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VeltaneLookAndFeel();
    ~VeltaneLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
};

/** The face's base: the panel colour under a radial glow from above the top edge; level 0..1
    (clamped) brightens the glow. */
void paintPanel (juce::Graphics&, juce::Rectangle<float> r, float level);

/** A section's faint rounded card. */
void paintCard (juce::Graphics&, juce::Rectangle<float> r);

/** Two one-pixel bars at each corner, size pixels long (at most 0.4 of the shorter side). */
void paintBrackets (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour, float size);

/** A section's title, embossed, in the mod colour for the mod accent and etched otherwise. */
void paintSectionBox (juce::Graphics&, juce::Rectangle<float> r, const juce::String& title, juce::Colour accentColour);

/** A dark rounded well behind names and graphs. */
void paintWell (juce::Graphics&, juce::Rectangle<float> r);

/** An envelope stage mark in r; Glyph::none draws nothing. */
void paintGlyph (juce::Graphics&, Glyph glyph, juce::Rectangle<float> r, juce::Colour colour);

/** Corner marks like the brackets, size pixels long, in the faint colour. */
void paintCornerMarks (juce::Graphics&, juce::Rectangle<float> r, float size);

/** A vertical hairline at x from top to bottom. */
void paintDivider (juce::Graphics&, float x, float top, float bottom);

/** A glass plate: a dark rounded fill with a faint edge. */
void paintGlass (juce::Graphics&, juce::Rectangle<float> r);
} // namespace vltn
