#include "Oscillator.h"

#include <cmath>

namespace vltn
{
void Oscillator::setRate (double internalRate)
{
    // The output one-pole sits at 2460 Hz at every internal rate.
    lpCoef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * 2460.0 / internalRate));
}

void Oscillator::restart (float startPhase)
{
    phase = startPhase;
    triState = 0.0f;
    wrapFrac = 0.0f;
    lpState = 0.0f;
    delayed = 0.0f;
    wrapped = false;
}
} // namespace vltn
