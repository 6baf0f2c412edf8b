#pragma once

#include <juce_core/juce_core.h>

// The fixed vocabulary of the effect rack: effect types, modules, their models and captions.
namespace vltn
{
enum class FXType : int
{
    none = 0,
    reverb = 1,
    delay = 2,
    tapeEcho = 3,
    psDelay = 4,
    chorus = 5,
    jun6 = 6,
    flanger = 7,
    phaser = 8,
    compressor = 9,
    multiband = 10,
    bitcrusher = 11,
    multiFilter = 12,
    paramEq = 13,
    stereoPan = 14,
    distortion = 15,
    bl20Flanger = 16,
    chop = 17,
    grain = 18,
    bbd = 19,
    spectral = 20
};

constexpr int numFXTypes = 21;

/** The eight modules in rack and signal order; the value is also the slot index. */
enum class ModuleId : int
{
    drive = 0,
    lofi = 1,
    chop = 2,
    grain = 3,
    vibe = 4,
    scan = 5,
    delay = 6,
    space = 7
};

constexpr int numModules = 8;

/** One model of a module: the effect type it runs and the variant it fixes (-1: the Sel parameter chooses). */
struct ModuleModel
{
    const char* modelName;
    FXType fxType;
    int variant;
};

/** Captions of one effect type or model; empty strings where a control has no caption. */
struct SlotLabels
{
    juce::String knobs[6];
    juce::String s1, s2;
    juce::String selector;
    juce::StringArray choices;
};

/** A module's model table and its length; nullptr and 0 outside 0..7. Allocates nothing. */
struct ModuleModels
{
    const ModuleModel* models;
    int count;
};

/** The 21 display names in FXType order. Builds strings: message thread only. */
juce::StringArray fxTypeNames();

/** Model table of module m; nullptr and 0 for m outside 0..7. Safe on the audio thread. */
ModuleModels moduleModels (ModuleId m);

/** Display name of module m ("Drive" .. "Space"); "" outside 0..7. */
const char* moduleName (ModuleId m);

/** Parameter-id prefix of module m ("mDrive" .. "mSpace"); "" outside 0..7. */
const char* modulePrefix (ModuleId m);

/** Captions of effect type t; all empty outside 1..20. */
SlotLabels slotLabels (FXType t);

/** Captions as module m shows them for a model (clamped into the module's table). */
SlotLabels moduleLabels (ModuleId m, int model);

/** Quarter-note beats of tempo division index (clamped to 0..8): 1/16 .. 1/1. */
float divisionBeats (int index);

/** The nine division captions "1/16" .. "1/1". */
juce::StringArray divisionNames();
} // namespace vltn
