#include "effects/fx/BL20Flanger.h"

namespace vltn
{
void BL20Flanger::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void BL20Flanger::reset() {}

void BL20Flanger::set (const SlotParams&) {}

void BL20Flanger::process (float*, float*, int) {}
} // namespace vltn
