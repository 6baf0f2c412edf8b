/*
 * Puts a wrapper between the holder's player and the holder's processor, and keeps a JACK MIDI
 * client open while the audio device is JACK's. Device changes arrive through the change listener;
 * a timer restores the wrapper and hands the program changes it has collected to the real
 * processor. The constructor wraps before the timer starts, and the destructor stops timer and
 * listener before it empties the player.
 */
#include "app/AudioHost.h"

#include <cstdio>

namespace
{
// Program changes are applied on the message thread; this is how long one may wait for it.
constexpr int pollMs = 20;

const char* const midiClientName = JucePlugin_Name " MIDI";

void dropJackMessage (const char*) {}
void printJackMessage (const char* message) { std::fprintf (stderr, "%s\n", message); }
} // namespace

AudioHost::AudioHost (juce::StandalonePluginHolder& holderToUse) : holder (holderToUse)
{
    wrapProcessor();
    holder.deviceManager.addChangeListener (this);
    updateJackMidi();
    startTimer (pollMs);
}

AudioHost::~AudioHost()
{
    stopTimer();
    holder.deviceManager.removeChangeListener (this);
    if (holder.player.getCurrentProcessor() == &hosted)
        holder.player.setProcessor (nullptr);
    jackMidi.close();
}

juce::String AudioHost::findJackOutput()
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    setJackQuiet (true);
    jack->scanForDevices();
    setJackQuiet (false);
    // An index outside the list gives an empty string, so a scan that found no server needs no
    // check here.
    return jack->getDeviceNames (false)[jack->getDefaultDeviceIndex (false)];
}

void AudioHost::setJackQuiet (bool isQuiet)
{
    jack_set_error_function (isQuiet ? dropJackMessage : printJackMessage);
    jack_set_info_function (isQuiet ? dropJackMessage : printJackMessage);
}

void AudioHost::changeListenerCallback (juce::ChangeBroadcaster*) { updateJackMidi(); }

void AudioHost::timerCallback()
{
    auto* processor = holder.processor.get();
    if (processor != nullptr && holder.player.getCurrentProcessor() == processor)
        wrapProcessor();

    const int program = hosted.takeProgramChange();
    // A number beyond the instrument's presets is dropped; it has already been taken, so the next
    // tick does not retry it.
    if (processor != nullptr && program >= 0 && program < processor->getNumPrograms())
        processor->setCurrentProgram (program);
}

void AudioHost::wrapProcessor()
{
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return;

    // Released before the wrapper prepares it again; the other order would leave it released.
    holder.player.setProcessor (nullptr);
    hosted.setInstrument (processor);
    holder.player.setProcessor (&hosted);
}

void AudioHost::updateJackMidi()
{
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    const bool isOnJack = device != nullptr && device->isOpen() && device->getTypeName() == "JACK";

    // The device manager can report a change while JACK stays the device; an open client is then
    // kept, as reopening would lose its port connections.
    if (isOnJack && !jackMidi.isOpen())
        jackMidi.open (midiClientName);
    else if (!isOnJack && jackMidi.isOpen())
        jackMidi.close();
}
