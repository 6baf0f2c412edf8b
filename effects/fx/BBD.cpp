#include "effects/fx/BBD.h"

namespace vltn
{
void BBD::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void BBD::reset()
{
}

void BBD::set (const SlotParams&)
{
}

void BBD::process (float*, float*, int)
{
}
} // namespace vltn
