/*
 * Moves the processor through the preset list by program number and shows where it stands, reading
 * the processor and library afresh at each paint. A timer compares the processor's generation
 * counter with the last one seen to decide when to repaint. Saving runs from the name dialog
 * through the name check and, if the name is taken, a question, to the write and the load of the
 * new preset. Dialogs answer later, so their callbacks hold a weak reference and return if the bar
 * has gone.
 */
#include "editor/PresetBar.h"

#include "base/SafeText.h"
#include "editor/LookAndFeel.h"
#include "presets/PresetLibrary.h"
#include "processor/PluginProcessor.h"

namespace vltn
{
namespace
{
// Limits both the dialog's input and the stored name. The cut can land just after a space, hence
// the second trim in typedName: 63 letters, a space and another word are cut to 64 characters,
// then trimmed to 63.
constexpr int maxNameLength = 64;

bool isUserPreset (const ProgramList& programs, int program)
{
    // The range is tested before originOf, because a negative program cast to size_t would become
    // a huge index.
    return program >= 0 && program < (int) programs.size() && !programs.originOf ((size_t) program).isFactory;
}

/** A typed name as it is stored: no control characters, trimmed, at most 64 characters. */
juce::String typedName (const juce::String& typed) { return cleanName (typed).trim().substring (0, maxNameLength).trim(); }

/** The file that user preset `program` was read from, or a null File when it is no longer there. */
juce::File fileOfUserPreset (const ProgramList& programs, int program)
{
    const auto file = isUserPreset (programs, program) ? programs.originOf ((size_t) program).file : juce::File();
    return file.existsAsFile() ? file : juce::File();
}

/** Removes file when it lies directly inside the bank's folder, and rescans the bank. */
bool deleteUserPresetFile (UserBank& bank, const juce::File& file)
{
    // The tests run left to right, so deleteFile is reached only for an existing file whose parent
    // is the bank's folder; one in a subfolder is refused. On failure the bank is not rescanned.
    if (file == juce::File() || file.getParentDirectory() != bank.folder() || !file.existsAsFile() || !file.deleteFile())
        return false;
    bank.refresh();
    return true;
}
} // namespace

PresetBar::PresetBar (VeltaneAudioProcessor& p) : processor (p), library (p.getPresetLibrary())
{
    askOkCancel = [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        // With a callback the box returns at once and the answer comes later. Cancel reports 0,
        // which becomes false.
        juce::NativeMessageBox::showOkCancelBox (
            juce::MessageBoxIconType::NoIcon, title, message, this,
            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };
    tell = [this] (const juce::String& title, const juce::String& message)
    { juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, this); };

    for (auto* button : {&prevButton, &nextButton, &saveButton, &deleteButton})
        addAndMakeVisible (button);
    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (+1); };
    saveButton.onClick = [this] { saveToUserBank(); };
    deleteButton.onClick = [this] { deleteFromUserBank(); };
    // The browser loads presets through the processor without calling the bar, so the bar polls,
    // eight times a second.
    startTimerHz (8);
}

// The dialog is destroyed while the other members still exist. A callback that arrives afterwards
// finds its weak reference null and stops there.
PresetBar::~PresetBar() { saveDialog.reset(); }

void PresetBar::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (26);
    prevButton.setBounds (top.removeFromLeft (22).reduced (0, 3));
    nextButton.setBounds (top.removeFromRight (22).reduced (0, 3));
    nameArea = top.reduced (4, 1);
    area.removeFromTop (6);

    auto buttons = area.removeFromTop (22);
    // Two halves and the 6-pixel gap fill the row: at width 200 each button gets 97. An odd width
    // leaves one pixel free on the right.
    const auto half = (getWidth() - 6) / 2;
    saveButton.setBounds (buttons.removeFromLeft (half));
    buttons.removeFromLeft (6);
    deleteButton.setBounds (buttons.removeFromLeft (half));

    area.removeFromTop (4);
    statusArea = area.removeFromTop (12);
}

juce::String PresetBar::statusText() const
{
    // 64-bit: a restored state may carry any program number.
    auto text =
        juce::String ((juce::int64) processor.getCurrentProgram() + 1) + "/" + juce::String ((int) library.programs()->size());
    if (const auto saved = (int) library.userBank().presets().size(); saved > 0)
        text << "   " << saved << " saved";
    return text;
}

void PresetBar::paint (juce::Graphics& g)
{
    paintWell (g, nameArea.toFloat());
    if (hovered)
    {
        const auto r = nameArea.toFloat();
        g.setColour (accent::out.withAlpha (0.22f));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                                std::max (0.0f, r.getHeight() - 1.0f), 4.0f, 1.0f);
    }

    auto textBox =
        juce::Rectangle<int> (nameArea.getX() + 8, nameArea.getY(), std::max (0, nameArea.getWidth() - 16), nameArea.getHeight());
    if (isUserPreset (*library.programs(), processor.getCurrentProgram()))
    {
        g.setColour (colour::mod);
        g.fillEllipse ((float) textBox.getX(), (float) (nameArea.getY() + nameArea.getHeight() / 2 - 3), 6.0f, 6.0f);
        // Six pixels for the dot and six of space before the name.
        textBox.removeFromLeft (12);
    }
    g.setFont (Fonts::value (13.0f));
    g.setColour (colour::text);
    // Lower case is for display only; the save dialog starts from the name as the processor gives
    // it.
    g.drawText (processor.getPresetName().toLowerCase(), textBox, juce::Justification::centredLeft, true);

    g.setFont (Fonts::mono (8.5f));
    g.setColour (colour::faint);
    g.drawText (statusText(), statusArea, juce::Justification::centred, false);
}

void PresetBar::timerCallback()
{
    // Tested for inequality, not for growth, so a counter that wrapped or restarted would still
    // cause a repaint.
    if (const auto generation = processor.getPresetGeneration(); generation != lastChangeCount)
    {
        lastChangeCount = generation;
        repaint();
    }
}

void PresetBar::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PresetBar::mouseUp (const juce::MouseEvent& e)
{
    if (nameArea.contains (e.getPosition()) && onOpenBrowser)
        onOpenBrowser();
}

void PresetBar::step (int delta)
{
    const auto n = (juce::int64) library.programs()->size();
    // An empty list would make the remainder below divide by zero.
    if (n <= 0)
        return;
    // A restored program outside the list (its user preset file was removed) names no place in it:
    // forward then starts at the first preset and back at the last, as the page's arrows do.
    const auto current = (juce::int64) processor.getCurrentProgram();
    // C++ keeps the sign of the dividend in a remainder, so n is added before the second one. With
    // 80 presets, stepping back from 0 gives (-1 + 80) % 80 = 79, and stepping on from 79 gives 0.
    const auto next = current < 0 || current >= n ? (delta > 0 ? 0 : n - 1) : ((current + delta) % n + n) % n;
    processor.loadPreset ((int) next);
    repaint();
}

void PresetBar::saveToUserBank()
{
    saveDialog = std::make_unique<juce::AlertWindow> ("save to user bank", "name this patch", juce::MessageBoxIconType::NoIcon);
    saveDialog->addTextEditor ("name", processor.getPresetName(), {}, false);
    if (auto* editor = saveDialog->getTextEditor ("name"))
        editor->setInputRestrictions (maxNameLength);
    saveDialog->addButton ("save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback belongs to this dialog only: a newer dialog that replaced it stays open.
    auto* dialog = saveDialog.get();
    juce::WeakReference<PresetBar> bar (this);
    // The last argument, false, leaves ownership with saveDialog; otherwise the dialog would be
    // deleted twice.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [bar, dialog] (int result)
                                 {
                                     // The bar is tested first, and dialog is only compared as a
                                     // pointer until it is known to be the one the bar still owns.
                                     if (bar == nullptr || bar->saveDialog.get() != dialog)
                                         return;
                                     // The text is copied out before reset destroys the dialog,
                                     // which is closed before saveAs can open a question of its
                                     // own.
                                     const auto name = dialog->getTextEditorContents ("name");
                                     bar->saveDialog.reset();
                                     if (result == 1)
                                         bar->saveAs (name);
                                 }),
                             false);
}

void PresetBar::saveAs (const juce::String& typed)
{
    const auto name = typedName (typed);
    if (name.isEmpty())
        return;

    // The bank replaces only a preset of exactly this name; any other name gets a file of its own.
    const auto& saved = library.userBank().presets();
    // The comparison respects case, so "Pad" and "pad" count as two names although the bar draws
    // both alike.
    if (std::none_of (saved.begin(), saved.end(), [&] (const Preset& p) { return p.name == name; }))
    {
        writeUserPreset (name);
        return;
    }
    juce::WeakReference<PresetBar> bar (this);
    askOkCancel ("replace patch", "a patch named \"" + name + "\" is already in the user bank. replace it?",
                 [bar, name] (bool replace)
                 {
                     // The sound is read when the answer arrives, not when the question was asked,
                     // so changes made in between are saved too.
                     if (bar != nullptr && replace)
                         bar->writeUserPreset (name);
                 });
}

void PresetBar::writeUserPreset (const juce::String& name)
{
    auto& bank = library.userBank();
    if (!bank.save (name, processor.currentValues()))
    {
        tell ("save patch", "\"" + name + "\" could not be saved: the user bank folder " + bank.folder().getFullPathName() +
                                " could not be written, or the name leaves no usable file name.");
        return;
    }
    // Fetched after the save, since the new preset is looked up here to find its program number.
    const auto programs = library.programs();
    for (size_t i = 0; i < programs->size(); ++i)
    {
        // A factory preset may bear the same name, so the origin is checked as well; matching by
        // name alone could load the wrong one.
        if (!programs->originOf (i).isFactory && (*programs)[i].name == name)
        {
            processor.loadPreset ((int) i);
            break;
        }
    }
    repaint();
}

void PresetBar::deleteFromUserBank()
{
    const auto programs = library.programs();
    const auto program = processor.getCurrentProgram();
    if (!isUserPreset (*programs, program))
        return;
    // Name and file are fixed before asking. If another preset is loaded while the question is
    // open, the answer still applies to the one it named.
    const auto name = (*programs)[(size_t) program].name;
    const auto file = fileOfUserPreset (*programs, program);

    juce::WeakReference<PresetBar> bar (this);
    askOkCancel ("delete patch", "delete \"" + name + "\" from the user bank?",
                 [bar, name, file] (bool confirmed)
                 {
                     if (bar == nullptr || !confirmed)
                         return;
                     if (!deleteUserPresetFile (bar->library.userBank(), file))
                         bar->tell ("delete patch",
                                    "\"" + name + "\" could not be deleted: " +
                                        (file == juce::File() ? juce::String ("its file is no longer in the user bank folder.")
                                                              : "its file " + file.getFullPathName() + " could not be removed."));
                     auto& p = bar->processor;
                     // Keeps the program number inside the shortened list: if the last of 80,
                     // number 79, was deleted, 78 is loaded. For a lower number, the preset that
                     // now holds that place is loaded.
                     p.loadPreset (std::min (p.getCurrentProgram(), (int) bar->library.programs()->size() - 1));
                     bar->repaint();
                 });
}
} // namespace vltn
