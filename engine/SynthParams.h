#pragma once

namespace vltn
{
/** Every synthesis setting for one block, in the units the engine reads. Field names follow the
    processor's parameter ids. Written once per block by the processor, read by the voices.
    Knobs arrive as 0..1 (the processor divides the 0..10 scale by 10). */
struct SynthParams
{
    float oscAFreq = 0.0f; // semitones added to oscillator A
    bool oscASaw = true;
    bool oscAPulse = false;
    float oscAPW = 0.5f;   // fraction of the period; the oscillator clamps to 0.02..0.98
    bool oscASync = false; // A hard-synced to B
    float oscBFreq = 0.0f; // semitones (times 2.25 when B does not follow the keyboard)
    float oscBFine = 0.0f; // cents
    bool oscBSaw = false;
    bool oscBTri = false;
    bool oscBPulse = false;
    float oscBPW = 0.5f;
    bool oscBLo = false; // B runs 8 octaves down
    bool oscBKbd = true; // off: B is based on note 60

    float mixA = 1.0f;
    float mixB = 0.0f;
    float mixNoise = 0.0f;

    float cutoff = 1.0f; // filter control 0..1
    float reso = 0.0f;
    float filtEnvAmt = 0.0f;
    int filtKbd = 2; // 0 none, 1 half, 2 full
    int filtRev = 1; // 0 "rev 1/2", 1 "rev 3"

    float velFilter = 0.0f;
    float velAmp = 0.0f;

    float fAtk = 0.0f;
    float fDec = 0.0f;
    float fRel = 0.0f;
    float fSus = 1.0f;
    float aAtk = 0.0f;
    float aDec = 0.0f;
    float aRel = 0.0f;
    float aSus = 1.0f;
    bool relOn = true; // off gives the minimum release times

    float pmFiltEnv = 0.0f;
    float pmOscB = 0.0f;
    bool pmToFreqA = false;
    bool pmToPWA = false;
    bool pmToFilter = false;

    bool wmFreqA = false;
    bool wmFreqB = false;
    bool wmPWA = false;
    bool wmPWB = false;
    bool wmFilter = false;

    bool sustain = false;    // copy of the engine's pedal state
    float glide = 0.0f;      // seconds
    int glideMode = 0;       // 0 off, 1 on, 2 legato
    float detune = 0.0f;     // unison detune and spread 0..1
    float drift = 0.3f;      // analogue drift depth 0..1
    float masterTune = 0.0f; // cents
    float bendRange = 2.0f;  // semitones per full wheel deflection
};
} // namespace vltn
