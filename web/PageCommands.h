#pragma once

#include "web/Bridge.h"
#include "processor/TarnwickProcessor.h"

#include <functional>
#include <memory>
#include <set>

namespace vltn::web
{
/** The native function "veltane" of one editor: the page's commands and the state objects it answers
    with. It owns nothing; the editor keeps the open gestures and the state-file dialog, and a handler
    may be made for each call. Message thread only.

    Commands: "init", "snapshot", "preset", "begin", "end", "set", "midi", "resize", "release",
    "rate", "saveUser", "save", "load"; unknown names and too few arguments get a plain state object. */
class PageCommands
{
public:
    /** Opens the state-file dialog, saving when isSave is true. */
    using DialogOpener = std::function<void (bool isSave)>;

    /** editor is the processor's editor: the target of "resize" and of the posted calls' safety checks. */
    PageCommands (TarnwickProcessor& processor, juce::AudioProcessorEditor& editor, std::set<juce::String>& gestures,
                  std::unique_ptr<juce::FileChooser>& stateChooser);

    /** Replaces the platform's file dialog, for programs without a display. */
    void setDialogOpener (DialogOpener opener) { openDialog = std::move (opener); }

    /** Runs one call: args[0] is the command name; completion is called exactly once, before return. */
    void command (const juce::Array<juce::var>& args, const NativeFunctionCompletion& completion);

    /** The state object; with init also the parameter descriptions, program list and captions. */
    juce::var snapshot (bool init);

private:
    TarnwickProcessor& processor;
    juce::AudioProcessorEditor& editor;
    std::set<juce::String>& gestures;
    DialogOpener openDialog;
};

/** What an editor's end does to the page's state: releases the page's notes and closes every
    gesture still open, so the host never sees a gesture without its end. */
void closePage (TarnwickProcessor& processor, std::set<juce::String>& gestures);
} // namespace vltn::web
