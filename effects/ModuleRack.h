#pragma once

#include "effects/FX.h"

#include <array>
#include <vector>

namespace vltn
{
/** Ramp step per sample of the rack's on/off crossfades: 0 to 1 in 10 ms, at least one sample. */
float crossfadeStep (double sampleRate);

/** One sample of an on/off crossfade: moves ramp (0..1) by inc toward 1 when on, toward 0 when
    off, and returns it. */
inline float stepCrossfade (float& ramp, bool on, float inc) noexcept
{
    ramp = on ? (ramp + inc < 1.0f ? ramp + inc : 1.0f) : (ramp - inc > 0.0f ? ramp - inc : 0.0f);
    return ramp;
}

/** One module's settings for one block, as the processor reads them. */
struct ModuleSettings
{
    FXType type = FXType::none; // the selected model's effect type
    SlotParams params;          // its targets
    bool active = false;        // its Mix is above 0
};

/** The eight module slots in rack order, in series or in parallel. A module that turns on or off
    crossfades over 10 ms: in series its output is blended with its input, in parallel it is
    weighted into the sum, and below a total weight of 1 the rack's input fills the remainder.
    Modules fully on in parallel are averaged. Allocates only in prepare. */
class ModuleRack
{
public:
    /** Sample rate in Hz and the longest block; prepares slot m for module m. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Resets every slot; the crossfades are placed again before the next block. */
    void reset();

    /** True until placeCrossfades has run since the last prepare or reset. */
    bool needsPlacing() const noexcept { return !placed; }

    /** Puts each module's crossfade at 1 when it is active, else 0, so nothing fades in. */
    void placeCrossfades (const std::array<bool, numModules>& isActive);

    /** Once per block that reads the parameters: every module's settings, the routing, and the
        block's length n (the slots smooth their knobs once per block, 20 ms time constant). */
    void set (const std::array<ModuleSettings, numModules>& modules, bool isParallel, int n);

    /** Processes n samples in place (n at most the prepared block). A block without a set before it
        (a preset fade) runs every module that ran last as fully on, with its last settings, and
        moves no crossfade. */
    void process (float* left, float* right, int n);

    /** Module m's slot, to read what it was set to. */
    const FXSlot& slot (int m) const noexcept { return slots[(size_t) m]; }

    /** Module m's crossfade position, 0 (off) to 1 (on). */
    float crossfade (int m) const noexcept { return ramps[(size_t) m]; }

private:
    void processSerial (float* left, float* right, int n, bool isHeld);
    void processParallel (float* left, float* right, int n, bool isHeld);

    std::array<FXSlot, numModules> slots;
    std::array<float, numModules> ramps{};
    std::array<bool, numModules> active{};
    std::array<bool, numModules> processing{}; // ran in the last block that was set
    bool parallel = false;
    bool placed = false;
    bool wasSet = false; // a set came since the last process
    double sampleRate = 48000.0;
    float inc = 1.0f / 480.0f;
    std::vector<float> wetL, wetR, sumL, sumR, weight;
};
} // namespace vltn
