#include "effects/fx/Distortion.h"

namespace vltn
{
void Distortion::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void Distortion::reset() {}
void Distortion::set (const SlotParams&) {}
void Distortion::process (float*, float*, int) {}
} // namespace vltn
