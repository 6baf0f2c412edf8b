// Where everything sits on the face, in the face's own 1060-wide pixels. A section's contents are
// placed in its own coordinates: a knob band below the title, then a control block of switch and
// selector rows. Cutting an area takes at most what is left of it, so no size goes below zero.

#include "editor/PluginEditor.h"

#include "effects/Modules.h"
#include "processor/PluginProcessor.h"

using namespace vltn;

namespace
{
constexpr int margin = 14;
constexpr int contentTop = 35;
// The pitch of the knobs in a row; a knob is 6 pixels narrower, which leaves 3 on each side.
constexpr int knobCell = 55;
constexpr int knobWidth = 49;
constexpr int knobRow = 66;
constexpr int selectorHeight = 38;
constexpr int selectorRise = 14; // a selector's caption stands above its row

/** The rows of a section's contents. */
struct SectionScheme
{
    int contentWidth;
    juce::Rectangle<int> knobBand, block, row1, row2, row3;
};

// Cuts the content from the top down, so the order of the cuts is the order on screen. In a
// section 205 high the knobs take 35 to 101 and the block 121 to 205, with its rows at 121, 151
// and 181, each 24 high.
SectionScheme schemeOf (const juce::Component& section)
{
    SectionScheme s;
    s.contentWidth = std::max (0, section.getWidth() - 2 * margin);
    juce::Rectangle<int> content (margin, contentTop, s.contentWidth, std::max (0, section.getHeight() - contentTop));
    s.knobBand = content.removeFromTop (knobRow);
    content.removeFromTop (20);
    s.block = content.removeFromTop (84);
    // The rows are cut from a copy, so s.block keeps its full height for the envelope display.
    auto block = s.block;
    s.row1 = block.removeFromTop (24);
    block.removeFromTop (6);
    s.row2 = block.removeFromTop (24);
    block.removeFromTop (6);
    s.row3 = block.removeFromTop (24);
    return s;
}

/** Splits a row into n equal parts (4-pixel gaps), or the halves and thirds of the block. */
std::vector<juce::Rectangle<int>> splitRow (juce::Rectangle<int> row, int n)
{
    // Whole pixels only: a row of 201 in three gives parts of 64 at offsets 0, 68 and 136, and the
    // odd pixel stays free on the right. n must be at least 1.
    const auto part = (row.getWidth() - 4 * (n - 1)) / n;
    std::vector<juce::Rectangle<int>> parts;
    for (int i = 0; i < n; ++i)
        parts.push_back ({row.getX() + i * (part + 4), row.getY(), part, row.getHeight()});
    return parts;
}

/** Where the knobs of an advanced section go: below a band as high as the modules' selector row. */
juce::Rectangle<int> advancedKnobArea (const juce::Component& section)
{
    auto content = juce::Rectangle<int> (margin, contentTop, std::max (0, section.getWidth() - 2 * margin),
                                         std::max (0, section.getHeight() - contentTop));
    // The 132 pixels hold two full knob rows. In a section 211 high they run from 73 to 205.
    content.removeFromTop (38);
    return content.removeFromTop (132);
}

/** A selector standing on a row: its box on the row, its caption above it. */
juce::Rectangle<int> selectorOn (juce::Rectangle<int> row, int x, int width)
{
    return {x, row.getY() - selectorRise, width, selectorHeight};
}
} // namespace

// Centres the knobs in the area, in as few rows as its width allows, and evens the rows out. Seven
// knobs in a width of 308 have room for 5 columns, so they need 2 rows and are laid 4 and 3 rather
// than 5 and 2.
void VeltaneEditor::Face::placeKnobsVector (juce::Rectangle<int> area, const std::vector<Knob*>& list)
{
    const auto n = (int) list.size();
    if (n == 0)
        return;
    const auto cols = std::max (1, area.getWidth() / knobCell);
    const auto rows = (n + cols - 1) / cols;
    const auto perRow = (n + rows - 1) / rows;
    // When the area is too low for full rows, the rows share its height: two rows in a 66-pixel
    // band get 33 each. Spare height is split above and below.
    const auto blockH = std::min (knobRow * rows, area.getHeight());
    const auto cellH = blockH / rows;
    const auto top = area.getY() + (area.getHeight() - blockH) / 2;
    for (int i = 0; i < n; ++i)
    {
        const auto r = i / perRow, col = i % perRow;
        // A shorter last row is centred by its own count, not lined up with the row above.
        const auto inRow = std::min (n - r * perRow, perRow);
        list[(size_t) i]->setLabelHeight (14);
        list[(size_t) i]->setBounds (area.getX() + (area.getWidth() - knobCell * inRow) / 2 + knobCell * col + 3, top + r * cellH,
                                     knobWidth, std::max (0, cellH));
    }
}

// Consumes the face from top to bottom, so each cut depends on those before it. The sections must
// get their bounds before the layout methods for their contents run, because those read the
// section's size.
void VeltaneEditor::Face::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (margin).withTrimmedRight (margin);
    auto header = area.removeFromTop (52);
    wordmarkArea = header.removeFromLeft (250).reduced (8);
    advancedButton.setBounds (header.removeFromRight (150).reduced (6, 14));
    fxSwitch->setBounds (header.removeFromRight (72).reduced (2, 14));
    area.removeFromTop (10);

    const auto A = area.getWidth();
    // Takes one band off the shared area and fills it from the left with 11-pixel gaps. The list
    // of widths must be at least as long as the list of sections.
    const auto layRow = [&area] (int height, std::initializer_list<Section*> row, std::initializer_list<int> widths)
    {
        auto band = area.removeFromTop (height);
        auto width = widths.begin();
        for (auto* section : row)
        {
            section->setBounds (band.removeFromLeft (*width++));
            band.removeFromLeft (11);
        }
    };

    // Three gaps of 11 make 33. At 1060 wide A is 1032, so three columns get 249 and the last gets
    // 252, taking up the remainder of the division.
    const auto colW = (A - 33) / 4, lastW = (A - 33) - 3 * colW;
    layRow (205, {oscA, oscB, mixer, filter}, {colW, colW, colW, lastW});
    area.removeFromTop (13);
    layRow (205, {filterEnv, ampEnv, polyMod, lfo}, {colW, colW, colW, lastW});
    area.removeFromTop (13);
    layRow (205, {voice, master, preset, output}, {colW, colW, colW, lastW});

    // The advanced rows take 3 * (13 + 211) = 672 pixels, which moves the ribbon down by as much.
    // When they are closed, this method leaves their sections' bounds as they were.
    if (advancedButton.getToggleState())
    {
        const auto third = (A - 22) / 3, lastThird = (A - 22) - 2 * third;
        const auto& ms = moduleSections;
        // The tone section and the eight modules fill the nine places in reading order.
        for (const auto& row : {std::array<Section*, 3>{tone, ms[0], ms[1]}, {ms[2], ms[3], ms[4]}, {ms[5], ms[6], ms[7]}})
        {
            area.removeFromTop (13);
            layRow (211, {row[0], row[1], row[2]}, {third, third, lastThird});
        }
        layoutTone();
        for (int m = 0; m < numModules; ++m)
            layoutSlot (m);
    }

    layoutOscA();
    layoutOscB();
    layoutMixer();
    layoutFilter();
    layoutEnvelope (filterEnv, *filterEnvDisplay);
    layoutEnvelope (ampEnv, *ampEnvDisplay);
    layoutPolyMod();
    layoutLfo();
    layoutVoice();
    layoutMaster();

    // These bounds are relative to the preset and output sections, not to the face.
    presetBar.setBounds (margin, 39, preset->getWidth() - 2 * margin, preset->getHeight() - 39);
    meter.setBounds (margin, 39, output->getWidth() - 2 * margin, 88);

    area.removeFromTop (12);
    ribbon.setBounds (area.removeFromTop (30));

    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

// Two switches share the first row and the third has the second row to itself; oscillator A and
// the poly-mod section both use this.
void VeltaneEditor::Face::layoutKnobsHalvesAndWide (Section* section, const char* leftId, const char* rightId, const char* wideId)
{
    const auto s = schemeOf (*section);
    placeKnobsVector (s.knobBand, knobsIn.at (section));
    const auto halves = splitRow (s.row1, 2);
    toggle (leftId)->setBounds (halves[0]);
    toggle (rightId)->setBounds (halves[1]);
    toggle (wideId)->setBounds (s.row2);
}

void VeltaneEditor::Face::layoutOscA() { layoutKnobsHalvesAndWide (oscA, "oscASaw", "oscAPulse", "oscASync"); }

void VeltaneEditor::Face::layoutOscB()
{
    const auto s = schemeOf (*oscB);
    placeKnobsVector (s.knobBand, knobsIn.at (oscB));
    const auto thirds = splitRow (s.row1, 3);
    toggle ("oscBSaw")->setBounds (thirds[0]);
    toggle ("oscBTri")->setBounds (thirds[1]);
    toggle ("oscBPulse")->setBounds (thirds[2]);
    const auto halves = splitRow (s.row2, 2);
    toggle ("oscBLo")->setBounds (halves[0]);
    toggle ("oscBKbd")->setBounds (halves[1]);
}

void VeltaneEditor::Face::layoutMixer() { placeKnobsVector (schemeOf (*mixer).knobBand, knobsIn.at (mixer)); }

void VeltaneEditor::Face::layoutFilter()
{
    const auto s = schemeOf (*filter);
    placeKnobsVector (s.knobBand, knobsIn.at (filter));
    const auto cw = s.contentWidth;
    // With a content width of 224 the two selectors get 108 each around a gap of 8. In a very
    // narrow section the second one gets only what the first and the gap leave.
    const auto keyboardW = std::min (cw, (cw - 8) / 2);
    selector ("filtKbd")->setBounds (selectorOn (s.row1, margin, keyboardW));
    auto left = cw - keyboardW;
    const auto gap = std::min (left, 8);
    left -= gap;
    selector ("filtRev")->setBounds (selectorOn (s.row1, margin + keyboardW + gap, std::min (left, (cw - 8) / 2)));
}

void VeltaneEditor::Face::layoutEnvelope (Section* section, EnvelopeDisplay& display)
{
    const auto s = schemeOf (*section);
    placeKnobsVector (s.knobBand, knobsIn.at (section));
    // The display is 34 high and centred in the 84-pixel block, so it starts 25 pixels below the
    // block's top.
    display.setBounds (margin + 5, s.block.getY() + (s.block.getHeight() - 34) / 2, s.contentWidth - 10, 34);
}

void VeltaneEditor::Face::layoutPolyMod() { layoutKnobsHalvesAndWide (polyMod, "pmToFreqA", "pmToPWA", "pmToFilter"); }

void VeltaneEditor::Face::layoutLfo()
{
    const auto s = schemeOf (*lfo);
    const auto cw = s.contentWidth;
    placeKnobsVector (s.knobBand, knobsIn.at (lfo));
    const auto thirds = splitRow (s.row1, 3);
    toggle ("lfoSaw")->setBounds (thirds[0]);
    toggle ("lfoTri")->setBounds (thirds[1]);
    toggle ("lfoSqr")->setBounds (thirds[2]);

    const auto L = std::min (cw, 46);
    wheelModLabel.setBounds (s.row2.withWidth (L).withTrimmedTop (4));
    // Three switches and two 4-pixel gaps share what the caption leaves: (224 - 8 - 46) / 3 = 56
    // each, at x 60, 120 and 180.
    const auto part = (cw - 8 - L) / 3;
    auto x = margin + L;
    for (const auto* id : {"wmFreqA", "wmFreqB", "wmFilter"})
    {
        toggle (id)->setBounds (x, s.row2.getY(), part, s.row2.getHeight());
        x += part + 4;
    }
    // The third row lines up under the switches, past the "wheel-mod" caption.
    const auto pw = ((2 * std::max (cw - 46, 0)) / 3 - 4) / 2;
    // 60 is the margin plus the caption's full 46. A content width of 224 gives pw = (118 - 4) / 2
    // = 57, so this row matches the one above to within a pixel.
    toggle ("wmPWA")->setBounds (60, s.row3.getY(), pw, s.row3.getHeight());
    toggle ("wmPWB")->setBounds (60 + pw + 4, s.row3.getY(), pw, s.row3.getHeight());
}

void VeltaneEditor::Face::layoutVoice()
{
    const auto s = schemeOf (*voice);
    const auto cw = s.contentWidth;
    placeKnobsVector (s.knobBand, knobsIn.at (voice));
    auto x = margin, left = cw;
    // Cuts from the left and advances x and left by reference, so the calls must run in screen
    // order. It never hands out more than is left.
    const auto take = [&] (int width)
    {
        const auto w = std::min (left, width);
        const auto at = x;
        x += w;
        left -= w;
        return juce::Range<int> (at, at + w);
    };
    // Two gaps of 6 come off first. With a content width of 221 the first two selectors get 69
    // each and the last takes the remaining 71.
    const auto third = (cw - 12) / 3;
    const auto voices = take (third);
    take (6);
    const auto glideMode = take (third);
    take (6);
    const auto stack = take (left);
    selector ("voices")->setBounds (selectorOn (s.row1, voices.getStart(), voices.getLength()));
    selector ("glideMode")->setBounds (selectorOn (s.row1, glideMode.getStart(), glideMode.getLength()));
    selector ("uniVoices")->setBounds (selectorOn (s.row1, stack.getStart(), stack.getLength()));
    toggle ("unison")->setBounds (s.row2);
}

void VeltaneEditor::Face::layoutMaster()
{
    const auto s = schemeOf (*master);
    const auto cw = s.contentWidth;
    placeKnobsVector (s.knobBand, knobsIn.at (master));
    // The switches stack in the left half and the selector stands in the right. A width of 221
    // gives 106 for the switches, a gap of 8 and 107 for the selector.
    const auto half = std::max (0, (cw - 8) / 2);
    toggle ("relOn")->setBounds (s.row1.withWidth (half));
    toggle ("lfoSync")->setBounds (s.row2.withWidth (half));
    selector ("lfoDiv")->setBounds (selectorOn (s.row1, margin + half + 8, std::max (0, cw - half - 8)));
}

void VeltaneEditor::Face::layoutTone()
{
    placeKnobsVector (advancedKnobArea (*tone), knobsIn.at (tone));
    // The Routing selector stands in the band above the knobs, on the right like a module's Sel,
    // clear of the title.
    const auto cw = std::max (0, tone->getWidth() - 2 * margin);
    const auto rowH = std::min (std::max (0, tone->getHeight() - contentTop), 24);
    const auto w = std::max (0, (cw - 4) / 2);
    // Starts at 22, 13 above the content, to make room for the caption, and ends at 59 with a full
    // row, clear of the knobs that begin at 73.
    selector ("fxRouting")->setBounds (margin + cw - w, 22, w, rowH + 13);
}

// The labels of the current model decide which controls show, what they say and how the row is
// shared, so this has to run again whenever the model changes. An empty label means the model
// doesn't use that control. The switches, selectors and knobs looked up here must all exist, since
// they are used without a null check.
void VeltaneEditor::Face::layoutSlot (int m)
{
    const auto id = static_cast<ModuleId> (m);
    const juce::String p = modulePrefix (id);
    auto* section = moduleSections[(size_t) m];
    const auto count = moduleModels (id).count;
    const auto* modelValue = modelValues[(size_t) m];
    // A missing value counts as model 0, and a value out of range is held to the nearest model. A
    // module without models also gives 0.
    const auto model = modelValue != nullptr ? juce::jlimit (0, std::max (count - 1, 0), (int) modelValue->load()) : 0;
    const auto labels = moduleLabels (id, model);

    auto* s1 = toggle (p + "S1");
    auto* s2 = toggle (p + "S2");
    auto* sel = selector (p + "Sel");
    s1->setButtonText (labels.s1);
    s1->setVisible (labels.s1.isNotEmpty());
    s2->setButtonText (labels.s2);
    s2->setVisible (labels.s2.isNotEmpty());
    sel->setVisible (labels.selector.isNotEmpty());
    if (labels.selector.isNotEmpty())
    {
        sel->setLabel (labels.selector);
        sel->setChoices (labels.choices);
    }

    struct Item
    {
        juce::Component* component;
        int weight;
        bool isSelector;
    };
    // The weights are shares of the row among the controls that are present, and the order here is
    // the order on screen. The model selector is always there, so the list is never empty and the
    // total weight is never zero.
    std::vector<Item> items{{selector (p + "Model"), 46, true}};
    if (labels.s1.isNotEmpty())
        items.push_back ({s1, 20, false});
    if (labels.s2.isNotEmpty())
        items.push_back ({s2, 20, false});
    if (labels.selector.isNotEmpty())
        items.push_back ({sel, 26, true});

    const auto cw = std::max (0, section->getWidth() - 2 * margin);
    const auto rowH = std::min (std::max (0, section->getHeight() - contentTop), 24);
    const auto n = (int) items.size();
    auto totalWeight = 0;
    for (const auto& item : items)
        totalWeight += item.weight;
    const auto avail = cw - 4 * (n - 1);
    auto x = margin, left = cw, given = 0;
    for (int i = 0; i < n; ++i)
    {
        // The last item takes the rest, so rounding loses no pixels. With all four controls in a
        // width of 308, 296 pixels are shared over a weight of 112: 121, 52, 52 and then 71.
        const auto wanted = i < n - 1 ? items[(size_t) i].weight * avail / totalWeight : avail - given;
        given += wanted;
        const auto w = std::max (0, std::min (left, wanted));
        // Selectors start 13 pixels higher to hold their caption, yet end level with the switches:
        // 22 + 37 and 35 + 24 are both 59.
        if (items[(size_t) i].isSelector)
            items[(size_t) i].component->setBounds (x, 22, w, rowH + 13);
        else
            items[(size_t) i].component->setBounds (x, contentTop, w, rowH);
        x += w;
        left -= w;
        const auto gap = std::min (left, 4);
        x += gap;
        left -= gap;
    }

    std::vector<Knob*> visible;
    // Knob ids end in A to F. Only the visible knobs go into the list, so hidden ones leave no
    // gaps.
    for (int k = 0; k < 6; ++k)
    {
        auto* knobK = knob (p + juce::String::charToString ((juce::juce_wchar) ('A' + k)));
        knobK->setLabel (labels.knobs[k]);
        knobK->setVisible (labels.knobs[k].isNotEmpty());
        // This reads the knob's own flag, set just above, so it works even while the face itself
        // is not on screen.
        if (knobK->isVisible())
            visible.push_back (knobK);
    }
    // Added after the lettered knobs, so it is always the last one placed; it shows for any module
    // that has a model.
    auto* mix = knob (p + "Mix");
    mix->setVisible (count >= 1);
    if (mix->isVisible())
        visible.push_back (mix);

    placeKnobsVector (advancedKnobArea (*section), visible);
}
