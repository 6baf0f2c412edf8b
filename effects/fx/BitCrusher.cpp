#include "effects/fx/BitCrusher.h"

namespace vltn
{
void BitCrusher::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void BitCrusher::reset() {}
void BitCrusher::set (const SlotParams&) {}
void BitCrusher::process (float*, float*, int) {}
} // namespace vltn
