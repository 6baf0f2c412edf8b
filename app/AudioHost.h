#pragma once

#include "app/HostedInstrument.h"
#include "app/JackMidiInput.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** Joins the frame's plug-in holder to what the framework leaves out on Linux: while the audio
    device is JACK's, a JACK MIDI input whose events reach the instrument at their sample positions;
    and MIDI program changes from any input, which load presets. The holder's player plays a
    HostedInstrument around the holder's processor; when the frame makes a new processor ("Reset to
    default state") and plays it bare, the next timer tick wraps it again. */
class AudioHost : private juce::ChangeListener, private juce::Timer
{
public:
    /** Message thread: starts feeding the holder's processor. */
    explicit AudioHost (juce::StandalonePluginHolder& holder);
    /** Leaves the holder's player playing nothing; the frame's own shutdown follows. */
    ~AudioHost() override;

    /** The output the framework's JACK device type offers first, or empty when no JACK server
        runs. Quiet: libjack's complaints about a missing server are not shown. */
    static juce::String findJackOutput();

    /** Stops libjack from printing to standard error (while probing for a server), or lets it
        print again. */
    static void setJackQuiet (bool isQuiet);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void wrapProcessor();
    void updateJackMidi();

    juce::StandalonePluginHolder& holder;
    JackMidiInput jackMidi;
    HostedInstrument hosted{jackMidi};

    JUCE_DECLARE_NON_COPYABLE (AudioHost)
};
