#include "effects/DelayRing.h"

#include <algorithm>

namespace vltn
{
DelayRing::DelayRing() : data (16, 0.0f) {}

void DelayRing::resize (int maxDelaySamples)
{
    // The 16-sample margin keeps the four cubic neighbours inside the ring at the longest read.
    const long long needed = (long long) std::max (maxDelaySamples, 0) + 16;
    long long n = 16;
    while (n < needed)
        n <<= 1;
    size = (int) n;
    mask = size - 1;
    data.assign ((size_t) size, 0.0f);
    write = 0;
    isDirty = false;
}

void DelayRing::clear()
{
    if (isDirty)
        std::fill (data.begin(), data.end(), 0.0f);
    isDirty = false;
}
} // namespace vltn
