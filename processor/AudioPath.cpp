// The audio path: one host block takes the pending preset and reset requests, reads the
// parameters, renders the engine split at the MIDI events, runs drive and tone and the module rack
// under the FX switch's crossfade, then the output stage (gain, DC blocker, guard, soft clip, the
// preset fade-out), and publishes the meters. Everything here runs on the audio thread except
// prepare, release and reset, and nothing in the block allocates: parameters are read through
// pointers resolved at construction.

#include "processor/PluginProcessor.h"

#include "effects/Modules.h"

#include <cmath>
#include <iterator>

namespace pchoice
{
// Turns the index held by the voices parameter into a number of voices. The index is clamped, so
// one out of range takes the nearest end: 7 gives 10, 99 gives 16.
int voiceCount (int index)
{
    static constexpr int counts[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
    // Ties the table to the parameter's list of choices: adding a choice on one side only stops
    // the build.
    static_assert (std::size (counts) == std::size (pid::voiceCounts));
    return counts[juce::jlimit (0, (int) std::size (counts) - 1, index)];
}

// Works like voiceCount, but the smallest choice is 2, since one voice is what switching unison
// off is for.
int unisonCount (int index)
{
    static constexpr int counts[] = {2, 3, 4, 5, 6, 8};
    static_assert (std::size (counts) == std::size (pid::unisonCounts));
    return counts[juce::jlimit (0, (int) std::size (counts) - 1, index)];
}

// The length of an LFO division in quarter notes. Dotted values are 1.5 times a plain note and
// triplets two thirds of one: 0.75 is a dotted eighth, 2/3 a quarter triplet.
float divisionQuarters (int index)
{
    static constexpr float quarters[] = {4.0f,        3.0f, 2.0f,   1.5f,        4.0f / 3.0f, 1.0f,        0.75f,
                                         2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f,       1.0f / 6.0f, 0.125f};
    static_assert (std::size (quarters) == std::size (pid::lfoDivisions));
    return quarters[juce::jlimit (0, (int) std::size (quarters) - 1, index)];
}
} // namespace pchoice

namespace
{
// Below this peak with no voice active, a preset change needs no fade-out.
constexpr float silentPeak = 0.0001f;

// The engine's buffer keeps a few spare samples past the largest block.
constexpr int synthBufferMargin = 8;

// Decibels to a linear factor: -20 dB gives 0.1. At -100 dB and below the result is exactly zero,
// so the bottom of the range is true silence.
float volumeToGain (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

// A module reads its knobs as 0..1, however its stored value strays.
float moduleKnob (float raw) { return vltn::clampUnit (pid::knobValue (raw)); }
} // namespace

// Finds the raw value of a parameter by id. For an unknown id the ParamRef comes back as it was
// constructed, so the caller gets no error.
VeltaneAudioProcessor::ParamRef VeltaneAudioProcessor::refFor (const juce::String& id) const
{
    ParamRef ref;
    const auto found = paramValues.find (id);
    if (found == paramValues.end() || found->second == nullptr)
        return ref;
    ref.value = found->second;
    // getDefaultValue is normalised to 0 to 1; converting it puts the default in the same units as
    // the raw value.
    if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (id)))
        ref.defaultValue = p->convertFrom0to1 (p->getDefaultValue());
    return ref;
}

// The position of a row becomes its index in the refs, and readModules later reads them by pid
// constants such as pid::mix, so the order of moduleRows and those constants must agree.
void VeltaneAudioProcessor::resolveParameterRefs()
{
    for (size_t i = 0; i < voiceRefs.size(); ++i)
        voiceRefs[i] = refFor (pid::voiceRows[i].id);
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const juce::String prefix = vltn::modulePrefix (static_cast<vltn::ModuleId> (m));
        for (int k = 0; k < pid::numModuleParams; ++k)
            moduleRefs[(size_t) m][(size_t) k] = refFor (prefix + pid::moduleRows[k].suffix);
    }
}

void VeltaneAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto size = juce::jmax (1, maximumBlockSize);
    setRateAndBufferSizeDetails (sampleRate, size);

    synth.prepare (sampleRate, size);
    setLatencySamples (synth.getLatencySamples());

    driveTone.prepare (sampleRate);
    rack.prepare (sampleRate, size);
    dryBuffer.setSize (2, size, false, false, true);
    dryBuffer.clear();
    fxRampPlaced = false;

    if (synthBuffer.getNumChannels() != 2 || synthBuffer.getNumSamples() != size + synthBufferMargin)
        synthBuffer.setSize (2, size + synthBufferMargin);

    output.prepare (sampleRate, volumeToGain (number<pid::index ("volume")>()));
    preparedBlockSize = size;
}

// Buffers and preparedBlockSize stay as they are, so a block that arrives afterwards can still be
// rendered.
void VeltaneAudioProcessor::releaseResources()
{
    releaseOwnedNotes();
    synth.reset();
    driveTone.reset();
    rack.reset();
}

void VeltaneAudioProcessor::reset()
{
    // The JUCE wrappers call processBlock under this same lock, so no block can run halfway
    // through the reset.
    const juce::ScopedLock lock (getCallbackLock());
    releaseOwnedNotes();
    synth.hardKill();
    synth.clearNoteTracking();
    clearEffects();
    // What the pending requests ask for has just been done. A preset flag left set could fade out
    // the first notes played after the reset.
    hardResetPending.exchange (false);
    presetChanged.exchange (false);
    output.cancelFade();
}

// Cuts effect tails at once, so it is called only where that is not heard or is wanted: on a reset
// or state restore, after a finished fade, or for a preset change in silence.
void VeltaneAudioProcessor::clearEffects()
{
    driveTone.reset();
    rack.reset();
    fxRampPlaced = false;
    output.reset();
}

void VeltaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // The input is not used. Clearing also keeps channels beyond the first two silent, and the
    // whole block silent before the first prepare.
    if (!buffer.hasBeenCleared())
        buffer.clear();

    // Before the first prepare there is nothing to render with.
    if (preparedBlockSize <= 0)
        return;

    // The framework's player does not split device blocks: a longer block runs in prepared-size pieces.
    const int total = buffer.getNumSamples();
    int offset = 0;
    // With 512 samples prepared, a block of 1200 runs as 512, 512 and 176. The test comes at the
    // end so that an empty block still passes once and its requests and MIDI events are handled.
    do
    {
        const int n = juce::jmin (preparedBlockSize, total - offset);
        renderBlock (buffer, midi, offset, n);
        offset += n;
    } while (offset < total);
}

void VeltaneAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n)
{
    takePendingRequests();
    // While a preset fade runs, the block reads no parameter and re-sets no effect.
    const bool frozen = output.isFading();
    readHostTempo();
    if (!frozen)
        pullParameters();

    renderEngine (midi, offset, n, offset + n >= buffer.getNumSamples());
    auto* L = synthBuffer.getWritePointer (0);
    auto* R = synthBuffer.getWritePointer (1);
    runEffects (L, R, n, frozen);

    if (!frozen)
        output.set (volumeToGain (number<pid::index ("volume")>()));
    const float peak = output.process (L, R, n);
    if (output.fadeEnded())
    {
        synth.retriggerHeld();
        clearEffects();
    }

    if (buffer.getNumChannels() > 0 && n > 0)
        buffer.copyFrom (0, offset, L, n);
    if (buffer.getNumChannels() > 1 && n > 0)
        buffer.copyFrom (1, offset, R, n);
    publish (peak);
}

void VeltaneAudioProcessor::takePendingRequests()
{
    // A state restore: silence at once and drop any preset change.
    if (hardResetPending.exchange (false))
    {
        synth.hardKill();
        synth.clearNoteTracking();
        clearEffects();
        output.cancelFade();
        presetChanged.exchange (false);
        return;
    }
    // A preset change joins a running fade; otherwise it fades out first unless nothing sounds.
    if (presetChanged.exchange (false) && !output.isFading())
    {
        if (synth.getActiveVoiceCount() == 0 && meters.peakLevel.load() < silentPeak)
        {
            synth.retriggerHeld();
            clearEffects();
        }
        else
        {
            output.startFade();
        }
    }
}

// When the host gives no play head, position or tempo, bpm keeps its last value, so synced rates
// do not jump.
void VeltaneAudioProcessor::readHostTempo()
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostBpm = position->getBpm())
                bpm = *hostBpm;
}

void VeltaneAudioProcessor::renderEngine (juce::MidiBuffer& midi, int offset, int n, bool isLastPiece)
{
    auto* L = synthBuffer.getWritePointer (0);
    auto* R = synthBuffer.getWritePointer (1);
    std::fill (L, L + n, 0.0f);
    std::fill (R, R + n, 0.0f);
    int rendered = 0;
    for (const auto metadata : midi)
    {
        // Events past this piece belong to the next one, except in the last, which takes them at its end.
        const int position = metadata.samplePosition - offset;
        if (position < 0 || (position >= n && !isLastPiece))
            continue;
        const int pos = juce::jlimit (0, n, position);
        if (pos > rendered)
        {
            synth.render (L + rendered, R + rendered, pos - rendered);
            rendered = pos;
        }
        // Decoded in place: copying a long system-exclusive message would allocate.
        applyHostMidi (vltn::MidiEvent::fromBytes (metadata.data, metadata.numBytes));
    }
    if (rendered < n)
        synth.render (L + rendered, R + rendered, n - rendered);
}

void VeltaneAudioProcessor::runEffects (float* L, float* R, int n, bool frozen)
{
    const bool fxOn = frozen ? fxOnCached : isOn<pid::index ("fxOn")>();
    fxOnCached = fxOn;

    // After a prepare or a clear, every crossfade starts where its switch stands.
    if (!fxRampPlaced)
    {
        fxRamp = fxOn ? 1.0f : 0.0f;
        fxRampPlaced = true;
    }
    if (rack.needsPlacing())
        rack.placeCrossfades (modulesActive());

    const bool isSwitching = fxOn ? fxRamp < 1.0f : fxRamp > 0.0f;
    if (!fxOn && !isSwitching)
        return; // off and faded out: drive, tone and the rack are neither set nor run

    if (isSwitching)
    {
        dryBuffer.copyFrom (0, 0, L, n);
        dryBuffer.copyFrom (1, 0, R, n);
    }

    if (!frozen)
    {
        driveTone.set (number<pid::index ("drive")>(), number<pid::index ("toneLow")>(), number<pid::index ("toneHigh")>());
        rack.set (readModules(), choice<pid::index ("fxRouting")>() == 1, n);
    }
    driveTone.process (L, R, n);
    rack.process (L, R, n);

    if (isSwitching)
    {
        const auto* dryL = dryBuffer.getReadPointer (0);
        const auto* dryR = dryBuffer.getReadPointer (1);
        const float inc = vltn::crossfadeStep (getSampleRate());
        for (int i = 0; i < n; ++i)
        {
            const float ramp = vltn::stepCrossfade (fxRamp, fxOn, inc);
            L[i] = dryL[i] + (L[i] - dryL[i]) * ramp;
            R[i] = dryR[i] + (R[i] - dryR[i]) * ramp;
        }
    }
}

// A module has no switch of its own here: a mix above zero is what makes it active.
bool VeltaneAudioProcessor::isModuleActive (size_t m) const { return moduleRefs[m][pid::mix].get() > 0.0f; }

std::array<bool, vltn::numModules> VeltaneAudioProcessor::modulesActive() const
{
    std::array<bool, vltn::numModules> active{};
    for (size_t m = 0; m < active.size(); ++m)
        active[m] = isModuleActive (m);
    return active;
}

std::array<vltn::ModuleSettings, vltn::numModules> VeltaneAudioProcessor::readModules() const
{
    std::array<vltn::ModuleSettings, vltn::numModules> modules;
    for (size_t m = 0; m < modules.size(); ++m)
    {
        const auto& refs = moduleRefs[m];
        const auto models = vltn::moduleModels (static_cast<vltn::ModuleId> (m));
        const auto& entry = models.models[juce::jlimit (0, models.count - 1, pid::indexValue (refs[pid::model].get()))];
        auto& module = modules[m];
        module.type = entry.fxType;
        module.active = isModuleActive (m);
        auto& p = module.params;
        for (int k = 0; k < pid::numKnobs; ++k)
            p.knobs[k] = moduleKnob (refs[(size_t) (pid::knobA + k)].get());
        p.s1 = pid::isOn (refs[pid::s1].get());
        p.s2 = pid::isOn (refs[pid::s2].get());
        p.sel = entry.variant >= 0 ? entry.variant : pid::indexValue (refs[pid::sel].get());
        p.mix = moduleKnob (refs[pid::mix].get());
        p.bpm = bpm;
    }
    return modules;
}

void VeltaneAudioProcessor::publish (float peak)
{
    meters.peakLevel.exchange (peak);
    meters.activeVoices.exchange (synth.getActiveVoiceCount());
    std::uint64_t low = 0, high = 0;
    synth.getSoundingNotes (low, high);
    meters.soundingNotes[0].exchange (low);
    meters.soundingNotes[1].exchange (high);
}

void VeltaneAudioProcessor::applyWheels()
{
    synth.setWheels (juce::jlimit (-1.0f, 1.0f, midiPitchBend + number<pid::index ("pitchWheel")>()),
                     juce::jlimit (0.0f, 1.0f, midiModWheel + number<pid::index ("modWheel")>()));
}

void VeltaneAudioProcessor::pullParameters()
{
    applyWheels();

    // Every engine setting that has a row of its own, by that row's conversion.
    auto& p = engineParams;
    for (size_t i = 0; i < voiceRefs.size(); ++i)
    {
        const auto& row = pid::voiceRows[i];
        const float raw = voiceRefs[i].get();
        if (row.field.number != nullptr)
            p.*row.field.number = pid::numberValue (row.conversion, raw);
        else if (row.field.flag != nullptr)
            p.*row.field.flag = pid::isOn (raw);
        else if (row.field.index != nullptr)
            p.*row.field.index = pid::indexValue (raw);
    }

    // With no wheel routing at all, the modulation wheel reaches both oscillator frequencies.
    if (!(p.wmFreqA || p.wmFreqB || p.wmPWA || p.wmPWB || p.wmFilter))
        p.wmFreqA = p.wmFreqB = true;
    // A glide time with the mode off still glides.
    if (p.glideMode == 0 && p.glide > 0.0f)
        p.glideMode = 1;
    p.sustain = synth.isSustainDown();
    synth.setParams (p);

    synth.setVoiceCount (pchoice::voiceCount (choice<pid::index ("voices")>()));
    synth.setUnison (isOn<pid::index ("unison")>(), pchoice::unisonCount (choice<pid::index ("uniVoices")>()));

    const float rate = isOn<pid::index ("lfoSync")>()
                           ? vltn::Lfo::syncedRateHz (bpm, pchoice::divisionQuarters (choice<pid::index ("lfoDiv")>()))
                           : vltn::Lfo::freeRateHz (number<pid::index ("lfoRate")>());
    synth.setLfo (rate, isOn<pid::index ("lfoSaw")>(), isOn<pid::index ("lfoTri")>(), isOn<pid::index ("lfoSqr")>(),
                  number<pid::index ("lfoSrcMix")>(), number<pid::index ("lfoAmount")>());
}

void VeltaneAudioProcessor::applyHostMidi (const vltn::MidiEvent& e)
{
    using Kind = vltn::MidiEvent::Kind;
    switch (e.kind)
    {
        case Kind::noteOn:
            synth.noteOn (e.number, e.velocity(), e.channel);
            break;
        case Kind::noteOff:
            synth.noteOff (e.number, e.channel, true); // the pedal holds a host note
            break;
        case Kind::pitchBend:
            midiPitchBend = e.bend();
            applyWheels();
            break;
        case Kind::modWheel:
            midiModWheel = e.wheel();
            applyWheels();
            break;
        case Kind::sustainPedal:
            synth.setSustainPedal (e.isPedalDown());
            break;
        case Kind::allNotesOff:
            synth.allNotesOff (true);
            break;
        case Kind::allSoundOff:
            synth.hardKill();
            break;
        case Kind::resetControllers:
            synth.setSustainPedal (false);
            midiPitchBend = midiModWheel = 0.0f;
            applyWheels();
            break;
        case Kind::bankSelect:
        case Kind::programChange:
        case Kind::other:
        default:
            break;
    }
}

void VeltaneAudioProcessor::applyUiMidi (int status, int data1, int data2)
{
    applyPageEvent (vltn::MidiEvent::decode (status, data1, data2));
}

void VeltaneAudioProcessor::applyPageEvent (const vltn::MidiEvent& e)
{
    using Kind = vltn::MidiEvent::Kind;
    switch (e.kind)
    {
        case Kind::noteOn:
            synth.noteOn (e.number, e.velocity(), 0);
            break;
        case Kind::noteOff:
            synth.noteOff (e.number, 0, false); // page notes ignore the pedal
            break;
        case Kind::pitchBend:
            midiPitchBend = e.bend();
            applyWheels();
            break;
        case Kind::modWheel:
            midiModWheel = e.wheel();
            applyWheels();
            break;
        case Kind::allNotesOff:
            synth.allNotesOff (true);
            break;
        case Kind::allSoundOff:
            synth.allNotesOff (false); // silenced, not released
            break;
        case Kind::sustainPedal:
        case Kind::resetControllers:
        case Kind::bankSelect:
        case Kind::programChange:
        case Kind::other:
        default:
            break;
    }
}
