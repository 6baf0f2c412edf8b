#include "effects/fx/Compressor.h"

namespace vltn
{
void Compressor::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void Compressor::reset() {}
void Compressor::set (const SlotParams&) {}
void Compressor::process (float*, float*, int) {}
} // namespace vltn
