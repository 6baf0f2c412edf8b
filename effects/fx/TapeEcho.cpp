#include "effects/fx/TapeEcho.h"

namespace vltn
{
void TapeEcho::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void TapeEcho::reset()
{
}

void TapeEcho::set (const SlotParams&)
{
}

void TapeEcho::process (float*, float*, int)
{
}
} // namespace vltn
