#pragma once

#include "editor/EnvelopeDisplay.h"
#include "editor/Knob.h"
#include "editor/LookAndFeel.h"
#include "editor/OutputMeter.h"
#include "editor/PresetBar.h"
#include "editor/PresetBrowser.h"
#include "editor/Ribbon.h"
#include "editor/Section.h"
#include "editor/Selector.h"
#include "editor/Switch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class VeltaneAudioProcessor;

/** The component-based editor of the base processor: one fixed panel, the face, drawn at its
    natural size and scaled uniformly to the window. */
class VeltaneEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int faceWidth = 1060;
    static constexpr int mainHeight = 757;
    static constexpr int advancedHeight = 1429;

    class Face;

    explicit VeltaneEditor (VeltaneAudioProcessor&);
    ~VeltaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Resize limits, aspect ratio and size from the face's current size and the display. */
    void fitToFace();

    /** The face's size; 1060 x 757 without a face. */
    juce::Rectangle<int> naturalSize() const;

    Face* getFace() const noexcept { return face.get(); }

private:
    void setAdvanced (bool isOn);

    vltn::VeltaneLookAndFeel lookAndFeel;
    std::unique_ptr<Face> face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltaneEditor)
};

/** The panel: header, twelve main sections, nine advanced sections (shown on demand), the note
    ribbon and the preset browser. Its 20 Hz timer relays the face out when a module changes model,
    lights the brackets of modified sections and lets the glow follow the output level. */
class VeltaneEditor::Face : public juce::Component, private juce::Timer
{
public:
    explicit Face (VeltaneAudioProcessor&);
    ~Face() override;

    /** Called with the advanced button's new state; the editor sets it. */
    std::function<void (bool)> onAdvancedChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Places n knobs centred in rows of 55-pixel cells inside area. */
    static void placeKnobsVector (juce::Rectangle<int> area, const std::vector<vltn::Knob*>& knobs);

    /** Shows or hides the Tone & Touch section, the eight module sections and the FX switch. */
    void showAdvancedSections (bool show);
    bool isAdvanced() const noexcept { return advancedButton.getToggleState(); }

    const std::vector<std::unique_ptr<vltn::Section>>& getSections() const noexcept { return sections; }
    juce::TextButton& getAdvancedButton() noexcept { return advancedButton; }
    vltn::PresetBar& getPresetBar() noexcept { return presetBar; }
    vltn::PresetBrowser& getBrowser() noexcept { return *browser; }

protected:
    void timerCallback() override;

private:
    vltn::Section* addSection (const juce::String& title, juce::Colour accent);
    vltn::Knob* addKnob (vltn::Section*, const juce::String& id, const juce::String& caption,
                         vltn::Glyph glyph = vltn::Glyph::none);
    vltn::Switch* addSwitch (vltn::Section*, const juce::String& id, const juce::String& caption);
    vltn::Selector* addSelector (vltn::Section*, const juce::String& id, const juce::String& caption);
    void registerParameter (vltn::Section*, const juce::String& id);

    vltn::Knob* knob (const juce::String& id) const;
    vltn::Switch* toggle (const juce::String& id) const;
    vltn::Selector* selector (const juce::String& id) const;

    void layoutKnobsHalvesAndWide (vltn::Section*, const char* leftId, const char* rightId, const char* wideId);
    void layoutOscA();
    void layoutOscB();
    void layoutMixer();
    void layoutFilter();
    void layoutEnvelope (vltn::Section*, vltn::EnvelopeDisplay&);
    void layoutPolyMod();
    void layoutLfo();
    void layoutVoice();
    void layoutMaster();
    void layoutTone();
    void layoutSlot (int m);

    /** The glow as the panel draws it. */
    float shownGlow() const noexcept;

    VeltaneAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    vltn::PresetBar presetBar;
    vltn::OutputMeter meter;
    vltn::Ribbon ribbon;
    std::unique_ptr<vltn::PresetBrowser> browser;
    float glow = 0.0f;
    float lastPaintedGlow = -1.0f; // as drawn
    int slotModel[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    juce::TextButton advancedButton{"advanced"};
    juce::Label wheelModLabel;
    std::unique_ptr<vltn::Switch> fxSwitch;
    std::vector<std::unique_ptr<vltn::Section>> sections;
    std::vector<std::unique_ptr<vltn::Knob>> knobs;
    std::vector<std::unique_ptr<vltn::Switch>> switches;
    std::vector<std::unique_ptr<vltn::Selector>> selectors;
    std::unique_ptr<vltn::EnvelopeDisplay> filterEnvDisplay, ampEnvDisplay;

    vltn::Section *oscA = nullptr, *oscB = nullptr, *mixer = nullptr, *filter = nullptr, *filterEnv = nullptr, *ampEnv = nullptr,
                  *lfo = nullptr, *polyMod = nullptr, *voice = nullptr, *master = nullptr, *tone = nullptr, *preset = nullptr,
                  *output = nullptr;
    std::array<vltn::Section*, 8> moduleSections{};
    // Read on every tick, so looked up once.
    std::array<const std::atomic<float>*, 8> modelValues{};
    // Every control by its parameter id, for the layout.
    std::map<juce::String, vltn::Knob*> knobById;
    std::map<juce::String, vltn::Switch*> switchById;
    std::map<juce::String, vltn::Selector*> selectorById;
    // Each section's knobs in the order they were made, which is the order they are placed in.
    std::map<vltn::Section*, std::vector<vltn::Knob*>> knobsIn;
    juce::Rectangle<int> wordmarkArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Face)
};
