/*
 * Lays a dimmed overlay with a card over the panel, where a search box and two columns choose the
 * preset to load. BrowserColumn only draws rows and reports the clicked row number; PresetBrowser
 * fills the columns and gives the rows meaning. A category click or a change in the search text
 * rebuilds the preset rows together with visibleIndices, which turns a row back into a program
 * number. A preset click loads that program from the message loop, then refreshes the highlight
 * and calls onPick. Escape or a click outside the card hides the overlay.
 */
#include "editor/PresetBrowser.h"

#include "editor/LookAndFeel.h"
#include "presets/PresetLibrary.h"
#include "processor/PluginProcessor.h"

namespace vltn
{
BrowserColumn::BrowserColumn (float size, bool presetStyle) : fontSize (size), isPresetColumn (presetStyle)
{
    list.setModel (this);
    // Preset rows are more widely spaced: a font size of 20 would give 39 pixels here against 34
    // for categories.
    list.setRowHeight (juce::roundToInt (fontSize * (isPresetColumn ? 1.95f : 1.7f)));
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, colour::text.withAlpha (0.22f));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    list.getViewport()->setScrollBarThickness (5);
    addAndMakeVisible (list);
}

// The column is its own list's model, so it detaches itself before its members are destroyed.
BrowserColumn::~BrowserColumn() { list.setModel (nullptr); }

void BrowserColumn::resized() { list.setBounds (getLocalBounds()); }

int BrowserColumn::getNumRows() { return rows.size(); }

void BrowserColumn::setRows (const juce::StringArray& texts, int selected)
{
    rows = texts;
    // Marks go by row number and would land on the wrong texts once the rows change.
    marks.clear();
    selectedRow = selected;
    // Makes the list ask getNumRows again, so rows must already be replaced. The repaint covers
    // new texts in an unchanged number of rows.
    list.updateContent();
    list.repaint();
    if (selectedRow >= 0)
        list.scrollToEnsureRowIsOnscreen (selectedRow);
}

void BrowserColumn::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // ListBox may ask for rows beyond the last one to fill its visible height.
    if (row < 0 || row >= rows.size())
        return;
    auto w = (float) width - (isPresetColumn ? 26.0f : 20.0f);
    auto x = isPresetColumn ? 16.0f : 14.0f;
    // The highlight follows selectedRow, set by the owner; the list's own selection flag is
    // ignored.
    const auto selected = row == selectedRow;

    if (!isPresetColumn && selected)
    {
        g.setColour (colour::mod);
        g.fillRoundedRectangle (4.0f, (float) height * 0.5f - 7.0f, 2.0f, 14.0f, 1.0f);
    }
    if (isPresetColumn)
    {
        if (const auto mark = marks[row]; mark != 0)
        {
            g.setColour (mark > 0 ? juce::Colour (0xFF6FB28F) : colour::hot);
            g.fillEllipse (x, (float) height * 0.5f - 3.0f, 6.0f, 6.0f);
        }
        // The gutter is taken with or without a mark, so the names line up. In a narrow column it
        // shrinks to what is left: at width 36, w is 10, the gutter takes 10 and the text gets 0.
        const auto gutter = std::min (14.0f, w);
        x += gutter;
        w -= gutter;
    }

    g.setFont (Fonts::value (fontSize));
    g.setColour (selected ? colour::text : colour::text.withAlpha (isPresetColumn ? 0.44f : 0.34f));
    g.drawText (rows[row].toLowerCase(), juce::Rectangle<float> (x, 0.0f, std::max (0.0f, w), (float) height),
                juce::Justification::centredLeft, true);
}

void BrowserColumn::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (onRowClicked && row >= 0 && row < rows.size())
        onRowClicked (row);
}

PresetBrowser::PresetBrowser (VeltaneAudioProcessor& p, std::function<void (int)> pick) :
    processor (p), library (p.getPresetLibrary()), onPick (std::move (pick))
{
    setWantsKeyboardFocus (true);

    search.setTextToShowWhenEmpty ("search", colour::faint);
    search.setFont (Fonts::value (14.0f));
    search.setColour (juce::TextEditor::backgroundColourId, colour::well);
    search.setColour (juce::TextEditor::outlineColourId, colour::rule);
    search.setColour (juce::TextEditor::focusedOutlineColourId, colour::mod.withAlpha (0.5f));
    search.setColour (juce::TextEditor::textColourId, colour::text);
    search.setColour (juce::TextEditor::highlightColourId, colour::mod.withAlpha (0.3f));
    search.setIndents (10, 6);
    search.addListener (this);

    addAndMakeVisible (search);
    addAndMakeVisible (categoryColumn);
    addAndMakeVisible (presetColumn);

    categoryColumn.onRowClicked = [this] (int row)
    {
        // Set first, because both rebuilds read it. While a search is active the click moves the
        // category highlight but leaves the matches as they are.
        selectedCategory = row;
        rebuildCategories();
        rebuildPresets();
    };
    presetColumn.onRowClicked = [this] (int row)
    {
        if (row < 0 || row >= (int) visibleIndices.size())
            return;
        // Loaded after the click has been handled, from the message loop.
        juce::WeakReference<PresetBrowser> browser (this);
        // The program number is copied now, since visibleIndices may be rebuilt before the
        // deferred call runs.
        const auto index = visibleIndices[(size_t) row];
        juce::MessageManager::callAsync (
            [browser, index]
            {
                if (browser == nullptr)
                    return;
                browser->processor.loadPreset (index);
                // Run after the load so that the highlight moves to the program that is now
                // current.
                browser->rebuildPresets();
                if (browser->onPick)
                    browser->onPick (index);
            });
    };

    categories = getPresetCategories();
    const auto& catalogue = library.catalogue();
    // A category missing from the list gives -1, which is raised to 0, the first row.
    if (const auto current = processor.getCurrentProgram(); current >= 0 && current < (int) catalogue.size())
        selectedCategory = std::max (0, categories.indexOf (catalogue[(size_t) current].category));

    rebuildCategories();
    rebuildPresets();
}

PresetBrowser::~PresetBrowser() { search.removeListener (this); }

void PresetBrowser::rebuildCategories()
{
    const auto& catalogue = library.catalogue();
    juce::StringArray texts;
    // Rows keep the order of categories, so a clicked row number serves directly as an index into
    // it.
    for (const auto& category : categories)
    {
        const auto count = std::count_if (catalogue.begin(), catalogue.end(),
                                          [&] (const Preset& preset) { return preset.category == category; });
        texts.add (category + "   " + juce::String ((int) count));
    }
    categoryColumn.setRows (texts, selectedCategory);
}

void PresetBrowser::rebuildPresets()
{
    // A query of nothing but spaces counts as empty and shows the chosen category.
    const auto query = search.getText().trim().toLowerCase();
    const auto category = categories[selectedCategory];
    visibleIndices.clear();
    juce::StringArray names;
    int selected = -1;

    const auto programs = library.programs();
    const auto& presets = programs->presets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        // A search spans the whole program list and ignores the category.
        const auto taken = query.isNotEmpty() ? preset.name.toLowerCase().contains (query) : preset.category == category;
        if (!taken)
            continue;
        // The size before the add is the row this name will get. If programs 3, 10 and 27 match
        // and 10 is current, selected becomes 1; it stays -1 when the current program is filtered
        // out.
        if ((int) i == processor.getCurrentProgram())
            selected = names.size();
        names.add (preset.name);
        visibleIndices.push_back ((int) i);
    }
    presetColumn.setRows (names, selected);
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor&) { rebuildPresets(); }

// The search box takes the keys while it has the focus, Escape included.
void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&) { setVisible (false); }

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent components.
    if (key != juce::KeyPress::escapeKey)
        return false;
    setVisible (false);
    return true;
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the search box or the columns go to those components, so this sees only the
    // backdrop and the card's bare parts.
    if (!card.contains (e.getPosition()))
        setVisible (false);
}

void PresetBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 1060 x 757 the card is 600 x 430 at (230, 163). Below 660 x 490 it shrinks with the
    // window, keeping a margin of 30 pixels.
    const auto cardW = std::min (w, 660) - 60, cardH = std::min (h, 490) - 60;
    card = {(w - cardW) / 2, (h - cardH) / 2, cardW, cardH};

    auto inner = card.reduced (10);
    search.setBounds (inner.removeFromTop (32).reduced (2));
    inner.removeFromTop (8);
    categoryColumn.setBounds (inner.removeFromLeft (juce::roundToInt ((float) card.getWidth() * 0.34f) - 10).reduced (2, 6));
    inner.removeFromLeft (10);
    presetColumn.setBounds (inner.reduced (2, 6));
}

void PresetBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.62f));
    const auto r = card.toFloat();
    g.setColour (colour::card);
    g.fillRoundedRectangle (r, 14.0f);
    g.setColour (colour::rule);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                            std::max (0.0f, r.getHeight() - 1.0f), 14.0f, 1.0f);
    g.setColour (colour::sunk);
    // The sunk panel lies behind the category column, so its 0.34 and 52 must change along with
    // resized(), where the column area starts 10 + 32 + 8 = 50 pixels below the card's top.
    g.fillRoundedRectangle (r.getX() + 10.0f, r.getY() + 52.0f, 0.34f * r.getWidth(),
                            std::max (0.0f, r.getBottom() - 10.0f - (r.getY() + 52.0f)), 10.0f);
}
} // namespace vltn
