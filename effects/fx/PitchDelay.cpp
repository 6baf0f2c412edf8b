#include "effects/fx/PitchDelay.h"

namespace vltn
{
void PitchDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void PitchDelay::reset()
{
}

void PitchDelay::set (const SlotParams&)
{
}

void PitchDelay::process (float*, float*, int)
{
}
} // namespace vltn
