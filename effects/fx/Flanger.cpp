#include "effects/fx/Flanger.h"

namespace vltn
{
void Flanger::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Flanger::reset() {}

void Flanger::set (const SlotParams&) {}

void Flanger::process (float*, float*, int) {}
} // namespace vltn
