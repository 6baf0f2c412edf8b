#include "effects/fx/MultibandCompressor.h"

namespace vltn
{
void MultibandCompressor::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void MultibandCompressor::reset() {}
void MultibandCompressor::set (const SlotParams&) {}
void MultibandCompressor::process (float*, float*, int) {}
} // namespace vltn
