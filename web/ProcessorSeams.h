#pragma once

#include "processor/TarnwickProcessor.h"

#include <functional>
#include <vector>

namespace vltn::web
{
/** One entry of the program list as the page sees it. */
struct ProgramEntry
{
    juce::String name, category;
};

/** The processor and preset-library calls the editor makes that those parts do not offer yet.

    Each entry stands for exactly one call (named in its comment); the defaults are neutral
    stand-ins that change nothing, and tests may put recorders in their place. Once the call
    exists, the default forwards to it. Message thread only. */
struct ProcessorSeams
{
    /** TarnwickProcessor::uiMidi: queue one page event (status as given, data already 0..127). */
    std::function<void (TarnwickProcessor&, int status, int data1, int data2)> uiMidi;
    /** TarnwickProcessor::releaseUiNotes: forget the page's notes and end them at the next block. */
    std::function<void (TarnwickProcessor&)> releaseUiNotes;
    /** The key display's heldKeys flag of a note 0..127. */
    std::function<bool (TarnwickProcessor&, int note)> isKeyHeld;
    /** lastBend, 0..16383 with 8192 the centre. */
    std::function<int (TarnwickProcessor&)> lastBend;
    /** lastMod, 0..127. */
    std::function<int (TarnwickProcessor&)> lastMod;
    /** VeltaneAudioProcessor::getPresetName: "INIT" when the current program is outside the list. */
    std::function<juce::String (TarnwickProcessor&)> presetName;
    /** VeltaneAudioProcessor::currentValues: plain values in preset id order. */
    std::function<std::vector<float> (TarnwickProcessor&)> currentValues;
    /** vltn::getAllPresets: the program list in program order. */
    std::function<std::vector<ProgramEntry>()> programs;
    /** vltn::ratings().get: 0 none, 1 up, 2 down. */
    std::function<int (const juce::String& name)> rating;
    /** vltn::ratings().set: setting the stored verdict again clears it. */
    std::function<void (const juce::String& name, int verdict)> setRating;
    /** vltn::userBank().save: true when the preset file was written. */
    std::function<bool (const juce::String& name, const std::vector<float>& values)> saveUserPreset;
};

/** The seams in use; the defaults until replaced. */
ProcessorSeams& processorSeams();

/** The seams' defaults, for tests that put them back. */
ProcessorSeams defaultProcessorSeams();

/** True when name may become a user preset or a ratings entry: not empty once trimmed, no control
    characters (a TAB or line break would split a line of the ratings file), and a legal file name
    that is not empty. */
bool isSafePresetName (const juce::String& name);
} // namespace vltn::web
