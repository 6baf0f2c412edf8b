#pragma once

#include <cstddef>
#include <vector>

namespace vltn
{
/** One channel's delay line: a power-of-two ring read back with a cubic or linear interpolator.

    The ring holds 16 zeros from construction, so a class that was never prepared still writes
    and reads inside its storage; `resize` (in prepare) is the only call that allocates. */
struct DelayRing
{
    DelayRing();

    /** Sizes the ring for delays up to maxDelaySamples (negative counts as 0) and clears it. Allocates. */
    void resize (int maxDelaySamples);

    /** Zeroes the samples; keeps the size and the write index. A ring that nothing was pushed
        into since it was last cleared is skipped, so resetting idle effects costs nothing. */
    void clear();

    /** Writes x at the write index and advances it. Every write goes through here (clear relies on it). */
    void push (float x) noexcept
    {
        data[static_cast<std::size_t> (write)] = x;
        write = (write + 1) & mask;
        isDirty = true;
    }

    /** Four-point cubic (Catmull-Rom) read d samples back; d is held to 1 .. size - 4. */
    float readCubic (float d) const noexcept
    {
        d = holdDistance (d);
        const int k = (int) d;
        const float f = d - (float) k;
        const int p0 = (write + size - k) & mask;
        const float* x = data.data();
        const float x0 = x[p0];
        // Below two samples the newer neighbour sits at the write index, which holds the oldest
        // sample in the ring, not a newer one; the nearest real sample stands in for it.
        const float xm = k < 2 ? x0 : x[(p0 + 1) & mask];
        const float x1 = x[(p0 - 1) & mask];
        const float x2 = x[(p0 - 2) & mask];
        const float c1 = 0.5f * (x1 - xm);
        const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
        return ((c3 * f + c2) * f + c1) * f + x0;
    }

    /** Linear read d samples back; d is held to 1 .. size - 4. */
    float readLinear (float d) const noexcept
    {
        d = holdDistance (d);
        const int k = (int) d;
        const float f = d - (float) k;
        const int p0 = (write + size - k) & mask;
        const float a = data[static_cast<std::size_t> (p0)];
        return a + f * (data[static_cast<std::size_t> ((p0 - 1) & mask)] - a);
    }

    /** d held to 1 .. size - 4 (NaN gives 1). */
    float holdDistance (float d) const noexcept
    {
        const float longest = (float) (size - 4);
        if (!(d >= 1.0f)) // also catches NaN
            return 1.0f;
        return d > longest ? longest : d;
    }

    std::vector<float> data; // the samples
    int size = 16;           // a power of two
    int mask = 15;           // size - 1
    int write = 0;           // index of the next write
    bool isDirty = false;    // something was pushed since the last clear
};
} // namespace vltn
