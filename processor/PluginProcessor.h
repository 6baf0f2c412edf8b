#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <unordered_map>

/** The 155 host parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createVeltaneLayout();

/** The instrument as the framework sees it: parameters, sound, programs and state. */
class VeltaneAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numModuleParams = 11;

    VeltaneAudioProcessor();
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

    /** Loads program index of the combined preset list; an index outside the list does nothing. */
    void loadPreset (int index);

    /** The raw plain-unit value of a parameter id; 0 for an id without a parameter. Message thread. */
    float rawValue (const juce::String& id) const;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> peakLevel { 0.0f };
    std::atomic<int> activeVoices { 0 };
    std::atomic<std::uint64_t> soundingNotes[2] { { 0 }, { 0 } };
    std::atomic<int> presetGeneration { 0 };
    std::atomic<bool> hardResetPending { false };
    std::atomic<bool> presetChanged { false };

    // Filled once at construction; the parameter state owns the values, so the pointers stay valid.
    std::unordered_map<juce::String, std::atomic<float>*> paramValues;
    std::array<std::array<std::atomic<float>*, numModuleParams>, 8> moduleParams {};

    int currentProgram = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltaneAudioProcessor)
};

/** A plain base processor with the component-based editor; the application does not make it. */
juce::AudioProcessor* createQuellPluginFilter();
