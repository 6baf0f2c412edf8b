#pragma once

#include "effects/Effects.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <memory>

namespace vltn
{
/** One position of the effect rack: one instance of every effect class, of which the selected
    type runs. Knobs and mix are smoothed from block to block; a change of type resets every
    effect so the new one starts from silence, while a change of model within a type keeps the
    tail. Allocates only in the constructor (the four heap classes) and in prepare. */
class FXSlot
{
public:
    FXSlot();
    ~FXSlot();
    FXSlot (const FXSlot&) = delete;
    FXSlot& operator= (const FXSlot&) = delete;

    /** Sample rate in Hz; prepares only the classes some model of module can select. */
    void prepare (double sampleRate, ModuleId module);

    /** Sample rate in Hz; prepares every class. */
    void prepare (double sampleRate);

    /** Resets every effect class; the next set starts the smoothing at its targets. */
    void reset();

    /** Once per block, also while the module is off: the type to run, the module's targets,
        whether process runs, and the per-block smoothing step 0..1. */
    void set (FXType newType, const SlotParams& params, bool isOn, float coef);

    /** Processes n samples of both channels in place with the selected class, when on. */
    void process (float* left, float* right, int n);

    FXType currentType() const noexcept { return type; }
    bool isOn() const noexcept { return on; }
    /** The smoothed knobs and mix of the last set. */
    const SlotParams& smoothed() const noexcept { return current; }

private:
    void dispatchSet (const SlotParams& p);

    FXType type = FXType::none;
    bool on = false;
    SlotParams current;
    bool primed = false; // current holds real targets since the last reset

    Chorus chorus;
    Delay delay;
    Reverb reverb;
    TapeEcho tapeEcho;
    PitchDelay pitchDelay;
    Flanger flanger;
    BL20Flanger bl20Flanger;
    Phaser phaser;
    Compressor compressor;
    MultibandCompressor multiband;
    BitCrusher bitCrusher;
    MultiFilter multiFilter;
    ParamEQ paramEq;
    StereoPan stereoPan;
    Distortion distortion;

    std::unique_ptr<Chop> chop;
    std::unique_ptr<Grain> grain;
    std::unique_ptr<BBD> bbd;
    std::unique_ptr<Spectral> spectral;
};
} // namespace vltn
