#include "effects/fx/Chop.h"

namespace vltn
{
void Chop::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void Chop::reset() {}
void Chop::set (const SlotParams&) {}
void Chop::process (float*, float*, int) {}
} // namespace vltn
