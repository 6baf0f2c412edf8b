/*
 * Saves a juce::PropertiesFile in place of its own writer. A change starts a timer, and
 * saveIfNeeded, run by the timer or called directly, builds the XML and replaces the file in one
 * step. The unsaved mark is cleared after a successful write, not before.
 */
#include "app/platform/SettingsSaver.h"

#include "base/SafeFile.h"
#include "base/SafeXml.h"

#include <iostream>

namespace
{
constexpr int saveDelayMs = 3000; // the framework's own delay after a change
}

SettingsSaver::SettingsSaver (juce::PropertiesFile& s) : settings (s) { settings.addChangeListener (this); }

SettingsSaver::~SettingsSaver() { settings.removeChangeListener (this); }

void SettingsSaver::leaveSavingToUs (juce::PropertiesFile::Options& options)
{
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
}

bool SettingsSaver::saveIfNeeded()
{
    // JUCE timers repeat: without this, a single change would bring a call every three seconds
    // from then on.
    stopTimer();
    // Held through the write, so no other thread's change slips in between building the document
    // and clearing the mark.
    const juce::ScopedLock lock (settings.getLock());
    if (!settings.needsToBeSaved())
        return true;

    // The document the framework writes: one VALUE per key, a value that is XML kept as its element.
    juce::XmlElement document ("PROPERTIES");
    const auto& properties = settings.getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", properties.getAllKeys()[i]);
        const auto& value = properties.getAllValues()[i];
        // Text that parses as XML, such as a stored audioSetup, becomes a child element; any other
        // text goes into the val attribute.
        if (auto child = vltn::parseUntrustedXml (value.toRawUTF8(), value.getNumBytesAsUTF8()))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", value);
    }

    juce::MemoryOutputStream text;
    document.writeTo (text, {});
    const auto file = settings.getFile();
    file.getParentDirectory().createDirectory();
    if (!vltn::replaceFileAtomically (file, text.getData(), text.getDataSize()))
    {
        if (!hasToldFailure)
            std::cerr << "Tarnwick Veltane Trell: the settings file \"" << file.getFullPathName()
                      << "\" could not be written (is the disk full?); it keeps what it held before.\n";
        hasToldFailure = true;
        return false;
    }
    settings.setNeedsToBeSaved (false);
    return true;
}

// Starting a running timer again restarts its countdown, so changes less than three seconds apart
// are written once, after the last.
void SettingsSaver::changeListenerCallback (juce::ChangeBroadcaster*) { startTimer (saveDelayMs); }

void SettingsSaver::timerCallback() { saveIfNeeded(); }
