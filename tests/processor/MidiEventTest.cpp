/*
 * Checks how MIDI messages are decoded into typed events and what they then do inside the
 * processor. The first tables and tests feed bytes or integers straight to the decoder and compare
 * kind, channel, number and value. The routing table then sends a message, from the host's buffer
 * or the page's queue, to a processor that already holds note 60, and compares the engine and the
 * key display with an expected state. That state starts from the defaults of a sounding note, so a
 * row spells out just what its message changes. Host and page differ on purpose in how they treat
 * the pedal and the controller reset.
 */
#include "processor/MidiEvent.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/Parameters.h"
#include "tests/support/SynthDiagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Kind = vltn::MidiEvent::Kind;

// Raw bytes with the event they should give. For Kind::other the three numbers are placeholders
// and are not compared.
struct DecodeCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    Kind kind;
    int channel, number, value;
};

void PrintTo (const DecodeCase& c, std::ostream* os) { *os << c.name; }

class MidiDecode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P (MidiDecode, BytesBecomeOneTypedEvent)
{
    const auto& c = GetParam();
    const auto e = vltn::MidiEvent::fromBytes (c.bytes.data(), (int) c.bytes.size());
    EXPECT_EQ (e.kind, c.kind);
    // An unrecognised message promises nothing about its other fields, so the comparison ends
    // here.
    if (c.kind == Kind::other)
        return;
    EXPECT_EQ (e.channel, c.channel);
    EXPECT_EQ (e.number, c.number);
    EXPECT_EQ (e.value, c.value);
}

// The channel is the low half of the status plus one, so 0x9F is channel 16. Data bytes keep their
// low seven bits: 0xBC gives 60 and 0xFF gives 127. A bend joins both as data1 + 128 * data2, so 0
// and 64 give 8192, and 127 and 127 give 16383. The length must match the kind exactly: a note-on
// of two or four bytes becomes other, while a program change has two bytes and a value of 0.
INSTANTIATE_TEST_SUITE_P (ChannelVoiceMessages, MidiDecode,
                          testing::Values (DecodeCase{"NoteOn", {0x90, 60, 100}, Kind::noteOn, 1, 60, 100},
                                           DecodeCase{"NoteOnVelocityOneIsANote", {0x90, 60, 1}, Kind::noteOn, 1, 60, 1},
                                           DecodeCase{"NoteOnVelocityZeroIsANoteOff", {0x90, 60, 0}, Kind::noteOff, 1, 60, 0},
                                           DecodeCase{"NoteOff", {0x80, 60, 64}, Kind::noteOff, 1, 60, 64},
                                           DecodeCase{"ChannelSixteen", {0x9F, 127, 127}, Kind::noteOn, 16, 127, 127},
                                           DecodeCase{"DataBytesMasked", {0x93, 0xBC, 0xFF}, Kind::noteOn, 4, 60, 127},
                                           DecodeCase{"BendLowest", {0xE0, 0, 0}, Kind::pitchBend, 1, 0, 0},
                                           DecodeCase{"BendCentre", {0xE0, 0, 64}, Kind::pitchBend, 1, 0, 8192},
                                           DecodeCase{"BendHighest", {0xE1, 127, 127}, Kind::pitchBend, 2, 0, 16383},
                                           DecodeCase{"PedalAt63", {0xB0, 64, 63}, Kind::sustainPedal, 1, 64, 63},
                                           DecodeCase{"PedalAt64", {0xB0, 64, 64}, Kind::sustainPedal, 1, 64, 64},
                                           DecodeCase{"ModWheel", {0xB0, 1, 127}, Kind::modWheel, 1, 1, 127},
                                           DecodeCase{"BankSelect", {0xB0, 0, 3}, Kind::bankSelect, 1, 0, 3},
                                           DecodeCase{"AllSoundOff", {0xB0, 120, 0}, Kind::allSoundOff, 1, 120, 0},
                                           DecodeCase{"ResetControllers", {0xB0, 121, 0}, Kind::resetControllers, 1, 121, 0},
                                           DecodeCase{"AllNotesOff", {0xB0, 123, 0}, Kind::allNotesOff, 1, 123, 0},
                                           DecodeCase{"OtherController", {0xB0, 7, 100}, Kind::other, 0, 0, 0},
                                           DecodeCase{"ProgramChange", {0xC5, 42}, Kind::programChange, 6, 42, 0},
                                           DecodeCase{"PolyAftertouch", {0xA0, 60, 10}, Kind::other, 0, 0, 0},
                                           DecodeCase{"ChannelPressure", {0xD0, 10}, Kind::other, 0, 0, 0},
                                           DecodeCase{"ShortNoteOn", {0x90, 60}, Kind::other, 0, 0, 0},
                                           DecodeCase{"ShortProgramChange", {0xC0}, Kind::other, 0, 0, 0},
                                           DecodeCase{"LongChannelMessage", {0x90, 60, 100, 0}, Kind::other, 0, 0, 0},
                                           DecodeCase{"SystemExclusive", {0xF0, 0x7E, 0x7F, 0xF7}, Kind::other, 0, 0, 0},
                                           DecodeCase{"Clock", {0xF8}, Kind::other, 0, 0, 0},
                                           DecodeCase{"RunningData", {0x3C, 0x64}, Kind::other, 0, 0, 0}),
                          [] (const testing::TestParamInfo<DecodeCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (MidiEvent, ValuesReadAsThePlayedAmounts)
{
    // One event serves for all the readings, and just its value changes, so each reading is
    // checked as a function of the value alone.
    vltn::MidiEvent e;
    e.value = 0;
    EXPECT_EQ (e.bend(), -1.0f);
    e.value = 8192;
    EXPECT_EQ (e.bend(), 0.0f);
    e.value = 16383;
    // The centre lies at 8192 of 0 to 16383, leaving 8192 steps below and 8191 above, so the
    // highest bend stops just short of 1. The fraction is exact in a float, which allows a plain
    // equality check.
    EXPECT_EQ (e.bend(), 8191.0f / 8192.0f);
    e.value = 127;
    EXPECT_EQ (e.velocity(), 1.0f);
    EXPECT_EQ (e.wheel(), 1.0f);
    // The pedal switches between 63 and 64; both sides of the step are checked.
    e.value = 63;
    EXPECT_FALSE (e.isPedalDown());
    e.value = 64;
    EXPECT_TRUE (e.isPedalDown());
    e.value = 65;
    EXPECT_TRUE (e.isPedalDown());
}

TEST (MidiEvent, PageValuesAreDecodedAsTheHostsBytes)
{
    // The page's note number is clamped; a note-on without velocity is a note-off there too.
    const auto high = vltn::MidiEvent::decode (0x90, 300, 100);
    // Clamping makes 300 into 127, where masking to seven bits would give 44.
    EXPECT_EQ (high.kind, Kind::noteOn);
    EXPECT_EQ (high.number, 127);
    // Likewise -4 clamps to 0, where masking would give 124.
    const auto low = vltn::MidiEvent::decode (0x90, -4, 0);
    EXPECT_EQ (low.kind, Kind::noteOff);
    EXPECT_EQ (low.number, 0);
    // A velocity of -1 must count as none; masked, it would become 127, a note at full strength.
    EXPECT_EQ (vltn::MidiEvent::decode (0x90, 60, -1).kind, Kind::noteOff);
    EXPECT_EQ (vltn::MidiEvent::decode (0xE0, 127, 127).value, 16383);
}

// Opens the engine, to see what each message reached.
class Probe : public TarnwickProcessor
{
public:
    using VeltaneAudioProcessor::synth;
};

// What a message leaves behind: in the engine and in the key display.
struct Seen
{
    int heldVoices = 1;       // the note 60 started before the message
    int soundingVoices = 1;   // a released voice sounds on for its release
    bool sustainDown = false; // the engine's pedal
    float bend = 0.0f;        // the engine's bend, -1..1
    float wheel = 0.0f;       // the engine's modulation wheel, 0..1
    int shownBend = 8192;     // the key display's bend
    int shownWheel = 0;       // the key display's wheel
    bool keyShown = true;     // the key display's note 60
};

// One message sent after note 60 has started, and the state it should leave. The status carries
// the channel in its low half, as on the wire.
struct RouteCase
{
    const char* name;
    bool fromPage;
    int status, data1, data2;
    Seen seen;
    bool pedalFirst = false; // the host's pedal goes down before the message
};

void PrintTo (const RouteCase& c, std::ostream* os) { *os << c.name; }

// Gives each case a fresh processor with a known sound, so voices, pedal and wheels from one case
// cannot reach the next.
class MidiRoute : public testing::TestWithParam<RouteCase>
{
protected:
    MidiRoute()
    {
        // Must come before the two settings below, which it would otherwise put back to their
        // defaults.
        vltn::test::resetToLayoutDefaults (processor);
        vltn::test::setPlain (processor.apvts, "fxOn", 0);
        vltn::test::setPlain (processor.apvts, "aRel", 5.0f); // a released voice sounds on past the block
        // One block is 256 / 48000 s, about 5.3 ms, so the state read after it is that of a
        // release hardly begun.
        processor.prepareToPlay (48000.0, 256);
        // Controller 7 decodes to other, so this block carries a message without touching notes,
        // pedal, bend or wheel.
        send (false, 0xB0, 7, 0); // a first block takes the construction's preset change
    }

    // A message from the host at the block's first sample, or from the page's queue.
    void send (bool fromPage, int status, int data1, int data2)
    {
        juce::MidiBuffer midi;
        // The page's message goes into the processor's own queue and is picked up by the
        // processBlock call below, so both routes have taken effect when send returns.
        if (fromPage)
            processor.uiMidi (status, data1, data2);
        else
            midi.addEvent (juce::MidiMessage (status, data1, data2), 0);
        juce::AudioBuffer<float> buffer (2, 256);
        processor.processBlock (buffer, midi);
    }

    // Declared before the processor because members are built in order and destroyed in reverse:
    // JUCE is up before the processor's constructor runs and stays up until its destructor is
    // done.
    juce::ScopedJuceInitialiser_GUI juce;
    Probe processor;
};

TEST_P (MidiRoute, ReachesTheEngineAndTheKeyDisplay)
{
    const auto& c = GetParam();
    // The pedal comes from the host even in the page's rows, since the page's own pedal message
    // has no effect (PageHasNoPedal).
    if (c.pedalFirst)
        send (false, 0xB0, 64, 127);
    send (c.fromPage, 0x90, 60, 100);
    // The expected states assume one held voice. Without it, a row that expects no held voice
    // could pass though no note ever started.
    ASSERT_EQ (vltn::test::heldVoiceCount (processor.synth), 1);
    send (c.fromPage, c.status, c.data1, c.data2);

    // Held and sounding are counted apart: a note-off lowers the first at once, while the voice
    // still counts in the second during its release.
    EXPECT_EQ (vltn::test::heldVoiceCount (processor.synth), c.seen.heldVoices);
    EXPECT_EQ (processor.synth.getActiveVoiceCount(), c.seen.soundingVoices);
    EXPECT_EQ (processor.synth.isSustainDown(), c.seen.sustainDown);
    EXPECT_EQ (processor.synth.pitchBend, c.seen.bend);
    EXPECT_EQ (processor.synth.modWheel, c.seen.wheel);
    EXPECT_EQ (processor.getShownBend(), c.seen.shownBend);
    EXPECT_EQ (processor.getShownWheel(), c.seen.shownWheel);
    EXPECT_EQ (processor.isKeyShown (60), c.seen.keyShown);
}

// Names for RouteCase::fromPage, so that the rows below read as words.
constexpr bool host = false, page = true;

// Seen with one field changed from a note that sounds and nothing else moved.
Seen heldVoices (int n, bool keyShown)
{
    Seen s;
    // soundingVoices keeps its default of 1, because a released voice is still in its release when
    // the block ends.
    s.heldVoices = n;
    s.keyShown = keyShown;
    return s;
}
Seen silenced()
{
    // All sound off differs from all notes off in this one count: the voice is cut with no
    // release, so none is left sounding.
    auto s = heldVoices (0, false);
    s.soundingVoices = 0;
    return s;
}
Seen pedal (bool down)
{
    Seen s;
    s.sustainDown = down;
    return s;
}
// The engine's amount and the display's raw value are given separately, so an error in the scaling
// cannot hide by appearing on both sides.
Seen bent (float bend, int shown)
{
    Seen s;
    s.bend = bend;
    s.shownBend = shown;
    return s;
}
Seen wheel (float amount, int shown)
{
    Seen s;
    s.wheel = amount;
    s.shownWheel = shown;
    return s;
}

// Rows that expect Seen{} or equal defaults, such as a centred bend, show that the message
// disturbs nothing. The note-off with status 0x85 is on channel 6 while the note began on channel
// 1: the engine keeps its voice, but the key display, which does not tell channels apart here,
// lets the key go.
INSTANTIATE_TEST_SUITE_P (
    HostAndPage, MidiRoute,
    testing::Values (RouteCase{"HostNoteOnVelocityZeroEndsTheNote", host, 0x90, 60, 0, heldVoices (0, false)},
                     RouteCase{"HostNoteOff", host, 0x80, 60, 64, heldVoices (0, false)},
                     RouteCase{"HostSecondNoteVelocityOne", host, 0x90, 62, 1,
                               []
                               {
                                   // The second note is 62, so key 60 stays shown while the engine
                                   // counts two voices.
                                   auto s = heldVoices (2, true);
                                   s.soundingVoices = 2;
                                   return s;
                               }()},
                     RouteCase{"HostNoteOffOtherChannelLeavesIt", host, 0x85, 60, 0, heldVoices (1, false)},
                     RouteCase{"HostPedalAt63IsUp", host, 0xB0, 64, 63, pedal (false)},
                     RouteCase{"HostPedalAt64IsDown", host, 0xB0, 64, 64, pedal (true)},
                     RouteCase{"HostPedalAt65IsDown", host, 0xB0, 64, 65, pedal (true)},
                     RouteCase{"HostPedalHoldsAHostNoteOff", host, 0x80, 60, 0,
                               []
                               {
                                   // With the pedal down a host note-off clears the key display at
                                   // once, while the engine still counts the voice as held.
                                   auto s = pedal (true);
                                   s.keyShown = false;
                                   return s;
                               }(),
                               true},
                     RouteCase{"HostBendLowest", host, 0xE0, 0, 0, bent (-1.0f, 0)},
                     RouteCase{"HostBendCentre", host, 0xE0, 0, 64, bent (0.0f, 8192)},
                     RouteCase{"HostBendHighest", host, 0xE0, 127, 127, bent (8191.0f / 8192.0f, 16383)},
                     RouteCase{"HostModWheel", host, 0xB0, 1, 127, wheel (1.0f, 127)},
                     RouteCase{"HostAllNotesOffReleases", host, 0xB0, 123, 0, heldVoices (0, false)},
                     RouteCase{"HostAllSoundOffSilences", host, 0xB0, 120, 0, silenced()},
                     RouteCase{"HostResetControllersLiftsThePedal", host, 0xB0, 121, 0, pedal (false), true},
                     RouteCase{"HostAftertouchIsIgnored", host, 0xA0, 60, 90, Seen{}},
                     RouteCase{"HostProgramChangeIsNotPlayed", host, 0xC0, 3, 0, Seen{}},
                     RouteCase{"PageNoteOnVelocityZeroEndsTheNote", page, 0x90, 60, 0, heldVoices (0, false)},
                     RouteCase{"PageNoteOff", page, 0x80, 60, 0, heldVoices (0, false)},
                     RouteCase{"PageNoteOffIgnoresThePedal", page, 0x80, 60, 0,
                               []
                               {
                                   // The pedal stays down in the engine, yet the page's note-off
                                   // releases the voice; the host's note-off in the same situation
                                   // leaves it held.
                                   auto s = pedal (true);
                                   s.heldVoices = 0;
                                   s.keyShown = false;
                                   return s;
                               }(),
                               true},
                     RouteCase{"PageBendLowest", page, 0xE0, 0, 0, bent (-1.0f, 0)},
                     RouteCase{"PageBendCentre", page, 0xE0, 0, 64, bent (0.0f, 8192)},
                     RouteCase{"PageBendHighest", page, 0xE0, 127, 127, bent (8191.0f / 8192.0f, 16383)},
                     RouteCase{"PageModWheel", page, 0xB0, 1, 64, wheel (64.0f / 127.0f, 64)},
                     RouteCase{"PageHasNoPedal", page, 0xB0, 64, 127, Seen{}},
                     RouteCase{"PageAllNotesOffReleases", page, 0xB0, 123, 0, heldVoices (0, false)},
                     RouteCase{"PageAllSoundOffSilences", page, 0xB0, 120, 0, silenced()},
                     RouteCase{"PageResetControllersIsIgnored", page, 0xB0, 121, 0, Seen{}}),
    [] (const testing::TestParamInfo<RouteCase>& caseInfo) { return std::string (caseInfo.param.name); });
} // namespace
