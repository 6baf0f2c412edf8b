#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class VeltaneAudioProcessor;

namespace vltn
{
class PresetLibrary;

/** The preset strip: steps through the combined preset list, shows the current preset's name and
    position, opens the browser from the name box, saves the current sound as a user preset and
    deletes the current user preset. Works on the processor's preset library and keeps no copy of
    its list: everything is read when painting. */
class PresetBar : public juce::Component, private juce::Timer
{
public:
    explicit PresetBar (VeltaneAudioProcessor&);
    ~PresetBar() override;

    /** Called when the name box is clicked. */
    std::function<void()> onOpenBrowser;

    /** How the bar asks a question and reports a failure: message boxes unless a test answers. */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)> askOkCancel;
    std::function<void (const juce::String& title, const juce::String& message)> tell;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Loads the preset delta (+1 or -1) places away, wrapping around the list; from a program
        outside the list, forward gives the first preset and back the last. */
    void step (int delta);

    /** Opens the save dialog on the current preset's name. */
    void saveToUserBank();

    /** Saves the current sound as a user preset named name (control characters removed, trimmed,
        at most 64 characters), asking first when a saved preset has that name, and loads it. */
    void saveAs (const juce::String& name);

    /** Asks, then deletes the file the current user preset was read from. */
    void deleteFromUserBank();

    /** "28/80", with "   3 saved" while the user bank holds presets. */
    juce::String statusText() const;

    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }

protected:
    void timerCallback() override;

private:
    void writeUserPreset (const juce::String& name);

    VeltaneAudioProcessor& processor;
    PresetLibrary& library; // the processor's, so program numbers mean the same to both
    juce::TextButton prevButton{"<"}, nextButton{">"}, saveButton{"SAVE"}, deleteButton{"DELETE"};
    std::unique_ptr<juce::AlertWindow> saveDialog;
    juce::Rectangle<int> nameArea, statusArea;
    int lastChangeCount = -1;
    bool hovered = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace vltn
