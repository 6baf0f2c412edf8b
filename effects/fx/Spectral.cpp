#include "effects/fx/Spectral.h"

namespace vltn
{
void Spectral::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Spectral::reset()
{
}

void Spectral::set (const SlotParams&)
{
}

void Spectral::process (float*, float*, int)
{
}
} // namespace vltn
