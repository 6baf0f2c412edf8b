#include "effects/fx/ParamEQ.h"

namespace vltn
{
void ParamEQ::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void ParamEQ::reset() {}

void ParamEQ::set (const SlotParams&) {}

void ParamEQ::process (float*, float*, int) {}
} // namespace vltn
