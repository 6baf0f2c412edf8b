#pragma once

#include <cstdint>

namespace vltn
{
/** One MIDI channel voice message, decoded once for every place that plays or shows it: the
    host's events, the page's note queue, the key display and the program selection. */
struct MidiEvent
{
    enum class Kind
    {
        noteOn,           // a note-on with a velocity above 0
        noteOff,          // a note-off, or a note-on with velocity 0
        pitchBend,        // value: 0..16383, 8192 centred
        modWheel,         // controller 1
        sustainPedal,     // controller 64
        bankSelect,       // controller 0
        allSoundOff,      // controller 120
        resetControllers, // controller 121
        allNotesOff,      // controller 123
        programChange,    // number: the program
        other             // anything else: ignored
    };

    Kind kind = Kind::other;
    int channel = 1; // 1..16
    int number = 0;  // the note (0..127) or the program
    int value = 0;   // the velocity, the controller's value or the bend

    /** A note-on's velocity, 0..1 for a data byte. */
    float velocity() const noexcept { return (float) value / 127.0f; }
    /** A bend as -1..1 (8192 is the centre). */
    float bend() const noexcept { return (float) (value - 8192) / 8192.0f; }
    /** The modulation wheel as 0..1. */
    float wheel() const noexcept { return (float) value / 127.0f; }
    /** The sustain pedal is down from 64 up. */
    bool isPedalDown() const noexcept { return value >= 64; }

    /** A status and two data values as the page sends them: the note is clamped to 0..127, the
        data values are otherwise taken as they are. */
    static MidiEvent decode (int status, int data1, int data2) noexcept;

    /** The bytes of one message as they arrived, status first: data bytes are masked to seven bits;
        a message shorter than its status needs, longer than three bytes, or not a channel voice
        message (system exclusive, clock, ...) is other. Reads the bytes in place. */
    static MidiEvent fromBytes (const std::uint8_t* data, int numBytes) noexcept;
};
} // namespace vltn
