#pragma once

#include "effects/DriveTone.h"
#include "effects/ModuleRack.h"
#include "effects/OutputStage.h"
#include "engine/Synth.h"
#include "presets/ParameterTable.h"
#include "presets/PresetLibrary.h"
#include "processor/MidiEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <atomic>
#include <unordered_map>

/** The 155 host parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createVeltaneLayout();

/** What the choices of the voices, unison voices and LFO division parameters mean. */
namespace pchoice
{
/** Voices for a choice index of "voices" (clamped to 0..9): 1 ("mono") .. 16. */
int voiceCount (int index);
/** Unison voices for a choice index of "uniVoices" (clamped to 0..5): 2 .. 8. */
int unisonCount (int index);
/** Length in quarter notes of a choice index of "lfoDiv" (clamped to 0..13): 4 ("1/1") .. 0.125 ("1/32"). */
float divisionQuarters (int index);
} // namespace pchoice

/** The instrument as the framework sees it: parameters, sound, programs and state. */
class VeltaneAudioProcessor : public juce::AudioProcessor
{
public:
    /** The instrument on presetLibrary's programs; it loads the default program at once. */
    explicit VeltaneAudioProcessor (vltn::PresetLibrary& presetLibrary = vltn::presetLibrary());
    ~VeltaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    /** The component-based editor. Defined beside it in editor/: this folder includes nothing from
        the editors, but every program that makes a processor links the editor's code. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Ends the notes that a subclass started on its own; nothing here. */
    virtual void releaseOwnedNotes();

    /** The preset library whose program list the program numbers index; the editors use the same
        one. Message thread. */
    vltn::PresetLibrary& getPresetLibrary() const noexcept { return library; }

    /** Loads program index of the combined preset list; an index outside the list does nothing. */
    void loadPreset (int index);

    /** The current program's name, or "INIT" when the current program is outside the list. */
    juce::String getPresetName();

    /** The current value of every preset id in plain units; a module's "On" is whether its Mix is above 0. */
    std::vector<float> currentValues() const;

    /** The raw plain-unit value of a parameter id; 0 for an id without a parameter. Message thread. */
    float rawValue (const juce::String& id) const;

    /** Resets every effect and the output stage's memory. Audio thread, or with the callback lock held. */
    void clearEffects();

    /** One page event (status and data bytes as the page sent them); page notes use note source 0. */
    void applyUiMidi (int status, int data1, int data2);

    /** The number of preset loads and state restores so far; editors poll it. Any thread. */
    int getPresetGeneration() const noexcept { return presetGeneration.load(); }

    /** True from a preset load until the next block takes it (and fades out first if anything sounds). */
    bool isPresetChangePending() const noexcept { return presetChanged.load(); }

    /** True from a state restore until the next block takes it (and silences everything at once). */
    bool isHardResetPending() const noexcept { return hardResetPending.load(); }

    /** The 155 parameters; both editors attach to them. */
    juce::AudioProcessorValueTreeState apvts;

    /** What the audio thread publishes after every block, for the displays. */
    struct Meters
    {
        std::atomic<float> peakLevel{0.0f};                    // peak of the last output block
        std::atomic<int> activeVoices{0};                      // the engine's active voices
        std::atomic<std::uint64_t> soundingNotes[2]{{0}, {0}}; // bit n of word w: note 64w + n sounds
    };

    /** The published values, read only; the displays hold on to them. Any thread. */
    const Meters& getMeters() const noexcept { return meters; }
    /** The peak of the last output block. Any thread. */
    float getPeakLevel() const noexcept { return meters.peakLevel.load(); }
    /** The engine's active voices after the last block. Any thread. */
    int getActiveVoiceCount() const noexcept { return meters.activeVoices.load(); }

protected:
    /** One page event, decoded: page notes use note source 0 and ignore the sustain pedal. */
    void applyPageEvent (const vltn::MidiEvent& event);

    // The sound, in the order a block runs it; the tests open them through a subclass.
    vltn::Synth synth;
    vltn::DriveTone driveTone;
    vltn::ModuleRack rack;
    vltn::OutputStage output;
    float fxRamp = 0.0f; // the FX switch crossfade, 0 (dry) to 1
    double bpm = 120.0;  // the host's tempo, 120 without one

    Meters meters; // written by the audio thread only

    // Requests from the message thread, taken by the next block.
    std::atomic<bool> hardResetPending{false};
    std::atomic<bool> presetChanged{false};

private:
    /** A parameter's raw value as the audio thread reads it: 0 when the parameter is missing, its
        default when the stored value is not finite, so no bad value reaches the sound. */
    struct ParamRef
    {
        std::atomic<float>* value = nullptr;
        float defaultValue = 0.0f;

        float get() const noexcept
        {
            if (value == nullptr)
                return 0.0f;
            const auto v = value->load (std::memory_order_relaxed);
            return std::isfinite (v) ? v : defaultValue;
        }
    };

    ParamRef refFor (const juce::String& id) const;
    void resolveParameterRefs();

    // The steps of one block of at most the prepared size, in the order renderBlock runs them.
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n);
    void takePendingRequests();
    void readHostTempo();
    void renderEngine (juce::MidiBuffer& midi, int offset, int n, bool isLastPiece);
    void runEffects (float* left, float* right, int n, bool frozen);
    bool isModuleActive (size_t m) const; // a module plays while its Mix is above 0
    std::array<bool, vltn::numModules> modulesActive() const;
    std::array<vltn::ModuleSettings, vltn::numModules> readModules() const;
    void publish (float peak);
    void pullParameters();
    void applyWheels();
    void applyHostMidi (const vltn::MidiEvent& event);

    /** The raw value of the voice or master parameter at host index i, as in value<pid::index ("cutoff")>(). */
    template <int i>
    float value() const noexcept
    {
        return voiceRefs[(size_t) i].get();
    }

    /** The voice or master parameter at host index i by its row's conversion, for the rows read
        outside the loop over the engine's fields; the row's kind must fit the call. */
    template <int i>
    float number() const noexcept
    {
        constexpr auto conversion = pid::voiceRows[i].conversion;
        static_assert (conversion != pid::Conversion::toggle && conversion != pid::Conversion::index);
        return pid::numberValue (conversion, value<i>());
    }

    template <int i>
    bool isOn() const noexcept
    {
        static_assert (pid::voiceRows[i].conversion == pid::Conversion::toggle);
        return pid::isOn (value<i>());
    }

    template <int i>
    int choice() const noexcept
    {
        static_assert (pid::voiceRows[i].conversion == pid::Conversion::index);
        return pid::indexValue (value<i>());
    }

    std::atomic<int> presetGeneration{0}; // only grows

    vltn::SynthParams engineParams;     // the block's engine settings, built here and handed over whole
    float midiPitchBend = 0.0f;         // -1..1, last bend from the host or the page
    float midiModWheel = 0.0f;          // 0..1, last controller 1 from the host or the page
    juce::AudioBuffer<float> dryBuffer; // the signal before the effects, for the FX switch crossfade
    bool fxRampPlaced = false;          // false until the first block after a prepare or clearEffects
    bool fxOnCached = false;            // the FX switch as last read, used during a fade
    juce::AudioBuffer<float> synthBuffer;

    // Filled once at construction; the parameter state owns the values, so the pointers stay valid.
    std::unordered_map<juce::String, std::atomic<float>*> paramValues;

    // Resolved once at construction so the audio thread builds no strings and looks nothing up: the
    // voice and master parameters in host order, and each module's by pid::ModuleParam.
    std::array<ParamRef, pid::numVoiceParams> voiceRefs{};
    std::array<std::array<ParamRef, pid::numModuleParams>, vltn::numModules> moduleRefs{};
    int preparedBlockSize = 0;

    vltn::PresetLibrary& library;
    int currentProgram = 0; // of library's program list; message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltaneAudioProcessor)
};

/** A plain base processor with the component-based editor; the application does not make it. */
juce::AudioProcessor* createQuellPluginFilter();
