/*
 * Checks the drawing side of the editor: the accent colours, the embedded fonts and their cache,
 * and the pixels that the look-and-feel and the free paint functions produce. Font tests walk two
 * tables of cases, asking JUCE for typefaces or reading the font files' bytes directly. Paint
 * tests render into software images and compare them whole or count tinted or lit pixels, so they
 * need no window. Most tests use a fixture that keeps JUCE running; those that only compare
 * constants or bytes, or that start and stop JUCE themselves, do without it.
 */
#include "editor/LookAndFeel.h"

#include "editor/Knob.h"
#include "editor/Switch.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <BinaryData.h>

#include <cstring>
#include <set>
#include <utility>

using namespace vltn;
using vltn::test::countPixels;
using vltn::test::drawn;
using vltn::test::isLit;
using vltn::test::isModTinted;
using vltn::test::samePixels;

namespace
{
struct LookAndFeelTest : ::testing::Test
{
    // Declared before lookAndFeel because members are built in order and destroyed in reverse:
    // JUCE is running before the look-and-feel is made and is still running while it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneLookAndFeel lookAndFeel;
};

TEST (Palette, AccentsArePlainButModWhichIsTheModColour)
{
    for (const auto& c : {accent::osc, accent::mix, accent::filter, accent::env, accent::out, accent::fx})
        EXPECT_EQ (c, colour::text);
    EXPECT_EQ (accent::mod, colour::mod);
    // Without this, a mod colour equal to the text colour would still satisfy the line above, and
    // the accent would no longer stand out from the others.
    EXPECT_NE (accent::mod, colour::text);
}

struct FontCase
{
    const char* name;
    juce::Font (*make) (float);
    const char* family;
    // The start of the embedded file; its address doubles as the key under which the typeface
    // cache is asked for the face.
    const void* data;
};

const FontCase fontCases[] = {
    {"wordmark", &Fonts::wordmark, "Archivo", BinaryData::ArchivoWordmark_ttf},
    {"label", &Fonts::label, "Archivo", BinaryData::ArchivoLabel_ttf},
    {"value", &Fonts::value, "Archivo", BinaryData::ArchivoValue_ttf},
    {"mono", &Fonts::mono, "IBM Plex Mono", BinaryData::IBMPlexMonoRegular_ttf},
};

TEST_F (LookAndFeelTest, EveryEmbeddedFontIsItsOwnFaceAndDrawsGlyphs)
{
    std::set<juce::String> faces;
    for (const auto& c : fontCases)
    {
        SCOPED_TRACE (c.name);
        const auto font = c.make (13.0f);
        auto* typeface = font.getTypefacePtr().get();
        ASSERT_NE (typeface, nullptr);
        // Passing size 0 is deliberate: c.make has already loaded the face, so the lookup must
        // succeed on the address alone and return the same object, not a second typeface.
        EXPECT_EQ (typeface, TypefaceCache::get (c.data, 0).get()) << "the cache is keyed by the data's address";
        EXPECT_EQ (typeface->getName(), c.family);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        // The glyph cache tells fonts apart by family and style only.
        faces.insert (typeface->getName() + "/" + typeface->getStyle());

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "veltane 0.5 db", 0.0f, 0.0f);
        // A count of -1 takes in the glyphs up to the end of the line, and true includes the
        // spaces. The loose minimums below only show that real glyphs were laid out: 14 characters
        // in more than 40 pixels is about 3 pixels each.
        const auto box = glyphs.getBoundingBox (0, -1, true);
        EXPECT_GT (box.getWidth(), 40.0f);
        EXPECT_GT (box.getHeight(), 5.0f);
    }
    // The set merges equal names, so 4 means that no two cases share family and style. Three of
    // them are "Archivo" and differ by style alone; if two styles matched, the size would be 3 and
    // the glyph cache could mix those fonts up.
    EXPECT_EQ (faces.size(), 4u);
}

struct ArchivoCase
{
    const char* name;
    juce::Font (*make) (float);
    const char* data;
    int size;
    int weightClass;
    int widthClass;
};

const ArchivoCase archivoCases[] = {
    {"wordmark", &Fonts::wordmark, BinaryData::ArchivoWordmark_ttf, BinaryData::ArchivoWordmark_ttfSize, 800, 6},
    {"label", &Fonts::label, BinaryData::ArchivoLabel_ttf, BinaryData::ArchivoLabel_ttfSize, 600, 5},
    {"value", &Fonts::value, BinaryData::ArchivoValue_ttf, BinaryData::ArchivoValue_ttfSize, 500, 5},
};

// Big-endian 16-bit unsigned at `offset`, or -1 past the end of the file.
int readU16 (const char* data, int size, int offset)
{
    if (offset < 0 || offset + 2 > size)
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    // The bytes must be unsigned, or a value from 0x80 up would be sign-extended and spoil the
    // result. For example 0x02 0x58 gives 0x0258, which is 600, the label cut's weight class.
    return (bytes[offset] << 8) | bytes[offset + 1];
}

// The OS/2 table's weight and width classes, found through the file's table directory; {-1, -1}
// when the file has no such table.
std::pair<int, int> weightAndWidthClasses (const char* data, int size)
{
    // A file too short for this field gives -1, so the loop does not run and the result is {-1,
    // -1}.
    const int numTables = readU16 (data, size, 4);
    for (int i = 0; i < numTables; ++i)
    {
        // The directory follows a 12-byte header and has 16 bytes per record: tag, checksum,
        // offset and length, four bytes each. Record 2, for example, starts at byte 44.
        const int entry = 12 + 16 * i;
        if (entry + 16 > size)
            break;
        if (std::memcmp (data + entry, "OS/2", 4) == 0)
        {
            // The table's offset is 32 bits wide, at byte 8 of the record, and is joined from two
            // 16-bit halves: 0x0001 and 0x0020 give 65568. The check on the entry's end above
            // keeps both reads inside the file.
            const int table = (readU16 (data, size, entry + 8) << 16) | readU16 (data, size, entry + 10);
            // The weight class follows the version and the average character width, two bytes
            // each, hence 4, and the width class comes right after it. A table offset past the end
            // of the file yields -1 here too.
            return {readU16 (data, size, table + 4), readU16 (data, size, table + 6)};
        }
    }
    return {-1, -1};
}

TEST_F (LookAndFeelTest, ArchivoDrawsLatinExtendedNamesWithTheirOwnGlyphs)
{
    // User preset names such as "Łódź", "Čačak" or "Őrség": a letter the file lacks is drawn with
    // the font's empty box, the outline every missing character shares (here that of a CJK
    // ideograph, which Archivo has no glyph for).
    const auto letters = juce::String::fromUTF8 ("\xC5\x81\xC5\x82\xC4\x8C\xC4\x8D\xC5\x90\xC5\x91\xC5\xA0\xC5\xA1\xC5\xBD\xC5"
                                                 "\xBE\xC4\x98\xC4\x99");
    // Each letter takes two bytes in UTF-8, so the 24 escaped bytes must decode to 12 characters;
    // a mistyped escape stops the test here instead of testing the wrong letters.
    ASSERT_EQ (letters.length(), 12);
    for (const auto& c : archivoCases)
    {
        SCOPED_TRACE (c.name);
        auto typeface = c.make (13.0f).getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        juce::Path missing;
        // The code point itself is passed as the glyph number, so this reference outline relies on
        // the typeface numbering its glyphs by character code.
        typeface->getOutlineForGlyph (0x4e00, missing);
        for (const auto letter : letters)
        {
            SCOPED_TRACE (juce::String::charToString (letter).toStdString());
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (letter), glyphs, offsets);
            // Exactly one glyph: a letter split into a base and a separate accent would give two,
            // and glyphs[0] would then be only part of it.
            ASSERT_EQ (glyphs.size(), 1);
            juce::Path outline;
            typeface->getOutlineForGlyph (glyphs[0], outline);
            EXPECT_FALSE (outline.isEmpty());
            EXPECT_FALSE (outline == missing) << "drawn as the empty box of a missing glyph";
        }
    }
}

// Reads the embedded bytes without JUCE, so no fixture is needed. A file without the table gives
// -1 for both classes, which no case expects, so it fails here without a check of its own.
TEST (ArchivoFiles, KeepTheWeightAndWidthClassesOfTheirCuts)
{
    for (const auto& c : archivoCases)
    {
        SCOPED_TRACE (c.name);
        const auto classes = weightAndWidthClasses (c.data, c.size);
        EXPECT_EQ (classes.first, c.weightClass);
        EXPECT_EQ (classes.second, c.widthClass);
    }
}

TEST_F (LookAndFeelTest, OneTypefacePerFileNotPerSize)
{
    // These compare typeface pointers, not names: repeated requests and different heights must
    // share one object, while another file must give another object.
    EXPECT_EQ (Fonts::value (13.0f).getTypefacePtr(), Fonts::value (13.0f).getTypefacePtr());
    EXPECT_EQ (Fonts::value (13.0f).getTypefacePtr(), Fonts::value (9.0f).getTypefacePtr());
    EXPECT_NE (Fonts::value (13.0f).getTypefacePtr(), Fonts::wordmark (13.0f).getTypefacePtr());
}

// Not a fixture test: JUCE shuts down when its last initialiser goes, so one held by a fixture
// would keep it alive past the inner block and the cache would never be seen to disappear.
TEST (TypefaceCache, IsMadeByTheFirstRequestAndAnewAfterShutdown)
{
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Fonts::value (12.0f);
        EXPECT_NE (TypefaceCache::current(), nullptr);
    }
    EXPECT_EQ (TypefaceCache::current(), nullptr);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto font = Fonts::mono (12.0f);
    // The name check below shows that the new cache really loads faces again, beyond merely
    // existing after the restart.
    EXPECT_NE (TypefaceCache::current(), nullptr);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "IBM Plex Mono");
}

TEST_F (LookAndFeelTest, DataThatIsNoFontGivesTheDefaultFontEveryTime)
{
    static const char notAFont[] = "this is not a font file at all";
    const auto first = makeFont (notAFont, sizeof (notAFont), 14.0f);
    // This is the second request for the same address, after makeFont has already failed on it. It
    // must still give null: the fallback to the default font belongs to makeFont, which also keeps
    // the height asked for.
    EXPECT_EQ (TypefaceCache::get (notAFont, sizeof (notAFont)), nullptr);
    EXPECT_FLOAT_EQ (first.getHeight(), 14.0f);
    EXPECT_EQ (first.getTypefaceName(), juce::Font (14.0f).getTypefaceName());
}

// Captions are drawn in lower case by every painter, so the stored case never shows.
TEST_F (LookAndFeelTest, CaptionsAreDrawnInLowerCase)
{
    juce::TextButton textButton;
    juce::ToggleButton toggle;
    textButton.setLookAndFeel (&lookAndFeel);
    toggle.setLookAndFeel (&lookAndFeel);
    textButton.setSize (80, 22);
    toggle.setSize (80, 24);

    // Each painter turns a caption into an image through a different drawing path. The two button
    // painters store the text in the button as given, so the lower case has to come from the
    // drawing.
    const std::function<juce::Image (const juce::String&)> painters[] = {
        [] (const juce::String& t) {
            return drawn (120, 24, [&] (juce::Graphics& g) { paintSectionBox (g, {0, 0, 120, 24}, t, accent::osc); });
        },
        [&] (const juce::String& t)
        {
            textButton.setButtonText (t);
            return drawn (80, 22, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, textButton, false, false); });
        },
        [&] (const juce::String& t)
        {
            toggle.setButtonText (t);
            return drawn (80, 24, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, toggle, false, false); });
        },
    };
    for (size_t i = 0; i < std::size (painters); ++i)
    {
        SCOPED_TRACE (i);
        const auto& paint = painters[i];
        EXPECT_TRUE (samePixels (paint ("Oscillator A"), paint ("oscillator a")));
        EXPECT_TRUE (samePixels (paint ("SAVE"), paint ("save")));
        // The counter-check: a painter that drew no caption at all would pass the two comparisons
        // above, but not this one, where a single letter differs.
        EXPECT_FALSE (samePixels (paint ("save"), paint ("sane")));
    }
    textButton.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, TheModAccentTintsKnobArcsSwitchesAndSectionTitles)
{
    VeltaneAudioProcessor processor;
    auto& apvts = processor.apvts;
    // One tinted pixel is enough to count as tinted, so a plain accent must leave none at all.
    const auto tinted = [] (const juce::Image& image) { return countPixels (image, isModTinted) > 0; };
    std::vector<juce::Image> knobs, switches;

    for (const auto& [accentColour, expectTint] : {std::pair{accent::mod, true}, std::pair{accent::osc, false}})
    {
        SCOPED_TRACE (expectTint ? "mod" : "plain");
        Knob knob (apvts, "pmOscB", "Osc B", accentColour, Glyph::none);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, 49, 66);
        // Moves the dial well away from its start, since an arc close to the start is not drawn.
        knob.getSlider().setValue (knob.getSlider().getMaximum() * 0.6);
        // Only the arc and the pointer take the tint: the ticks, ring and caption stay plain.
        knobs.push_back (test::snapshot (knob));
        EXPECT_EQ (tinted (knobs.back()), expectTint);
        knob.setLookAndFeel (nullptr);

        Switch toggle (apvts, "pmToFilter", "Filter", accentColour);
        toggle.setLookAndFeel (&lookAndFeel);
        toggle.setBounds (0, 0, 100, 24);
        toggle.setToggleState (true, juce::dontSendNotification);
        switches.push_back (test::snapshot (toggle));
        EXPECT_EQ (tinted (switches.back()), expectTint);
        toggle.setToggleState (false, juce::dontSendNotification);
        switches.push_back (test::snapshot (toggle));
        EXPECT_FALSE (tinted (switches.back())) << "a switch that is off is dim whatever its accent";
        toggle.setLookAndFeel (nullptr);

        // The accent is copied into a capture of its own because accentColour is a structured
        // binding, which a C++17 lambda cannot capture directly.
        EXPECT_EQ (tinted (drawn (150, 24,
                                  [&, sectionAccent = accentColour] (juce::Graphics& g) {
                                      paintSectionBox (g, {0, 0, 150, 24}, "Poly-Mod", sectionAccent);
                                  })),
                   expectTint);
    }
    test::saveArtifact (test::strip ({knobs[0], knobs[1]}), "knobs-mod-and-plain", 3);
    // The loop runs the mod accent first and adds the on state before the off state, so indexes 0
    // to 3 are mod on, mod off, plain on, plain off, as the file name says. Changing the loop's
    // order would mislabel the picture.
    test::saveArtifact (test::strip ({switches[0], switches[1], switches[2], switches[3]}), "switches-mod-on-off-plain-on-off",
                        3);
}

TEST_F (LookAndFeelTest, AKnobNearItsStartDrawsNoArc)
{
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour::mod);
    // The sweep is 1.6 pi, or 288 degrees, so position 0.004 lies about 1.2 degrees from the start
    // and position 0.3 about 86 degrees.
    const auto start = 1.2f * juce::MathConstants<float>::pi, end = 2.8f * juce::MathConstants<float>::pi;
    const auto at = [&] (float pos) {
        return drawn (60, 60,
                      [&] (juce::Graphics& g) { lookAndFeel.drawRotarySlider (g, 0, 0, 60, 60, pos, start, end, slider); });
    };
    // At the very start the arc is skipped; the pointer alone is tinted.
    EXPECT_LT (countPixels (at (0.004f), isModTinted), countPixels (at (0.3f), isModTinted) / 3);
}

TEST_F (LookAndFeelTest, PopupItemsShowTheTickOnlyByColourAndOnlyWhenActive)
{
    const auto item = [&] (bool active, bool ticked)
    {
        return drawn (160, 24,
                      [&] (juce::Graphics& g) {
                          lookAndFeel.drawPopupMenuItem (g, {0, 0, 160, 24}, false, active, false, ticked, false, "Tape Echo", {},
                                                         nullptr, nullptr);
                      });
    };
    EXPECT_GT (countPixels (item (true, true), isModTinted), 0);
    EXPECT_EQ (countPixels (item (false, true), isModTinted), 0);
    // Compares whole images, so an inactive ticked item may not differ in any way, not even by a
    // tick drawn in a plain colour.
    EXPECT_TRUE (samePixels (item (false, true), item (false, false)));
}

TEST_F (LookAndFeelTest, BracketsAreLimitedByTheShorterSide)
{
    struct Case
    {
        float w, h;
        int expectedLength;
    };
    // With 13 asked for, the 20 x 10 box is held to 4 by its shorter side, while the 200 x 100 box
    // has room for the full 13.
    for (const auto& c : {Case{20, 10, 4}, Case{200, 100, 13}})
    {
        SCOPED_TRACE (c.w);
        // Leaves a margin of 2 pixels on each side, so the box starts at (2, 2) inside the image.
        const auto image = drawn ((int) c.w + 4, (int) c.h + 4,
                                  [&] (juce::Graphics& g) {
                                      paintBrackets (g, {2, 2, c.w, c.h}, juce::Colours::white, 13.0f);
                                  });
        // The top row holds the arms of two corners: for the small box 2 x 4 = 8 lit pixels out of
        // 20. The left column below must give the same 8, out of 10, so both arms of a bracket are
        // equally long.
        EXPECT_EQ (countPixels (image, isLit, {2, 2, (int) c.w, 1}), 2 * c.expectedLength);
        EXPECT_EQ (countPixels (image, isLit, {2, 2, 1, (int) c.h}), 2 * c.expectedLength);
    }
}

TEST_F (LookAndFeelTest, PanelGlowLevelIsClampedToZeroToOne)
{
    const auto panel = [] (float level) {
        return drawn (200, 140, [&] (juce::Graphics& g) { paintPanel (g, {0, 0, 200, 140}, level); });
    };
    EXPECT_TRUE (samePixels (panel (2.0f), panel (1.0f)));
    EXPECT_TRUE (samePixels (panel (-1.0f), panel (0.0f)));
    const auto bright = panel (1.0f), dark = panel (0.0f);
    // The equalities above would also hold if the level were ignored; this pixel, at the middle of
    // the top edge, shows that it changes the glow.
    EXPECT_GT (bright.getPixelAt (100, 2).getBrightness(), dark.getPixelAt (100, 2).getBrightness());
    // Far from the glow's centre the panel keeps its own colour.
    EXPECT_EQ (dark.getPixelAt (0, 139), colour::panel);
}
} // namespace
