#pragma once

#include "effects/Effects.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <memory>
#include <tuple>

namespace vltn
{
/** An effect kept on the heap (its rings or transform would make the slot large), used through the
    same four calls as one held by value. */
template <typename Effect>
class OnHeap
{
public:
    OnHeap() : effect (std::make_unique<Effect>()) {}
    void prepare (double sampleRate) { effect->prepare (sampleRate); }
    void reset() { effect->reset(); }
    void set (const SlotParams& p) { effect->set (p); }
    void process (float* left, float* right, int n) { effect->process (left, right, n); }

private:
    std::unique_ptr<Effect> effect;
};

/** One position of the effect rack: one instance of every effect class, of which the selected
    type runs. Knobs and mix are smoothed from block to block; a change of type resets every
    effect so the new one starts from silence, while a change of model within a type keeps the
    tail. Allocates only in the constructor (the four heap classes) and in prepare. */
class FXSlot
{
public:
    /** The class serving each effect type, in FXType order from reverb (1) to spectral (20): the
        one list that construction, prepare, reset, set and process all follow. The chorus types
        each have an instance, in the classic and the Jun6 mode. */
    using Effects = std::tuple<Reverb, Delay, TapeEcho, PitchDelay, Chorus, Chorus, Flanger, Phaser, Compressor,
                               MultibandCompressor, BitCrusher, MultiFilter, ParamEQ, StereoPan, Distortion, BL20Flanger,
                               OnHeap<Chop>, OnHeap<Grain>, OnHeap<BBD>, OnHeap<Spectral>>;
    static_assert (std::tuple_size_v<Effects> == numFXTypes - 1, "one class per effect type");

    FXSlot();
    FXSlot (const FXSlot&) = delete;
    FXSlot& operator= (const FXSlot&) = delete;

    /** Sample rate in Hz; prepares only the classes some model of module can select. */
    void prepare (double sampleRate, ModuleId module);

    /** Resets every effect class; the next set starts the smoothing at its targets. */
    void reset();

    /** Once per block, also while the module is off: the type to run, the module's targets,
        whether process runs, and the per-block smoothing step 0..1. */
    void set (FXType newType, const SlotParams& params, bool isOn, float coef);

    /** Processes n samples of both channels in place with the selected class, when on. */
    void process (float* left, float* right, int n);

    FXType currentType() const noexcept { return type; }
    bool isOn() const noexcept { return on; }
    /** What the last set gave the effect: its knobs and mix smoothed, its switches, selection and tempo. */
    const SlotParams& smoothed() const noexcept { return current; }

private:
    FXType type = FXType::none;
    bool on = false;
    SlotParams current;
    bool primed = false; // current holds real targets since the last reset

    Effects effects;
};
} // namespace vltn
