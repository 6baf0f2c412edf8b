#!/usr/bin/env python3
"""Writes the factory preset table and the preset rename table as C++ source.

Reads only the tables in tools/presets/ (names, categories, catalogue, entry 0's values, the
default preset's differences from entry 0, the renames), the parameter table as the build exports
it (build/parameters.tsv, written by the export_parameters program from presets/ParameterTable.h:
the ranges, steps and kinds every value is limited to), the voice engine's filter and mix laws as
the build exports them (build/engine_laws.tsv, written by the export_laws program from
engine/FilterLaws.h and engine/VoiceLanes.h) and the sound-design rules below, and writes
presets/FactoryData.cpp and presets/PresetRenames.cpp. The output depends on nothing but
those inputs: no clock, no random seed, no environment. Run it from anywhere, after a build:

    python3 tools/make_factory_presets.py          # rewrite the two files
    python3 tools/make_factory_presets.py --check  # exit 1 when they differ from what it would write
    ... --parameters FILE                          # the exported parameter table, if not in build/
    ... --laws FILE                                # the exported engine laws, if not in build/

How an entry is made (entries 1 to 511; entry 0 and the default preset are given values):
  1. The category picks an archetype: the voicing, envelopes, velocity response, voice count and
     effects that make a Bass low and tight, a Pad slow and wide, a Lead cut, Keys answer to
     velocity, an Organ sustain, a Sequence short and rhythmic and a Texture move.
  2. The second word of the name picks a variant of that archetype (a "Bell" rings, a "Rotor"
     spins, a "Blade" is a sync lead, a "Rumble" is a sub bass).
  3. The first word colours it (bright words open the filter, dark words close it, worn words add
     drift and noise, wide words add chorus and room, tight words shorten the envelopes).
  4. A small offset from a hash of the name moves the continuous knobs, so no two neighbours
     sound alike, and values are rounded to three decimals (tenths for cents and dB, whole
     semitones).
  5. The volume is set from a level estimate and a per-category trim, so that single notes of all
     categories play at about the same level and a chord keeps its headroom; every value is then
     limited to its parameter's range.
Facts kept for the whole table: the fixed columns (release switch, FX switch, LFO sync, division
and amount, unison voices, master tune, routing, every module's Model 0, the five untouched
modules, the fixed knobs of Vibe, Delay and Space); fifteen entries outside the catalogue hold a
Delay Sel of 9 to 11, which the processor limits on load (their Delay runs unsynced, so the
value is never heard); entry 455 repeats entry 447's values.
"""

import hashlib
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLES = os.path.join(HERE, "presets")

CATEGORIES = ["Keys", "Bass", "Lead", "Pad", "Brass", "Strings", "Organ", "Sequence", "Synth", "Texture"]
def read_tsv(name):
    rows = []
    with open(os.path.join(TABLES, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(line.split("\t"))
    return rows


# ---------------------------------------------------------------------------------------------
# Parameter ranges (plain units) and how values are rounded.

PARAMS = {}   # id -> (kind, lowest, highest, step), filled by load_parameters
MODULES = []  # the module prefixes in rack order


def load_parameters(path):
    """Reads the exported parameter table; the module prefixes are the ids that end in "Model"."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    except OSError:
        sys.exit("no parameter table at %s: build the parameter_table target first" % path)
    for pid, kind, lowest, highest, step, _default, _stored in lines:
        PARAMS[pid] = (kind, float(lowest), float(highest), float(step))
    MODULES[:] = [pid[:-len("Model")] for pid in PARAMS if pid.endswith("Model")]
    assert len(PARAMS) == 155 and len(MODULES) == 8


LAWS = {}  # the engine's law constants by name, filled by load_laws


def load_laws(path):
    """Reads the exported engine laws: name and value per line."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    except OSError:
        sys.exit("no engine laws at %s: build the engine_laws target first" % path)
    LAWS.update({name: float(value) for name, value in lines})


def param_range(pid):
    """(low, high, decimals) of a preset id; decimals None for switches and choices. Whole steps keep
    no decimals, tenths one, and the 0..10 knobs three (finer than their step, as designed)."""
    if pid not in PARAMS:
        assert pid[:-len("On")] in MODULES and pid.endswith("On"), pid  # a module's switch, no parameter
        return 0, 1, None
    kind, lowest, highest, step = PARAMS[pid]
    if kind != "number":
        return lowest, highest, None
    return lowest, highest, 0 if step >= 1 else 1 if step >= 0.1 - 1e-6 else 3


def finish(pid, v):
    lo, hi, dec = param_range(pid)
    v = min(max(v, lo), hi)
    if dec is None:
        return float(int(round(v)))
    v = round(v, dec)
    return 0.0 if v == 0 else v


# ---------------------------------------------------------------------------------------------
# Deterministic variation.

def unit(name, key):
    """A value in -1..1 fixed by the name and a key (SHA-256, so it never changes between runs)."""
    h = hashlib.sha256((name + "|" + key).encode("utf-8")).digest()
    return int.from_bytes(h[:8], "big") / float(1 << 64) * 2.0 - 1.0


def pick(name, key, options):
    h = hashlib.sha256((name + "#" + key).encode("utf-8")).digest()
    return options[int.from_bytes(h[:4], "big") % len(options)]


# ---------------------------------------------------------------------------------------------
# Sound design.
#
# The knobs' laws are the engine's, written once there: the filter's cutoff, envelope reach,
# keyboard tracking and the oscillator mix's scale come in through the exported laws (so the
# filter is designed in hertz, below); the envelope times are the tables of engine/Envelope.cpp,
# the glide law is in processor/AudioPath.cpp, the LFO rate in engine/Lfo.cpp, and the chorus,
# delay and room knobs act as effects/fx/Chorus.cpp, Delay.cpp and Reverb.cpp say. The figures
# in the archetypes were chosen by ear against those laws.

BRIGHT = {"Bright", "Silver", "Glass", "Chrome", "Sunlit", "Sharp", "Keen", "Cutting", "Piercing", "Neon", "Spark",
          "Vivid", "Clear", "High", "Fine", "Thin", "Frost", "Ivory", "Crimson", "Scarlet", "Arc", "Upper", "Open"}
DARK = {"Dark", "Deep", "Low", "Under", "Sub", "Midnight", "Smoke", "Muted", "Quiet", "Hushed", "Soft", "Mellow",
        "Velvet", "Dusk", "Nocturne", "Twilight", "Onyx", "Obsidian", "Slate", "Basalt", "Granite", "Silent",
        "Faint", "Pale", "Tender", "Cobalt", "Iron"}
WARM = {"Amber", "Honey", "Golden", "Copper", "Bronze", "Rosewood", "Walnut", "Hazel", "Autumn", "Warm", "Sunday",
        "Gospel", "Round", "Rooted"}
WORN = {"Dusty", "Faded", "Worn", "Rust", "Patina", "Vintage", "Late", "Static", "Ash", "Cinder", "Sediment",
        "Smoke", "Powder", "Silt", "Grain", "Analog", "Bias"}
WIDE = {"Wide", "Floating", "Endless", "Distant", "Open", "Ether", "Aurora", "Cirrus", "Vapour", "Halo",
        "Drifting", "Frozen", "Hazy", "Chapel", "Silken", "Detuned", "Stacked", "Cascade"}
TIGHT = {"Tight", "Quick", "Blunt", "Solid", "Locked", "Gated", "Clock", "Steady", "Motor", "Shuttle", "Pulse",
         "Mono", "Lone", "Solo"}
HEAVY = {"Heavy", "Thick", "Dense", "Full", "Broad", "Bold", "Proud", "Regal", "Noble", "Stately", "Poly"}
SLOW = {"Slow", "Still", "Silent", "Faint", "Pale", "Hazy", "Tender", "Hushed", "Nocturne", "Soft"}

KEYBOARD_AMOUNT = {0: 0.0, 1: 0.5, 2: 1.0}


def base_values(init):
    """Entry 0's values with the columns that every other entry shares."""
    v = dict(init)
    v.update({"relOn": 1, "fxOn": 1, "lfoSync": 0, "lfoDiv": 8, "lfoAmount": 0, "uniVoices": 2,
              "masterTune": 0, "fxRouting": 0, "wmFreqA": 0, "wmFreqB": 0})
    for m in MODULES:
        v[m + "Model"] = 0
    for m in MODULES:
        untouched(v, m)
    v.update({"pmFiltEnv": 0, "pmOscB": 0, "pmToFreqA": 0, "pmToPWA": 0, "pmToFilter": 0,
              "drive": 0, "toneLow": 0, "toneHigh": 0, "lfoSrcMix": 0})
    return v


def untouched(v, m):
    v[m + "On"] = 0
    for k in "ABCDEF":
        v[m + k] = 5
    v[m + "S1"] = v[m + "S2"] = v[m + "Sel"] = 0
    v[m + "Mix"] = 5


def chorus(v, rate, depth, delay, feedback, voices, mix, triangle=0):
    v.update({"mVibeOn": 1, "mVibeA": rate, "mVibeB": depth, "mVibeC": delay, "mVibeD": feedback,
              "mVibeE": 5, "mVibeF": 5, "mVibeS1": 1, "mVibeS2": triangle, "mVibeSel": voices, "mVibeMix": mix})


def echo(v, time, feedback, tone, lowcut, spread, mix, sync=0, division=0, pingpong=0):
    v.update({"mDelayOn": 1, "mDelayA": time, "mDelayB": feedback, "mDelayC": tone, "mDelayD": lowcut,
              "mDelayE": spread, "mDelayF": 5, "mDelayS1": sync, "mDelayS2": pingpong, "mDelaySel": division,
              "mDelayMix": mix})


def room(v, size, damping, predelay, mix):
    v.update({"mSpaceOn": 1, "mSpaceA": size, "mSpaceB": damping, "mSpaceC": predelay, "mSpaceD": 5,
              "mSpaceE": 5, "mSpaceF": 5, "mSpaceS1": 0, "mSpaceS2": 0, "mSpaceSel": 0, "mSpaceMix": mix})


def osc(v, a_saw=1, a_pulse=0, a_pw=5.05, b_saw=1, b_tri=0, b_pulse=0, b_pw=5.05, a_freq=0, b_freq=0,
        fine=0.0, mix_a=7.0, mix_b=0.0, noise=0.0, sync=0, b_lo=0, b_kbd=1):
    v.update({"oscASaw": a_saw, "oscAPulse": a_pulse, "oscAPW": a_pw, "oscASync": sync, "oscAFreq": a_freq,
              "oscBSaw": b_saw, "oscBTri": b_tri, "oscBPulse": b_pulse, "oscBPW": b_pw, "oscBFreq": b_freq,
              "oscBFine": fine, "oscBLo": b_lo, "oscBKbd": b_kbd, "mixA": mix_a, "mixB": mix_b, "mixNoise": noise})


def tone(v, sustain_hz, peak_hz, note, reso, kbd=2, rev=1, vel=0.0):
    """The filter as heard: its corner while a note at MIDI note `note` sustains and at the
    envelope's peak (at a middle velocity). Cutoff and envelope amount are solved at the end."""
    v.update({"_sustainHz": sustain_hz, "_peakHz": peak_hz, "_note": note, "reso": reso, "filtKbd": kbd,
              "filtRev": rev, "velFilter": vel})


def solve_tone(v):
    keyboard = (v["_note"] - LAWS["keyCentre"]) * KEYBOARD_AMOUNT[int(v["filtKbd"])] * LAWS["keyToControl"]
    control = lambda hz: math.log2(hz / LAWS["cutoffAtZeroHz"]) / LAWS["octavesPerControl"] - keyboard
    # The table was designed with the envelope's reach to three decimals: the engine's full figure
    # moves sixteen envelope amounts by 0.001 of the knob, below its step and unheard.
    reach = round(LAWS["envelopeToControl"], 3)
    sustain = min(max(v["fSus"], 0.0), 10.0) / 10.0
    low, high = control(v["_sustainHz"]), control(max(v["_peakHz"], v["_sustainHz"]))
    env = 0.0 if sustain >= 0.999 else 10.0 * (high - low) / (reach * (1.0 - sustain))
    env = min(env, 10.0)
    v["filtEnvAmt"] = env
    v["cutoff"] = 10.0 * (high - env / 10.0 * reach)
    for key in ("_sustainHz", "_peakHz", "_note"):
        del v[key]


def fenv(v, a, d, s, r):
    v.update({"fAtk": a, "fDec": d, "fSus": s, "fRel": r})


def aenv(v, a, d, s, r, vel=0.0):
    v.update({"aAtk": a, "aDec": d, "aSus": s, "aRel": r, "velAmp": vel})


def play(v, voices, glide=0.0, glide_mode=0, unison=0, detune=1.5, drift=1.2, bend=2):
    v.update({"voices": voices, "glide": glide, "glideMode": glide_mode, "unison": unison, "detune": detune,
              "drift": drift, "bendRange": bend})


def wheel_vibrato(v, rate=7.4):
    v.update({"wmFreqA": 1, "wmFreqB": 1, "lfoRate": rate, "lfoTri": 1, "lfoSaw": 0, "lfoSqr": 0})


def design_keys(v, name, noun, first):
    if noun in ("Bell", "Chime"):
        # Two-operator bell: oscillator B modulates A's pitch through the poly-mod path; the ratio
        # decides the bell's metal.
        osc(v, a_saw=0, a_pulse=1, a_pw=5.0, b_saw=0, b_tri=1, b_freq=pick(name, "ratio", [19, 24, 28, 31]),
            mix_a=7.5, mix_b=pick(name, "bell body", [0.0, 1.0, 2.0]))
        v.update({"pmOscB": pick(name, "index", [2.4, 3.2, 4.0]), "pmToFreqA": 1})
        tone(v, 900, 5000, 60, 0.6, vel=3.2)
        fenv(v, 0, 5.6, 1.0, 5.8)
        aenv(v, 0, 7.1, 0.0, 6.4, vel=5.5)
        room(v, 5.5, 5.0, 1.5, 2.6)
    elif noun in ("Hammer", "Felt", "Action", "Parlour", "Console", "Panel"):
        # Struck strings: two saws a few cents apart, the filter closing faster than the level.
        soft = noun in ("Felt", "Parlour")
        osc(v, b_saw=1, b_freq=pick(name, "octave", [0, 0, 12]), fine=5.5, mix_a=7.0, mix_b=5.5)
        tone(v, 350 if soft else 500, 1800 if soft else 3200, 60, 0.4, vel=3.4)
        fenv(v, 0, 5.9, 1.0, 5.0)
        aenv(v, 0, 7.3, 0.4, 5.0, vel=6.0)
        if pick(name, "room", [0, 1]) or soft:
            room(v, 4.5, 5.5, 0.8, 1.8)
    elif noun in ("Hollow", "Alcove", "Lattice", "Reed"):
        # Reedy keys: a narrow pulse against a square an octave down, gently chorused.
        osc(v, a_saw=0, a_pulse=1, a_pw=pick(name, "reed", [7.2, 7.8, 8.4]), b_saw=0, b_pulse=1, b_pw=5.0,
            b_freq=-12, mix_a=7.0, mix_b=3.5)
        tone(v, 600, 2600, 60, 1.2, vel=3.0)
        fenv(v, 0, 6.0, 2.0, 4.6)
        aenv(v, 0, 7.0, 1.8, 4.6, vel=5.0)
        chorus(v, 3.5, 2.6, 2.3, 0.0, 1, 3.2)
    else:
        # Electric piano (Suitcase, Tine, Stage, Damper, Keybed, Tremolo, Vibrato, Chorus): a hollow
        # square with a soft triangle octave for the tine, a chorus for the cabinet.
        osc(v, a_saw=0, a_pulse=1, a_pw=6.4, b_saw=0, b_tri=1, b_freq=12, mix_a=6.5, mix_b=4.8)
        tone(v, 700, 3000, 60, 0.3, vel=3.2)
        fenv(v, 0, 6.1, 1.6, 4.8)
        aenv(v, 0, 7.2, 1.4, 4.9, vel=6.2)
        wobble = noun in ("Tremolo", "Vibrato", "Chorus", "Suitcase")
        chorus(v, 6.6 if noun in ("Tremolo", "Vibrato") else 3.8, 3.0 if wobble else 2.2, 2.4, 0.0, 1,
               4.2 if wobble else 3.0)
    play(v, 6, detune=1.2, drift=1.0)


def design_bass(v, name, noun, first):
    # Bass lines are played around C3 with the oscillators an octave or two down.
    if noun in ("Rumble", "Trench", "Foundation", "Bedrock", "Bed", "Weight", "Hull") or first == "Sub":
        # Sub bass: a square an octave down with a triangle two octaves down, barely filtered.
        osc(v, a_saw=0, a_pulse=1, a_pw=pick(name, "width", [5.0, 5.6, 6.4]), b_saw=0, b_tri=1, a_freq=-12,
            b_freq=-24, mix_a=6.0, mix_b=8.0)
        tone(v, 260, 700, 48, 0.8, kbd=1)
        fenv(v, 0, 4.6, 2.5, 3.0)
        aenv(v, 0, 5.0, 10.0, 3.4, vel=1.5)
        play(v, 0, glide=1.4, glide_mode=2, detune=0.8, drift=0.6)
    elif noun in ("Pylon", "Rail", "Coil", "Girder", "Transistor", "Bucket", "Cascade", "Ladder"):
        # Plucked bass: a resonant filter snapping shut on a saw and a detuned pulse or saw.
        b_pulse = pick(name, "b wave", [0, 1])
        osc(v, b_saw=1 - b_pulse, b_pulse=b_pulse, b_pw=4.2, a_freq=-12, b_freq=pick(name, "b octave", [-12, -24]),
            fine=6.0, mix_a=8.0, mix_b=5.5)
        tone(v, 170, pick(name, "snap", [1600, 2400, 3400]), 48, pick(name, "reso", [3.0, 4.2, 5.4]), kbd=1,
             rev=pick(name, "circuit", [0, 1]), vel=2.5)
        fenv(v, 0, pick(name, "pluck", [3.8, 4.3, 4.8]), 1.0, 3.0)
        aenv(v, 0, 5.6, 6.5, 3.0, vel=2.5)
        play(v, 0, detune=0.8, drift=0.8)
    else:
        # Round bass (Core, Anchor, Keel, Ballast, Drive, Girder ...): two saws an octave apart.
        osc(v, b_saw=1, a_freq=-12, b_freq=-24, fine=3.0, mix_a=8.0, mix_b=6.0)
        tone(v, 320, 1500, 48, 2.0, kbd=1, vel=2.0)
        fenv(v, 0, 5.0, 3.0, 3.2)
        aenv(v, 0, 5.2, 9.0, 3.3, vel=2.0)
        play(v, 0, glide=1.6, glide_mode=2, detune=0.8, drift=0.8)
    v["toneLow"] = 2.0
    v["drive"] = 1.8 if noun == "Drive" or first in HEAVY else 0.6
    v["bendRange"] = 12 if noun in ("Cascade", "Ladder") else 2


def design_lead(v, name, noun, first):
    if noun in ("Blade", "Edge", "Lance", "Spire", "Flare", "Wire"):
        # Sync lead: A synced to B and swept by the filter envelope through the poly-mod path.
        osc(v, b_saw=1, a_freq=pick(name, "sync", [12, 14, 17, 19]), mix_a=8.0, mix_b=2.5, sync=1)
        v.update({"pmFiltEnv": pick(name, "sweep", [2.6, 3.4, 4.2]), "pmToFreqA": 1})
        tone(v, 2600, 6000, 72, 1.8, vel=2.5)
        fenv(v, 0, 5.8, 3.0, 4.6)
        aenv(v, 0, 5.5, 9.0, 4.6, vel=2.0)
        echo(v, 6.4, 3.0, 4.0, 3.0, 2.0, 2.2)
    elif noun in ("Thread", "Filament", "Ribbon", "Song", "Voice", "Cry", "Point"):
        # Thin singing lead: a narrow pulse and a saw a fifth or an octave up, with room and echo.
        osc(v, a_saw=0, a_pulse=1, a_pw=pick(name, "width", [7.6, 8.2, 8.8]), b_saw=1,
            b_freq=7 if noun in ("Song", "Voice", "Cry") else 12, fine=4.0, mix_a=8.5, mix_b=3.0)
        tone(v, 1800, 4200, 72, 3.0, vel=2.0)
        fenv(v, 0, 5.6, 5.0, 4.6)
        aenv(v, 0, 5.5, 9.5, 5.0, vel=1.5)
        echo(v, 6.8, 3.6, 3.5, 3.5, 3.0, 2.4)
        room(v, 5.0, 4.5, 1.0, 1.8)
    else:
        # Saw lead (Line, Banner, Call, Beacon, Arrow, Signal, Lead): two saws, resonant, gliding.
        osc(v, b_saw=1, fine=7.0, b_freq=pick(name, "interval", [0, 0, 12, 7]), mix_a=8.5, mix_b=6.5)
        tone(v, 1500, 4000, 72, pick(name, "reso", [2.4, 3.4, 4.4]), vel=2.5)
        fenv(v, 0, 5.5, 4.5, 4.6)
        aenv(v, 0, 5.5, 9.5, 4.6, vel=1.5)
        echo(v, 6.2, 2.6, 4.5, 3.0, 2.5, 1.8)
    mono = first in TIGHT or noun in ("Voice", "Song", "Call", "Line") or pick(name, "mono", [0, 1, 1]) == 1
    play(v, 0 if mono else 3, glide=2.2 if mono else 0.0, glide_mode=2 if mono else 0, detune=1.5, drift=1.0)
    wheel_vibrato(v)
    v["toneHigh"] = 1.5
    v["drive"] = 1.2


def design_pad(v, name, noun, first):
    if noun in ("Haze", "Mist", "Hush", "Veil", "Cloud", "Wash"):
        # Airy pad: saw and pulse with a breath of noise, the filter opening slowly.
        osc(v, b_saw=0, b_pulse=1, b_pw=pick(name, "width", [2.4, 3.0, 3.8]), fine=-9.0, mix_a=7.0, mix_b=6.0,
            noise=pick(name, "breath", [1.0, 1.6, 2.2]))
        tone(v, 1100, 1900, 60, 1.0, kbd=1)
        fenv(v, 8.0, 7.6, 6.0, 7.0)
        aenv(v, 8.2, 7.0, 10.0, 7.0, vel=1.0)
        chorus(v, 2.4, 3.6, 2.6, 1.0, 2, 4.6)
        room(v, 7.0, 4.0, 1.5, 3.4)
    elif noun in ("Expanse", "Reach", "Field", "Plain", "Horizon", "Drift", "Bank"):
        # Wide pad: saws a fifth or an octave apart, a long filter swell, echoes far behind.
        osc(v, b_saw=1, b_freq=pick(name, "interval", [7, 7, 12, -5]), fine=-6.0, mix_a=7.5, mix_b=5.5)
        tone(v, 650, 2200, 60, 1.6, kbd=1)
        fenv(v, 8.6, 8.0, 4.0, 7.2)
        aenv(v, 7.8, 6.8, 10.0, 7.2, vel=1.0)
        chorus(v, 1.8, 4.2, 3.0, 1.5, 2, 4.2)
        echo(v, 7.2, 4.2, 2.8, 3.5, 4.0, 1.8)
        room(v, 6.5, 4.5, 2.0, 2.8)
    else:
        # Warm pad (Halo, Glow, Aura, Bloom, Swell, Choir, Ensemble): detuned saws under a chorus.
        b_pulse = pick(name, "b wave", [0, 0, 1])
        osc(v, b_saw=1 - b_pulse, b_pulse=b_pulse, b_pw=3.4, b_freq=pick(name, "octave", [0, 0, -12, 12]),
            fine=-12.0, mix_a=8.0, mix_b=8.0)
        tone(v, 500, 1300, 60, 0.8, kbd=1)
        fenv(v, 7.6, 7.8, 5.0, 7.0)
        aenv(v, 7.6, 6.0, 10.0, 7.0, vel=1.0)
        chorus(v, 2.2, 4.6, 2.4, 0.0, 2, 5.0)
        room(v, 5.5, 5.5, 1.0, 2.6)
    play(v, 6, detune=4.0, drift=2.4)


def design_brass(v, name, noun, first):
    # Brass: the filter envelope's short attack gives the blown onset; velocity opens the bell.
    blare = noun in ("Blare", "Fanfare", "Flare")
    osc(v, b_saw=1, fine=6.0, b_freq=12 if blare else pick(name, "octave", [0, 0, -12]), mix_a=8.0, mix_b=6.5)
    tone(v, 900, 3600 if blare else 2600, 60, 2.0 if blare else 1.0, vel=3.0)
    fenv(v, pick(name, "blow", [5.6, 6.0, 6.4]), 5.6, 4.2, 5.2)
    aenv(v, 5.4, 6.0, 8.5, 5.0, vel=2.5)
    if noun in ("Section", "Ensemble", "Chorale", "Salute"):
        chorus(v, 3.0, 3.0, 2.4, 0.0, 1, 3.0)
    if noun in ("Bell", "Chorale", "Horn", "Section") or first in HEAVY:
        room(v, 5.8, 5.0, 1.2, 2.2)
    play(v, 5, detune=2.2, drift=1.4)


def design_strings(v, name, noun, first):
    # String section: bowed attack, long release, a three-voice chorus for the ensemble.
    osc(v, b_saw=1, fine=-8.0, b_freq=12 if noun in ("Divider", "Cantabile") else pick(name, "octave", [0, 0, -12]),
        mix_a=8.0, mix_b=6.0)
    tone(v, 1800, 2600, 60, 0.6, kbd=2, vel=2.0)
    fenv(v, 6.8, 7.0, 7.0, 6.2)
    aenv(v, 7.2 if noun not in ("Arco", "Bow") else 6.6, 6.0, 10.0, 6.4, vel=2.5)
    chorus(v, 2.8, 3.8, 2.8, 0.0, 2, 4.6)
    room(v, 6.2, 5.0, 1.2, 2.6)
    play(v, 6, detune=3.0, drift=1.8)


def design_organ(v, name, noun, first):
    # Organ: a square and a triangle an octave apart, keyed on and off, no velocity, full sustain.
    b_freq = -12 if noun == "Pedal" else pick(name, "footage", [12, 12, 19, 24])
    osc(v, a_saw=0, a_pulse=1, a_pw=5.0, b_saw=0, b_tri=1, b_freq=b_freq, mix_a=6.5, mix_b=6.5)
    tone(v, pick(name, "brightness", [2200, 3000, 4200]), 0, 60, 0.0, kbd=2)
    fenv(v, 0, 5.0, 10.0, 3.8)
    aenv(v, 0.6, 5.0, 10.0, 3.8, vel=0.0)
    if noun in ("Rotor", "Drawbar", "Bench", "Manual") or first == "Rotary":
        fast = noun == "Rotor" or first == "Rotary"
        chorus(v, 8.6 if fast else 5.2, 2.4, 1.6, 1.0, 1, 5.0 if fast else 3.6)
    if noun in ("Stop", "Pipe", "Transept", "Loft", "Pedal", "Chapel") or first in ("Chapel", "Sunday", "Gospel"):
        # Pipes speak a little late and ring on in the church.
        v["aAtk"] = 5.4
        v["aRel"] = 5.0
        room(v, 7.4, 4.2, 1.6, 3.4)
    play(v, 7, detune=0.8, drift=0.6)


def design_sequence(v, name, noun, first):
    # Sequence: a short resonant pluck echoed in time; notes die away on their own.
    osc(v, b_saw=0, b_pulse=1, b_pw=3.6, b_freq=12 if noun in ("Run", "Loop") else pick(name, "b", [0, 7, -12]),
        fine=5.0, mix_a=8.0, mix_b=5.0)
    tone(v, 160, pick(name, "snap", [2400, 3200, 4400]), 60, pick(name, "reso", [3.8, 4.6, 5.4]), kbd=2, vel=3.0)
    fenv(v, 0, pick(name, "pluck", [3.6, 4.1, 4.6]), 0.0, 3.6)
    aenv(v, 0, 5.0, 0.0, 3.6, vel=3.0)
    division = {"Pulse": 1, "Cycle": 3, "Engine": 3, "Run": 1, "Loop": 2, "Drive": 2}.get(noun, 2)
    echo(v, 5.0, 4.0, 3.6, 3.5, 0.0, 2.8, sync=1, division=division, pingpong=1)
    play(v, 4, detune=1.2, drift=0.8)


def design_synth(v, name, noun, first):
    if noun in ("Voice", "Patch", "Circuit"):
        # Classic poly voice: saw and pulse, medium envelopes.
        osc(v, b_saw=0, b_pulse=1, b_pw=pick(name, "width", [3.2, 4.0, 6.0]), fine=7.0, mix_a=7.5, mix_b=6.0)
        tone(v, 700, 3000, 60, 2.2, vel=3.0)
        fenv(v, 0, 6.0, 3.6, 5.6)
        aenv(v, 0.4, 6.2, 7.0, 5.6, vel=3.0)
    elif noun in ("Stack", "Layer", "Array"):
        # Layered synth: two saws an octave apart, chorus and a touch of room.
        osc(v, b_saw=1, b_freq=12, fine=8.0, mix_a=7.5, mix_b=5.5)
        tone(v, 1200, 2600, 60, 1.4, vel=2.0)
        fenv(v, 2.0, 6.4, 5.0, 5.8)
        aenv(v, 2.0, 6.0, 8.5, 5.8, vel=2.0)
        chorus(v, 2.6, 3.4, 2.6, 0.0, 1, 3.6)
        room(v, 5.5, 5.0, 1.0, 2.0)
    else:
        # Core, Cell, Engine: a resonant brassy poly with the filter envelope up front.
        osc(v, b_saw=1, fine=-5.0, b_freq=pick(name, "interval", [0, 0, 7, -12]), mix_a=8.0, mix_b=5.0)
        tone(v, 600, 3400, 60, 3.2, vel=3.5)
        fenv(v, 0, 5.6, 2.6, 5.2)
        aenv(v, 0, 6.0, 8.0, 5.2, vel=2.5)
        echo(v, 6.0, 2.6, 3.6, 3.5, 2.0, 1.6)
    if first == "Mono":
        play(v, 0, glide=1.8, glide_mode=2, detune=1.5, drift=1.2)
    elif first in ("Detuned", "Stacked", "Wide"):
        play(v, 5, detune=5.5, drift=1.8)
    else:
        play(v, 5, detune=2.0, drift=1.4)


def design_texture(v, name, noun, first):
    # Texture: oscillator B runs as a slow, unkeyed modulator swept into the filter; noise and a
    # long echo keep the sound moving while a key is held.
    airy = first in ("Frost", "Vapour")
    osc(v, a_saw=1, a_pulse=pick(name, "a pulse", [0, 1]), a_pw=7.0, b_saw=0, b_tri=1, b_lo=1, b_kbd=0,
        b_freq=pick(name, "lfo", [-12, -7, -5, 0, 5]), fine=0.0, mix_a=6.0, mix_b=0.0,
        noise=2.2 if airy else 3.5)
    v.update({"pmOscB": pick(name, "depth", [3.4, 4.2, 5.0]), "pmFiltEnv": 1.5, "pmToFilter": 1,
              "pmToPWA": v["oscAPulse"]})
    tone(v, 900 if airy else 600, 1800 if airy else 1200, 60, pick(name, "reso", [3.0, 3.6, 4.4]), kbd=1)
    fenv(v, 7.6, 8.0, 5.0, 7.4)
    aenv(v, 7.0, 6.8, 10.0, 7.4, vel=1.0)
    echo(v, pick(name, "time", [6.6, 7.0, 7.6]), 5.0, 2.8, 4.0, 4.5, 2.6)
    room(v, 7.6, 4.0, 2.0, 3.4)
    if noun in ("Veil", "Cloud", "Wash", "Field", "Layer"):
        chorus(v, 1.6, 4.4, 3.0, 2.0, 2, 4.0, triangle=1)
    play(v, 5, detune=3.0, drift=4.0)


def colour(v, first, category):
    """The name's first word."""
    if first in BRIGHT:
        v["_sustainHz"] *= 1.5
        v["_peakHz"] *= 1.5
        v["reso"] += 0.4
        v["toneHigh"] += 1.5
    if first in DARK:
        v["_sustainHz"] *= 0.7
        v["_peakHz"] *= 0.7
        v["toneHigh"] -= 1.5
    if first in WARM:
        v["toneLow"] += 1.0
        v["_peakHz"] *= 0.85
    if first in WORN:
        v["drift"] += 1.6
        v["mixNoise"] += 0.8
    if first in WIDE:
        v["detune"] += 1.2
        if v["mVibeOn"] < 0.5:
            chorus(v, 2.4, 3.4, 2.4, 0.0, 1, 3.0)
        if v["mSpaceOn"] < 0.5:
            room(v, 6.0, 5.0, 1.2, 2.0)
        else:
            v["mSpaceMix"] += 0.6
    if first in TIGHT and category != "Lead":
        v["aDec"] -= 0.4
        v["aRel"] -= 0.5
        v["fDec"] -= 0.3
    if first in HEAVY:
        v["mixB"] = min(10, v["mixB"] + 1.5)
        v["drive"] += 0.6
    if first in SLOW and category in ("Pad", "Strings", "Texture", "Brass"):
        v["aAtk"] += 0.6
        v["aRel"] += 0.4


JITTER = {"reso": 0.3, "fAtk": 0.3, "fDec": 0.3, "fSus": 0.4, "fRel": 0.3,
          "aAtk": 0.25, "aDec": 0.3, "aRel": 0.3, "oscAPW": 0.5, "oscBPW": 0.5, "mixA": 0.4, "mixB": 0.4,
          "detune": 0.4, "drift": 0.3, "lfoRate": 0.3, "velAmp": 0.4, "velFilter": 0.4,
          "mVibeA": 0.4, "mVibeB": 0.4, "mVibeMix": 0.35, "mDelayB": 0.3, "mDelayC": 0.4, "mDelayMix": 0.3,
          "mSpaceA": 0.4, "mSpaceB": 0.4, "mSpaceMix": 0.3}
# Knobs at the end of their travel stay there (a sustain of 0 or 10 means "none" or "full").
PINNED = {"fSus": (0, 10), "aSus": (0, 10), "aAtk": (0,), "fAtk": (0,), "velAmp": (0,), "velFilter": (0,),
          "mixB": (0,), "mixNoise": (0,), "reso": (0,)}


def vary(v, name):
    for key, amount in JITTER.items():
        if key.startswith("mVibe") and v["mVibeOn"] < 0.5:
            continue
        if key.startswith("mDelay") and v["mDelayOn"] < 0.5:
            continue
        if key.startswith("mSpace") and v["mSpaceOn"] < 0.5:
            continue
        if v[key] in PINNED.get(key, ()):
            continue
        v[key] += amount * unit(name, key)
    v["oscBFine"] += 1.5 * unit(name, "oscBFine")
    # The filter moves by up to a sixth of an octave either way.
    v["_sustainHz"] *= 2 ** (0.17 * unit(name, "sustainHz"))
    v["_peakHz"] *= 2 ** (0.17 * unit(name, "peakHz"))


def chord_peak(v):
    """A worst-case output peak: every oscillator at full level, four notes in phase (one when mono),
    unison stacking its voices, the output volume applied. The filter, which only lowers it, is
    left out."""
    osc_level = (v["mixA"] + v["mixB"] + v["mixNoise"]) / 10.0 * LAWS["mixScale"]
    notes = 1.0 if int(v["voices"]) == 0 else 4.0
    stack = 2.0 if v["unison"] >= 0.5 else 1.0  # four detuned copies add up to about twice one
    drive = 1.0 + 0.05 * v["drive"]
    return osc_level * notes * stack * drive * 10 ** (v["volume"] / 20.0)


# How much quieter each category plays on the engine than the estimate above says: the filter,
# the envelopes and the oscillators' spectra take their share. Measured once by playing the
# catalogue through the voice engine (chords and single notes at C2, C4 and C6), so that a single
# note of every category sits near the default preset's level.
LEVEL_TRIM_DB = {"Keys": 4.0, "Bass": 4.0, "Lead": 3.0, "Pad": 2.0, "Brass": 4.0, "Strings": 1.0, "Organ": 0.0,
                 "Sequence": 6.0, "Synth": 5.0, "Texture": 6.0}
# Even in the worst case (every oscillator at full level, four notes in phase, filter open) a
# chord may not rise more than about 3 dB above the output's soft-clip knee of 0.7.
MAX_CHORD_PEAK = 1.3


def set_volume(v, name, category):
    """Loud enough to play, with headroom for a four-note chord."""
    target = 0.62 + 0.06 * unit(name, "volume")
    v["volume"] = 0.0
    raw = chord_peak(v)
    volume = 20 * math.log10(target / raw) + LEVEL_TRIM_DB[category]
    volume = min(volume, 20 * math.log10(MAX_CHORD_PEAK / raw))
    v["volume"] = max(-22.0, min(0.0, volume))


def design(init, name, category):
    v = base_values(init)
    first, noun = name.split(" ", 1)[0], name.split(" ")[-1]
    {
        "Keys": design_keys,
        "Bass": design_bass,
        "Lead": design_lead,
        "Pad": design_pad,
        "Brass": design_brass,
        "Strings": design_strings,
        "Organ": design_organ,
        "Sequence": design_sequence,
        "Synth": design_synth,
        "Texture": design_texture,
    }[category](v, name, noun, first)
    colour(v, first, category)
    vary(v, name)
    solve_tone(v)
    set_volume(v, name, category)
    return v

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def c_float(x):
    text = repr(float(x))
    return text + "f"


def main():
    args = sys.argv[1:]
    table_path = args[args.index("--parameters") + 1] if "--parameters" in args else os.path.join(ROOT, "build", "parameters.tsv")
    load_parameters(table_path)
    load_laws(args[args.index("--laws") + 1] if "--laws" in args else os.path.join(ROOT, "build", "engine_laws.tsv"))
    init_rows = read_tsv("init_values.tsv")
    ids = [r[1] for r in init_rows]
    init = {r[1]: float(r[2]) for r in init_rows}
    assert len(ids) == 161 and len(set(ids)) == 161

    names = read_tsv("factory_names.tsv")
    assert [int(r[0]) for r in names] == list(range(512))
    catalogue = read_tsv("catalogue.tsv")
    catalogue_entries = {int(r[1]) for r in catalogue}
    assert len(catalogue) == 80
    defaults = {r[0]: float(r[1]) for r in read_tsv("default_preset.tsv")}
    renames = read_tsv("renames.tsv")
    assert len(renames) == 516

    table = []
    for index, category, name in names:
        index = int(index)
        if index == 0:
            values = dict(init)
        elif name == "Floating Choir":
            values = dict(init)
            values.update(defaults)
        else:
            values = design(init, name, category)
        table.append([name, category, values])

    def entry_index(name):
        return next(i for i, e in enumerate(table) if e[0] == name)

    # Fifteen entries outside the catalogue carry a Delay Sel past the parameter's nine choices;
    # their delay runs unsynced, so the processor's limiting on load changes nothing audible.
    chosen = [i for i, e in enumerate(table)
              if i > 0 and i not in catalogue_entries and e[2]["mDelayOn"] > 0.5 and e[2]["mDelayS1"] < 0.5]
    chosen = chosen[:15]
    assert len(chosen) == 15
    for n, i in enumerate(chosen):
        table[i][2]["mDelaySel"] = 9 + n % 3

    finished = []
    for i, (name, category, values) in enumerate(table):
        if i == 0 or name == "Floating Choir":
            row = [values[pid] for pid in ids]  # given values, stored exactly
        else:
            row = []
            for pid in ids:
                if pid == "mDelaySel" and i in chosen:
                    row.append(float(values[pid]))
                else:
                    row.append(finish(pid, values[pid]))
        finished.append((name, category, row))

    a, b = entry_index("Chrome Run"), entry_index("Pulse Motor")
    finished[b] = (finished[b][0], finished[b][1], list(finished[a][2]))

    check(ids, finished, catalogue_entries, chosen)
    outputs = {os.path.join(ROOT, "presets", "FactoryData.cpp"): factory_source(ids, finished, catalogue),
               os.path.join(ROOT, "presets", "PresetRenames.cpp"): renames_source(renames)}
    stale = False
    for path, text in outputs.items():
        if "--check" in sys.argv[1:]:
            with open(path, encoding="utf-8", newline="") as f:
                if f.read() != text:
                    print("out of date: " + os.path.relpath(path, ROOT))
                    stale = True
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    return 1 if stale else 0


def check(ids, table, catalogue_entries, chosen):
    col = {pid: i for i, pid in enumerate(ids)}
    assert len({e[0] for e in table}) == 512
    for i, (name, category, row) in enumerate(table[1:], start=1):
        assert category in CATEGORIES
        for pid, v in zip(ids, row):
            lo, hi, _ = param_range(pid)
            if pid == "mDelaySel" and i in chosen:
                assert 9 <= v <= 11
            else:
                assert lo <= v <= hi, (name, pid, v)
        fixed = {"relOn": 1, "fxOn": 1, "lfoSync": 0, "lfoDiv": 8, "lfoAmount": 0, "uniVoices": 2,
                 "masterTune": 0, "fxRouting": 0, "mVibeE": 5, "mVibeF": 5, "mDelayF": 5, "mSpaceD": 5,
                 "mSpaceE": 5, "mSpaceF": 5, "mSpaceS1": 0, "mSpaceS2": 0, "mSpaceSel": 0}
        for m in MODULES:
            fixed[m + "Model"] = 0
        for m in ("mDrive", "mLofi", "mChop", "mGrain", "mScan"):
            fixed.update({m + "On": 0, m + "S1": 0, m + "S2": 0, m + "Sel": 0, m + "Mix": 5})
            fixed.update({m + k: 5 for k in "ABCDEF"})
        for pid, want in fixed.items():
            assert row[col[pid]] == want, (name, pid, row[col[pid]])
    assert sum(1 for _, _, row in table if row[col["mDelaySel"]] > 8) == 15


def factory_source(ids, table, catalogue):
    lines = [
        "// Generated by tools/make_factory_presets.py from the tables in tools/presets/. Do not edit:",
        "// change the generator or its tables and run it again.",
        '#include "presets/FactoryData.h"',
        "",
        "namespace vltn::factory",
        "{",
        "// Values in preset id order:",
    ]
    for start in range(0, len(ids), 8):
        lines.append("//   " + ", ".join("%d %s" % (start + k, pid) for k, pid in enumerate(ids[start:start + 8])))
    lines.append("const Entry entries[numEntries] = {")
    for name, category, row in table:
        lines.append("    { %s, %s, {" % (c_string(name), c_string(category)))
        for start in range(0, len(row), 12):
            lines.append("        " + ", ".join(c_float(x) for x in row[start:start + 12]) + ",")
        lines.append("    } },")
    lines.append("};")
    lines.append("")
    lines.append("const char* const catalogueNames[numCatalogueNames] = {")
    for row in catalogue:
        lines.append("    %s," % c_string(row[3]))
    lines.append("};")
    lines.append("} // namespace vltn::factory")
    return "\n".join(lines) + "\n"


def renames_source(renames):
    lines = [
        "// Generated by tools/make_factory_presets.py from tools/presets/renames.tsv. Do not edit:",
        "// change the table and run the generator again.",
        '#include "presets/PresetRenames.h"',
        "",
        "#include <iterator>",
        "",
        "namespace vltn",
        "{",
        "namespace",
        "{",
        "    // Old factory preset names and the current name of the same preset, grouped by category.",
        "    constexpr const char* kRenames[][2] = {",
    ]
    for _, old, new in renames:
        lines.append("        { %s, %s }," % (c_string(old), c_string(new)))
    lines += [
        "    };",
        "} // namespace",
        "",
        "juce::String migratedPresetName (const juce::String& name)",
        "{",
        "    // One step only: a new name is never looked up again, so no chain of renames can loop.",
        "    for (const auto& row : kRenames)",
        "        if (name.getCharPointer().compare (juce::CharPointer_UTF8 (row[0])) == 0)",
        "            return juce::String::fromUTF8 (row[1]);",
        "    return name;",
        "}",
        "",
        "int numPresetRenames()",
        "{",
        "    return (int) std::size (kRenames);",
        "}",
        "",
        "PresetRename presetRename (int row)",
        "{",
        "    if (row < 0 || row >= numPresetRenames())",
        "        return { \"\", \"\" };",
        "    return { kRenames[row][0], kRenames[row][1] };",
        "}",
        "} // namespace vltn",
    ]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(main())
