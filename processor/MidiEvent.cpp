/*
 * Turns a status and its data values into one event. Raw bytes are checked for length and masked
 * first, then take the same decoding that the page's values enter directly.
 */
#include "processor/MidiEvent.h"

#include <algorithm>

namespace vltn
{
MidiEvent MidiEvent::decode (int status, int data1, int data2) noexcept
{
    MidiEvent e;
    // The low four bits count channels from 0, so 0x90 gives channel 1 and 0x9F channel 16.
    e.channel = (status & 0x0F) + 1;
    switch (status & 0xF0)
    {
        case 0x80:
        case 0x90:
            e.kind = (status & 0xF0) == 0x90 && data2 > 0 ? Kind::noteOn : Kind::noteOff;
            e.number = std::clamp (data1, 0, 127);
            e.value = data2;
            break;
        case 0xE0:
            e.kind = Kind::pitchBend;
            // The second data value is the high seven bits: 0 then 64 gives 8192, the centre, and
            // 127 with 127 gives 16383.
            e.value = data2 * 128 + data1;
            break;
        case 0xB0:
            e.number = data1;
            e.value = data2;
            switch (data1)
            {
                case 0:
                    e.kind = Kind::bankSelect;
                    break;
                case 1:
                    e.kind = Kind::modWheel;
                    break;
                case 64:
                    e.kind = Kind::sustainPedal;
                    break;
                case 120:
                    e.kind = Kind::allSoundOff;
                    break;
                case 121:
                    e.kind = Kind::resetControllers;
                    break;
                case 123:
                    e.kind = Kind::allNotesOff;
                    break;
                // Other controllers keep their number and value, but their kind stays other.
                default:
                    break;
            }
            break;
        case 0xC0:
            e.kind = Kind::programChange;
            e.number = data1;
            break;
        default:
            break;
    }
    return e;
}

MidiEvent MidiEvent::fromBytes (const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1 || data[0] < 0x80 || data[0] >= 0xF0)
        return {};
    const int type = data[0] & 0xF0;
    // Program change and channel pressure carry one data byte, the rest two.
    const int needed = type == 0xC0 || type == 0xD0 ? 2 : 3;
    // This has to come before the data bytes are read below, as it proves they are there.
    if (numBytes < needed || numBytes > 3)
        return {};
    return decode (data[0], data[1] & 0x7F, needed == 3 ? data[2] & 0x7F : 0);
}
} // namespace vltn
