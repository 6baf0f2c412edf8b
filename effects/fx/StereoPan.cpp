#include "effects/fx/StereoPan.h"

namespace vltn
{
void StereoPan::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void StereoPan::reset() {}

void StereoPan::set (const SlotParams&) {}

void StereoPan::process (float*, float*, int) {}
} // namespace vltn
