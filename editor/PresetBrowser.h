#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VeltaneAudioProcessor;

namespace vltn
{
class PresetLibrary;

/** One scrolling column of the browser: category rows or preset rows. */
class BrowserColumn : public juce::Component, public juce::ListBoxModel
{
public:
    /** A column whose rows are fontSize high text, in preset style (a gutter before each name) or
        category style (a marker on the selected row). */
    BrowserColumn (float fontSize, bool isPresetColumn);
    ~BrowserColumn() override;

    /** Called with the row a click landed on. */
    std::function<void (int)> onRowClicked;

    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** New row texts and the highlighted row (-1 for none), scrolled into view. */
    void setRows (const juce::StringArray& texts, int selected);
    const juce::StringArray& getRows() const noexcept { return rows; }
    int getSelectedRow() const noexcept { return selectedRow; }

private:
    juce::ListBox list;
    juce::StringArray rows;
    // Per-row marks drawn in the preset gutter (positive green, negative hot); nothing fills them yet.
    juce::Array<int> marks;
    int selectedRow = -1;
    float fontSize;
    bool isPresetColumn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserColumn)
};

/** The preset picker over the dimmed face: a search box, the ten categories with their counts, and
    the presets of the selected category or of the search. Escape or a click beside the card hides
    it; a pick loads the preset and leaves the browser open. */
class PresetBrowser : public juce::Component, private juce::TextEditor::Listener
{
public:
    /** The browser of the processor's preset library; onPick is called with the index of every
        preset loaded from it. */
    PresetBrowser (VeltaneAudioProcessor&, std::function<void (int)> onPick);
    ~PresetBrowser() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void rebuildCategories();
    void rebuildPresets();

    BrowserColumn& getCategoryColumn() noexcept { return categoryColumn; }
    BrowserColumn& getPresetColumn() noexcept { return presetColumn; }
    juce::TextEditor& getSearchBox() noexcept { return search; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    VeltaneAudioProcessor& processor;
    PresetLibrary& library; // the processor's, so program numbers mean the same to both
    std::function<void (int)> onPick;
    BrowserColumn categoryColumn{14.0f, false};
    BrowserColumn presetColumn{17.0f, true};
    juce::TextEditor search;
    juce::StringArray categories;
    std::vector<int> visibleIndices; // per preset row, its index in the combined list
    int selectedCategory = 0;
    juce::Rectangle<int> card;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBrowser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
} // namespace vltn
