/*
 * Runs the plugin's processor block by block, as a host would, and checks what arrives in the
 * synth, the effects rack and the output stage. Parameters and flags set between blocks are picked
 * up by the next processBlock, which is why many tests render a short block before they look.
 * Probe opens the engine's state for reading and for setting flags such as presetChanged by hand.
 * Much of the sound is judged by comparing two or more processors given the same input, often
 * sample for sample, so those probes must be set up alike except for the one thing under test.
 */
#include "processor/PluginProcessor.h"

#include "effects/Modules.h"
#include "processor/TarnwickProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Parameters.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
// Opens the engine to the tests, to see what the parameters and MIDI reached.
class Probe : public TarnwickProcessor
{
public:
    using VeltaneAudioProcessor::bpm;
    using VeltaneAudioProcessor::fxRamp;
    using VeltaneAudioProcessor::hardResetPending;
    using VeltaneAudioProcessor::output;
    using VeltaneAudioProcessor::presetChanged;
    using VeltaneAudioProcessor::rack;
    using VeltaneAudioProcessor::synth;
};

// Leaves each test to create and prepare its own probes, since rates and block sizes vary and one
// probe is meant to stay unprepared.
class AudioPath : public testing::Test
{
protected:
    // Every test starts from the layout defaults, not the default preset, so its figures are plain.
    void prepare (Probe& p, double rate = 48000.0, int block = 512)
    {
        vltn::test::resetToLayoutDefaults (p);
        // In JUCE this call sets what getSampleRate and getBlockSize return, which prepareToPlay
        // does not do by itself.
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    static void setPlain (Probe& p, const char* id, float plain) { vltn::test::setPlain (p.apvts, id, plain); }

    // Quiet, dry settings: no effects, no drift or detune, so renders are easy to compare.
    static void plainVoice (Probe& p)
    {
        setPlain (p, "fxOn", 0);
        setPlain (p, "drift", 0);
        setPlain (p, "detune", 0);
        setPlain (p, "volume", 0);
    }

    // The position counts samples from the start of the block and may lie past its end. The cast
    // picks the overload that takes a velocity from 0 to 127; a float would be taken as 0 to 1.
    static juce::MidiBuffer noteOn (int note, int at, int channel = 1)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), at);
        return midi;
    }

    // Takes the MIDI by value because processBlock needs a buffer it may change. A test can
    // therefore pass a temporary, or give the same buffer to several probes.
    juce::AudioBuffer<float> render (Probe& p, int n, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, n);
        // A new AudioBuffer is not zeroed.
        buffer.clear();
        p.processBlock (buffer, midi);
        return buffer;
    }

    // The step is in cycles per internal sample, so it takes the synth's internal rate, not the
    // host's, to turn it into Hz.
    static double lfoRateHz (const Probe& p) { return (double) p.synth.getLfo().inc * p.synth.getInternalRate(); }

    // Keeps JUCE's message system running for the whole test. The probes are locals of the test
    // bodies, so they are gone before it shuts down.
    juce::ScopedJuceInitialiser_GUI juce;
};

// An index outside the table is clamped to its ends: voice choice 99 gives 16 and -3 gives 1.
// Divisions are lengths in quarter notes, so 0.5 is an eighth note, and choice 20 gives the same
// as 13.
TEST_F (AudioPath, ChoiceTables)
{
    EXPECT_EQ (pchoice::voiceCount (0), 1);
    EXPECT_EQ (pchoice::voiceCount (6), 8);
    EXPECT_EQ (pchoice::voiceCount (99), 16);
    EXPECT_EQ (pchoice::voiceCount (-3), 1);
    EXPECT_EQ (pchoice::unisonCount (2), 4);
    EXPECT_EQ (pchoice::unisonCount (5), 8);
    EXPECT_EQ (pchoice::divisionQuarters (0), 4.0f);
    EXPECT_EQ (pchoice::divisionQuarters (4), 4.0f / 3.0f);
    EXPECT_EQ (pchoice::divisionQuarters (8), 0.5f);
    EXPECT_EQ (pchoice::divisionQuarters (13), 0.125f);
    EXPECT_EQ (pchoice::divisionQuarters (20), 0.125f);
}

TEST_F (AudioPath, ParametersReachTheEngineConverted)
{
    Probe p;
    prepare (p);
    setPlain (p, "oscAPW", 5.05f);
    setPlain (p, "oscBPW", 0.0f);
    setPlain (p, "glide", 5.0f);
    setPlain (p, "glideMode", 0);
    setPlain (p, "wmFreqA", 0);
    setPlain (p, "wmFreqB", 0);
    setPlain (p, "cutoff", 2.5f);
    // Without this block the synth would still hold its former values; the conversion happens
    // during processing.
    render (p, 64);
    // Both pulse widths fit 0.02 + 0.98 * knob / 10. For 5.05 that is 0.02 + 0.4949 = 0.5149, and
    // for 0 it is the lower end, 0.02.
    EXPECT_NEAR (p.synth.params.oscAPW, 0.5149f, 1e-6f);
    EXPECT_NEAR (p.synth.params.oscBPW, 0.02f, 1e-7f);
    EXPECT_NEAR (p.synth.params.glide, 0.5f, 1e-6f);
    EXPECT_EQ (p.synth.params.glideMode, 1);                        // a glide time with the mode off still glides
    EXPECT_TRUE (p.synth.params.wmFreqA && p.synth.params.wmFreqB); // no routing: both frequencies
    EXPECT_NEAR (p.synth.params.cutoff, 0.25f, 1e-7f);

    // With one routing chosen, the fallback to both frequencies must go, and a glide time of 0
    // lets the mode be off again.
    setPlain (p, "wmFilter", 1);
    setPlain (p, "glide", 0);
    render (p, 64);
    EXPECT_FALSE (p.synth.params.wmFreqA || p.synth.params.wmFreqB);
    EXPECT_TRUE (p.synth.params.wmFilter);
    EXPECT_EQ (p.synth.params.glideMode, 0);
}

TEST_F (AudioPath, EveryModuleReadsItsOwnParameters)
{
    // Each module gets its last model and knobs and mix of its own; its slot must see exactly those.
    Probe p;
    prepare (p);
    const juce::String knobNames[] = {"A", "B", "C", "D", "E", "F"};
    // Neighbouring knobs differ by 0.25 and the same knob in neighbouring modules by 1, so a value
    // read under the wrong letter or prefix shows. Module 2, knob 3 is set to 0.5 + 2 + 0.75 =
    // 3.25 and must arrive as 0.325.
    const auto valueFor = [] (int m, int k) { return 0.5f + (float) m + 0.25f * (float) k; };
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const juce::String prefix = vltn::modulePrefix (module);
        setPlain (p, (prefix + "Model").toRawUTF8(), (float) (vltn::moduleModels (module).count - 1));
        for (int k = 0; k < 6; ++k)
            setPlain (p, (prefix + knobNames[k]).toRawUTF8(), valueFor (m, k));
        // The mixes run the other way, down from 9: module 6 gets 3, which its slot sees as 0.3.
        setPlain (p, (prefix + "Mix").toRawUTF8(), 9.0f - (float) m);
    }
    render (p, 64);
    for (int m = 0; m < vltn::numModules; ++m)
    {
        SCOPED_TRACE (m);
        const auto module = static_cast<vltn::ModuleId> (m);
        const auto models = vltn::moduleModels (module);
        const auto& slot = p.rack.slot (m);
        EXPECT_EQ (slot.currentType(), models.models[models.count - 1].fxType);
        EXPECT_TRUE (slot.isOn());
        for (int k = 0; k < 6; ++k) // a first set starts at the targets; the parameter step is 0.01
            EXPECT_NEAR (slot.smoothed().knobs[k], valueFor (m, k) / 10.0f, 1.0e-5f) << "knob " << k;
        EXPECT_NEAR (slot.smoothed().mix, (9.0f - (float) m) / 10.0f, 1.0e-5f);
    }
}

TEST_F (AudioPath, NonFiniteParameterValuesReadAsTheirDefault)
{
    Probe p;
    prepare (p);
    // Writes the atomic behind the parameter directly, so no range check gets in between and the
    // engine itself has to deal with the NaN.
    p.apvts.getRawParameterValue ("cutoff")->store (std::numeric_limits<float>::quiet_NaN());
    p.apvts.getRawParameterValue ("volume")->store (std::numeric_limits<float>::infinity());
    render (p, 64, noteOn (60, 0));
    EXPECT_NEAR (p.synth.params.cutoff, 0.596f, 1e-6f);
    const auto out = render (p, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    // Silence would pass the finite check too, so the note must also be heard.
    EXPECT_GT (vltn::test::peak (out.getReadPointer (0), 512), 0.0f);
}

TEST_F (AudioPath, WheelsBendAndSustainReachTheEngine)
{
    Probe p;
    prepare (p);
    setPlain (p, "pitchWheel", 0.5f);
    juce::MidiBuffer midi;
    // 16383 is the top of the 14-bit wheel. Controller 1 is the modulation wheel, and controller
    // 64 is the sustain pedal, which counts as down from 64 upwards.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 100), 0);
    render (p, 64, midi);
    EXPECT_EQ (p.synth.pitchBend, 1.0f); // clamped sum of wheel parameter and host bend
    EXPECT_EQ (p.synth.modWheel, 1.0f);
    EXPECT_TRUE (p.synth.isSustainDown());

    juce::MidiBuffer reset;
    // Controller 121 resets the controllers: the pedal, the modulation wheel and the host's bend
    // go back to rest. The 0.5 from the wheel parameter is no controller and remains.
    reset.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), 0);
    render (p, 64, reset);
    EXPECT_FALSE (p.synth.isSustainDown());
    EXPECT_FLOAT_EQ (p.synth.pitchBend, 0.5f); // the wheel parameter is stored normalised
    EXPECT_EQ (p.synth.modWheel, 0.0f);
}

TEST_F (AudioPath, LfoRateFreeAndSynced)
{
    Probe p;
    prepare (p);
    setPlain (p, "lfoSync", 1);
    setPlain (p, "lfoDiv", 5); // "1/4"
    render (p, 64);
    // One cycle per quarter note: at 120 beats a minute a quarter lasts 0.5 s, hence 2 Hz. At 90
    // it is 90 / 60 = 1.5 Hz.
    EXPECT_NEAR (lfoRateHz (p), 2.0, 2e-6); // the step is a float per internal sample
    // No play head is attached, so the tempo set here is still in place when the next block reads
    // it.
    p.bpm = 90.0;
    render (p, 64);
    EXPECT_NEAR (lfoRateHz (p), 1.5, 2e-6);
    setPlain (p, "lfoSync", 0);
    setPlain (p, "lfoRate", 7.64f);
    render (p, 64);
    EXPECT_NEAR (lfoRateHz (p), 5.74, 0.005); // the free law's rate at its default
    setPlain (p, "lfoRate", 0);
    render (p, 64);
    // At zero the LFO still moves, with one cycle in about 67 seconds.
    EXPECT_NEAR (lfoRateHz (p), 0.015, 1e-5);
}

TEST_F (AudioPath, HostNoteStartsAtItsSamplePosition)
{
    Probe p;
    prepare (p);
    plainVoice (p);
    // Channel 10 instead of the usual 1 shows that the note sounds on another channel too.
    const auto out = render (p, 512, noteOn (60, 256, 10));
    const int latency = p.getLatencySamples();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    // The sound may come later by the reported latency, so the search starts that much after
    // sample 256 and covers what is left of the block.
    EXPECT_GT (vltn::test::peak (out.getReadPointer (0, 256 + latency), 256 - latency), 0.01f);
    EXPECT_EQ (p.getActiveVoiceCount(), 1);
}

TEST_F (AudioPath, EventPastTheEndTakesEffectAfterTheLastSample)
{
    Probe p;
    prepare (p);
    plainVoice (p);
    // Position 900 is outside the 512 samples. The note is neither dropped nor pulled forward into
    // the block: this block stays silent, yet the voice is active at its end and sounds in the
    // next.
    const auto first = render (p, 512, noteOn (60, 900));
    EXPECT_EQ (vltn::test::peak (first.getReadPointer (0), 512), 0.0f);
    EXPECT_EQ (p.getActiveVoiceCount(), 1);
    const auto second = render (p, 512);
    EXPECT_GT (vltn::test::peak (second.getReadPointer (0), 512), 0.0f);
}

TEST_F (AudioPath, OutputStaysFiniteAndBelowFullScaleAtExtremes)
{
    Probe p;
    prepare (p);
    setPlain (p, "drive", 10);
    setPlain (p, "volume", 6);
    setPlain (p, "voices", 9);
    setPlain (p, "unison", 1);
    // This sets a choice, not a count: index 5 means 8 unison voices, as ChoiceTables checks.
    setPlain (p, "uniVoices", 5);
    setPlain (p, "reso", 10);
    for (int m = 0; m < vltn::numModules; ++m)
        setPlain (p, (juce::String (vltn::modulePrefix ((vltn::ModuleId) m)) + "Mix").toRawUTF8(), 10);
    juce::MidiBuffer chord;
    // Sixteen notes three semitones apart, from 36 up to 81, all starting on the first sample.
    for (int n = 0; n < 16; ++n)
        chord.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * n, (juce::uint8) 127), 0);
    // 60 blocks of 512 samples are 0.64 s at 48 kHz.
    for (int block = 0; block < 60; ++block)
    {
        const auto out = render (p, 512, block == 0 ? chord : juce::MidiBuffer());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float s = out.getSample (c, i);
                ASSERT_TRUE (std::isfinite (s));
                ASSERT_LT (std::abs (s), 1.0f);
            }
    }
}

// One rate with the fade length it must give. The fade lasts 6 ms: 48000 * 0.006 = 288 samples,
// and 44100 * 0.006 = 264.6, rounded to 265.
struct FadeCase
{
    double rate;
    int expectedLength;
};

class PresetFade : public AudioPath, public testing::WithParamInterface<FadeCase>
{
};

// The twin gets the same input but no preset change, so any difference between the two outputs is
// the fade itself.
TEST_P (PresetFade, FadesOutAgainstAnUnfadedTwinThenRetriggers)
{
    Probe faded, twin;
    for (auto* p : {&faded, &twin})
    {
        prepare (*p, GetParam().rate, 512);
        plainVoice (*p);
        setPlain (*p, "aRel", 10);
    }
    // Four equal blocks bring both processors to the same state with the note sounding before one
    // of them is told of the change.
    for (int block = 0; block < 4; ++block)
    {
        const auto midi = block == 0 ? noteOn (60, 0) : juce::MidiBuffer();
        render (faded, 512, midi);
        render (twin, 512, midi);
    }

    faded.presetChanged = true;
    const auto a = render (faded, 512);
    const auto b = render (twin, 512);
    EXPECT_EQ (faded.output.fadeTotal(), GetParam().expectedLength);
    const int len = GetParam().expectedLength;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            // At 48 kHz the gain is 288/288 = 1 on the first sample and 1/288 on the last of the
            // fade, then 0. The comparison has no tolerance, so even a different rounding of the
            // gain can fail it.
            const float gain = i < len ? (float) (len - i) / (float) len : 0.0f;
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i) * gain) << "sample " << i;
        }
    // The twin is still sounding after the fade's end, so the zeros in the other output come from
    // the fade and not from a note that died away.
    EXPECT_GT (vltn::test::peak (b.getReadPointer (0, len), 512 - len), 0.0f);
    EXPECT_EQ (faded.output.fadeRemaining(), 0);

    // The held note starts again at the next block.
    const auto after = render (faded, 512);
    EXPECT_GT (vltn::test::peak (after.getReadPointer (0), 512), 0.0f);
    EXPECT_EQ (faded.getActiveVoiceCount(), 1);
}

// Names the cases by rate, "48000" and "44100", because a test name may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Rates, PresetFade, testing::Values (FadeCase{48000.0, 288}, FadeCase{44100.0, 265}),
                          [] (const testing::TestParamInfo<FadeCase>& caseInfo)
                          { return std::to_string ((int) caseInfo.param.rate); });

TEST_F (AudioPath, FadeSpansBlocksAndIgnoresFurtherChanges)
{
    Probe p;
    prepare (p, 48000.0, 128);
    plainVoice (p);
    setPlain (p, "aRel", 10);
    render (p, 128, noteOn (60, 0));
    render (p, 128);
    p.presetChanged = true;
    render (p, 128);
    EXPECT_EQ (p.output.fadeRemaining(), 288 - 128);
    p.presetChanged = true; // joins the running fade
    render (p, 128);
    // 32 samples are left. If the second change had started the fade again, there would be 288 -
    // 128 = 160.
    EXPECT_EQ (p.output.fadeRemaining(), 288 - 256);
    EXPECT_EQ (p.output.fadeTotal(), 288);
    const auto last = render (p, 128);
    EXPECT_EQ (p.output.fadeRemaining(), 0);
    // The fade takes the first 32 samples of this block, and the rest must be exactly zero.
    for (int i = 32; i < 128; ++i)
        ASSERT_EQ (last.getSample (0, i), 0.0f);
}

// With nothing sounding there is nothing to fade. The total stays 0, which shows that no fade was
// even begun, not just that one has ended.
TEST_F (AudioPath, PresetChangeWhileSilentNeedsNoFade)
{
    Probe p;
    prepare (p);
    plainVoice (p); // some effects make noise of their own, which counts as sound
    render (p, 512);
    p.presetChanged = true;
    render (p, 512);
    EXPECT_EQ (p.output.fadeRemaining(), 0);
    EXPECT_EQ (p.output.fadeTotal(), 0);
}

TEST_F (AudioPath, HardResetSilencesAtTheNextBlock)
{
    Probe p;
    prepare (p);
    plainVoice (p);
    setPlain (p, "aRel", 10);
    render (p, 512, noteOn (60, 0));
    p.presetChanged = true;
    render (p, 512);
    // The fade of 288 samples ended inside the block before, and the held note would start again
    // in this one. The reset takes precedence and clears the voice, the fade and the pending
    // change.
    p.hardResetPending = true;
    const auto out = render (p, 512);
    EXPECT_EQ (vltn::test::peak (out.getReadPointer (0), 512), 0.0f);
    EXPECT_EQ (p.getActiveVoiceCount(), 0);
    EXPECT_EQ (p.output.fadeRemaining(), 0);
    EXPECT_FALSE (p.presetChanged.load());
}

TEST_F (AudioPath, FxSwitchAndModuleCrossfadesTakeTenMilliseconds)
{
    Probe p;
    prepare (p, 48000.0, 120);
    render (p, 120);
    // The first block after prepare already has the effects fully in, so the ramp measured next
    // starts from 1.
    ASSERT_EQ (p.fxRamp, 1.0f);
    setPlain (p, "fxOn", 0);
    for (int block = 0; block < 3; ++block) // 360 samples: still ramping after 10 ms less one block
        render (p, 120);
    EXPECT_GT (p.fxRamp, 0.0f);
    render (p, 120);
    EXPECT_EQ (p.fxRamp, 0.0f); // 480 samples = 10 ms at 48 kHz

    setPlain (p, "fxOn", 1);
    // A mix of 0 turns a module off. The four blocks that bring the effects back up also take the
    // delay, slot 6, down to 0.
    setPlain (p, "mDelayMix", 0);
    for (int block = 0; block < 4; ++block)
        render (p, 120);
    EXPECT_EQ (p.fxRamp, 1.0f);
    EXPECT_EQ (p.rack.crossfade (6), 0.0f);
    setPlain (p, "mDelayMix", 5);
    for (int block = 0; block < 3; ++block)
        render (p, 120);
    EXPECT_GT (p.rack.crossfade (6), 0.0f);
    EXPECT_LT (p.rack.crossfade (6), 1.0f);
    render (p, 120);
    EXPECT_EQ (p.rack.crossfade (6), 1.0f);
}

// First compares the two routings with nothing in them, then checks how the parallel one weighs
// the modules that are on.
TEST_F (AudioPath, ParallelRoutingAveragesTheModules)
{
    // With every module off, parallel and serial both pass the drive and tone output.
    Probe serial, parallel;
    for (auto* p : {&serial, &parallel})
    {
        prepare (*p);
        setPlain (*p, "drift", 0);
        for (int m = 0; m < vltn::numModules; ++m)
            setPlain (*p, (juce::String (vltn::modulePrefix ((vltn::ModuleId) m)) + "Mix").toRawUTF8(), 0);
    }
    setPlain (parallel, "fxRouting", 1);
    for (int block = 0; block < 4; ++block)
    {
        const auto midi = block == 0 ? noteOn (57, 0) : juce::MidiBuffer();
        const auto a = render (serial, 512, midi);
        const auto b = render (parallel, 512, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
    }

    // Two modules fully on in parallel give the average of each one alone.
    Probe onlyLofi, onlyScan, both;
    for (auto* p : {&onlyLofi, &onlyScan, &both})
    {
        prepare (*p);
        setPlain (*p, "drift", 0);
        setPlain (*p, "fxRouting", 1);
        for (int m = 0; m < vltn::numModules; ++m)
            setPlain (*p, (juce::String (vltn::modulePrefix ((vltn::ModuleId) m)) + "Mix").toRawUTF8(), 0);
    }
    setPlain (onlyLofi, "mLofiMix", 10);
    setPlain (onlyScan, "mScanMix", 10);
    setPlain (both, "mLofiMix", 10);
    setPlain (both, "mScanMix", 10);
    const auto midi = noteOn (57, 0);
    const auto x = render (onlyLofi, 512, midi);
    const auto y = render (onlyScan, 512, midi);
    const auto z = render (both, 512, midi);
    // The divisor is the number of modules that are on, 2 here, and not numModules. A module on
    // its own is divided by 1, so x and y carry their full level.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (z.getSample (0, i), 0.5f * (x.getSample (0, i) + y.getSample (0, i)), 1e-6f) << i;
}

TEST_F (AudioPath, LongBlocksAndUnpreparedBlocksAreSafe)
{
    Probe unprepared;
    juce::AudioBuffer<float> buffer (2, 256);
    // A sample that is not zero on the way in shows that the unprepared processor clears the
    // buffer instead of passing it through.
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi = noteOn (60, 0);
    unprepared.processBlock (buffer, midi);
    EXPECT_EQ (vltn::test::peak (buffer.getReadPointer (0), 256), 0.0f);

    // A block four times the prepared size renders like four prepared blocks.
    Probe longBlocks, shortBlocks;
    for (auto* p : {&longBlocks, &shortBlocks})
    {
        prepare (*p, 48000.0, 128);
        plainVoice (*p);
    }
    juce::AudioBuffer<float> big (2, 512);
    big.clear();
    juce::MidiBuffer bigMidi = noteOn (60, 300);
    longBlocks.processBlock (big, bigMidi);
    for (int b = 0; b < 4; ++b)
    {
        // Sample 300 falls into the third block, which covers 256 to 383, at position 300 - 256 =
        // 44.
        const auto part = render (shortBlocks, 128, b == 2 ? noteOn (60, 300 - 256) : juce::MidiBuffer());
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (big.getSample (0, b * 128 + i), part.getSample (0, i)) << b << " " << i;
    }
    // Two silent renders would match as well, so the note must be heard.
    EXPECT_GT (vltn::test::peak (big.getReadPointer (0), 512), 0.0f);
}

TEST_F (AudioPath, LongSystemExclusiveMessagesAreIgnoredWithoutAllocating)
{
    Probe p;
    prepare (p);
    plainVoice (p);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // JUCE keeps a MidiMessage in place up to the size of a pointer and takes heap memory for a
    // longer one. With the start and end bytes these make 14, so turning the event into a
    // MidiMessage during the block would be counted.
    const juce::uint8 sysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7f, 0x00, 0x41, 0x55, 0x66, 0x77};
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 20);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 30);

    // Counting starts after the buffers and events are built, since building them allocates.
    vltn::test::AllocationCounter counter;
    p.processBlock (buffer, midi);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (p.getActiveVoiceCount(), 1); // the note between them still plays
    EXPECT_TRUE (p.isKeyShown (60));
}

TEST_F (AudioPath, NoAllocationOverALongRun)
{
    Probe p;
    prepare (p);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Reserves room up front, so that the events added inside the counted loop do not make the
    // buffer grow.
    midi.ensureSize (1024);
    auto* cutoff = p.apvts.getRawParameterValue ("cutoff");

    vltn::test::AllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        midi.clear();
        if (block % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, 40 + block % 40, (juce::uint8) 90), block % 512);
        // The shift by 7 aims at the note started seven blocks earlier. Block 77 ends the one from
        // block 70, channel 1 + 70 % 16 = 7 and note 40 + 70 % 40 = 70.
        if (block % 11 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1 + (block - 7) % 16, 40 + (block - 7) % 40), 100);
        if (block % 13 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 50);
        cutoff->store ((float) (block % 10));
        // Asks for a preset change eight times, at blocks 25, 75 and so on up to 375, so that
        // fades and restarts fall within the count.
        if (block % 50 == 25)
            p.presetChanged = true;
        // Switches to parallel routing halfway, so that both routings run under the counter.
        if (block == 200)
            p.apvts.getRawParameterValue ("fxRouting")->store (1.0f);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
