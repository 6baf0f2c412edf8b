#pragma once

// Platform workaround: the frame's settings file is cut short.
// Framework: Debian's JUCE 7.0.5, PropertiesFile (juce_PropertiesFile.cpp).
// Symptom: the framework's writer ignores short writes, so a full disk or a file size limit leaves
// a settings file cut short in place, and the instrument's saved state in it is lost at the next
// start.
// Relies on: the framework's settings document (PROPERTIES, one VALUE per key, XML values kept as
// elements), which the framework reads back; app.window and e2e.Window read the file written.
// No longer needed when: the framework's writer checks every write before it renames; then
// app.file_size_limit passes with the options left to the framework.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** Writes the frame's settings file in the framework's own format, but as the instrument writes
    its files: through a flushed temporary file, checked to be whole, renamed into place. The
    framework's writer keeps a file that a full disk or a file size limit cut short, and the
    instrument's saved state in it is lost at the next start. The settings must be opened with
    saving left to this class (doNotSave, no save timer). Message thread only. */
class SettingsSaver : private juce::ChangeListener, private juce::Timer
{
public:
    /** From now on a change to settings is written three seconds later, as the framework does. */
    explicit SettingsSaver (juce::PropertiesFile& settings);
    ~SettingsSaver() override;

    /** Writes the settings when anything changed since the last write. False, with the old file
        kept and the settings still marked unsaved, when the write fails (said once on standard
        error). */
    bool saveIfNeeded();

    /** The options that leave saving to this class. */
    static void leaveSavingToUs (juce::PropertiesFile::Options& options);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::PropertiesFile& settings;
    bool hasToldFailure = false;

    SettingsSaver (const SettingsSaver&) = delete;
    SettingsSaver& operator= (const SettingsSaver&) = delete;
};
