/*
 * Moves a processor's state between memory and disk, directly or through an asynchronous file
 * dialog. The dialog's completion runs after the opening call has returned and ends in the same
 * save or load routine. Both routines give up on an empty blob before they change the file or the
 * processor.
 */
#include "web/StateFiles.h"

#include "base/SafeFile.h"

namespace vltn::web
{
bool saveStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    if (blob.isEmpty())
        return false;

    return replaceFileAtomically (file, blob.getData(), blob.getSize());
}

bool loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    // A fifo or device would block the message thread or never end; only a plain file is read.
    juce::MemoryBlock blob;
    // A zero-byte file passes the size limit, so emptiness is checked separately.
    if (!readRegularFileNoLargerThan (file, maxStateFileBytes, blob) || blob.isEmpty())
        return false;

    // The cast cannot overflow: the cap of 4194303 is far below the int maximum, 2147483647.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return true;
}

void openStateDialog (juce::Component& owner, juce::AudioProcessor& processor, std::unique_ptr<juce::FileChooser>& chooser,
                      bool isSave)
{
    // The caller's pointer must keep the chooser alive until completion, as launchAsync returns at
    // once.
    chooser = std::make_unique<juce::FileChooser> (isSave ? "Save Veltane state" : "Load Veltane state",
                                                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                   "*.veltanestate", true, false, nullptr);

    const auto flags = isSave ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooser->launchAsync (
        flags,
        [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), &processor, isSave] (const juce::FileChooser& dialog)
        {
            // Comes before any use of processor, a plain reference that owner must not outlive.
            if (safeOwner == nullptr)
                return;
            const auto file = dialog.getResult();
            // Cancelling yields a default File.
            if (file == juce::File())
                return;
            if (isSave)
                saveStateFile (processor, file);
            else
                loadStateFile (processor, file);
        });
}
} // namespace vltn::web
