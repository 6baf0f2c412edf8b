#include "effects/fx/MultiFilter.h"

namespace vltn
{
void MultiFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void MultiFilter::reset() {}

void MultiFilter::set (const SlotParams&) {}

void MultiFilter::process (float*, float*, int) {}
} // namespace vltn
