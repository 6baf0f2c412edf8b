#include "effects/fx/Grain.h"

namespace vltn
{
void Grain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Grain::reset() {}

void Grain::set (const SlotParams&) {}

void Grain::process (float*, float*, int) {}
} // namespace vltn
