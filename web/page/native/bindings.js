// The face bindings: which processor parameter each face control moves and what each control shows.
// A module's two small knobs are bound at every state object by the captions of the module's
// current model, and its big knob takes the macro parameter that neither small knob holds.
import { clamp, data, meta, plain, normalisedOf, previewId, values, view, write } from "./bridge.js";
import { letters, moduleNames, modulePrefixes } from "./modules.js";

// Per module: its two small knobs, each with the caption words it wants in order, or a fixed suffix.
const subMap = {
    Drive: [["Drive tone", ["tone"]], ["Drive mix", "Mix"]],
    Lofi: [["Lofi bits", ["bits"]], ["Lofi noise", ["noise"]]],
    Chop: [["Chop rate", ["rate"]], ["Chop depth", ["depth"]]],
    Grain: [["Grain size", ["size"]], ["Grain texture", ["texture"]]],
    Vibe: [["Vibe depth", ["depth"]], ["Vibe rate", ["rate"]]],
    Scan: [["Scan frequency", ["freq", "band"]], ["Scan motion", ["motion", "reso", "texture", "amount"]]],
    Delay: [["Delay time", ["time"]], ["Delay feedback", ["feedback"]]],
    Space: [["Space size", ["size"]], ["Space mix", "Mix"]],
};
const chopDivisions = ["1/1", "1/2", "1/4", "1/8", "1/16", "1/32"];

const macroSuffix = Object.fromEntries(moduleNames.map((m) => [m, "Mix"]));
const smallKnobIds = {};
let rememberedGlideMode = 1;

export function moduleOf(name) {
    const first = String(name).split(" ")[0];
    return modulePrefixes[first] ? first : undefined;
}

export function idFor(name) {
    if (name === "Time")
        return "glide";
    if (name === "Output")
        return "volume";
    if (name === "Glide")
        return "glideMode";
    const module = moduleOf(name);
    if (!module)
        return undefined;
    if (name === module)
        return modulePrefixes[module] + macroSuffix[module];
    return smallKnobIds[name];
}

function captionsOf(module) {
    const model = Math.round(plain(modulePrefixes[module] + "Model"));
    const list = data.moduleLabels?.[module];
    const captions = Array.isArray(list) ? list[model] : undefined;
    const knobs = Array.isArray(captions?.knobs) ? captions.knobs : [];
    return letters.map((_, i) => (typeof knobs[i] === "string" ? knobs[i] : ""));
}

/** Chooses the parameters under each module's three controls for the current model's captions. */
function bindModules(display) {
    for (const module of moduleNames) {
        const prefix = modulePrefixes[module];
        const captions = captionsOf(module);
        const labelled = letters.filter((_, i) => captions[i] !== "");
        const taken = [];
        for (const [name, wanted] of subMap[module]) {
            let suffix;
            if (typeof wanted === "string") {
                suffix = wanted;
            } else {
                for (const word of wanted) {
                    const i = captions.findIndex((c) => c.toLowerCase().includes(word));
                    if (i >= 0 && !taken.includes(letters[i])) {
                        suffix = letters[i];
                        break;
                    }
                }
                suffix ??= labelled.find((l) => !taken.includes(l));
            }
            if (suffix)
                taken.push(suffix);
            const id = suffix ? prefix + suffix : undefined;
            smallKnobIds[name] = id;
            display[name] = id ? (values[id] ?? 0) * 100 : 50;
        }
        let macro = "Mix";
        if (taken.includes("Mix"))
            macro = letters.find((l, i) => !taken.includes(l) && captions[i] !== "") ?? "Mix";
        macroSuffix[module] = macro;
        display[module] = (values[prefix + macro] ?? 0) * 100;
    }
}

function displayValues() {
    const display = {};
    bindModules(display);
    display.Time = (values.glide ?? 0) * 100;
    display.Output = (values.volume ?? 0) * 100;
    display.Glide = Math.round(plain("glideMode")) !== 0 ? 100 : 0;
    const bend = Number(data.bend) || 8192;
    const mod = Number(data.mod) || 0;
    display["Pitch wheel"] = clamp(50 + (bend / 16383 - 0.5) * 100 + ((values.pitchWheel ?? 0.5) - 0.5) * 100, 0, 100);
    display["Modulation wheel"] = clamp((mod / 127) * 100 + (values.modWheel ?? 0) * 100, 0, 100);
    return display;
}

function show(name, v) {
    view()?.apply?.({ [name]: v });
}

export function engineSet(name, value) {
    let v = Number(value);
    v = Number.isNaN(v) ? 0 : clamp(v, 0, 100);
    const id = idFor(name);
    if (id === "mChopA")
        v = Math.round((v / 100) * 5) * 20;
    if (name === "Pitch wheel" || name === "Modulation wheel") {
        show(name, v);
        write(name === "Pitch wheel" ? "pitchWheel" : "modWheel", v / 100);
        return;
    }
    if (name === "Glide") {
        const mode = Math.round(plain("glideMode"));
        if (mode !== 0)
            rememberedGlideMode = mode;
        const next = mode !== 0 ? 0 : rememberedGlideMode;
        write("glideMode", normalisedOf("glideMode", next));
        show(name, next !== 0 ? 100 : 0);
        return;
    }
    show(name, v);
    write(id ?? previewId(name), v / 100);
}

function signed(n) {
    return (n > 0 ? "+" : "") + String(n);
}

export function readout(name, value) {
    const v = Number(value);
    if (name === "Pitch wheel") {
        const range = meta.bendRange ? plain("bendRange") : 2;
        const semitones = Math.round((v / 100 - 0.5) * 2 * range * 10) / 10;
        return signed(semitones === 0 ? 0 : semitones) + " st";
    }
    const id = idFor(name);
    if (!id || !meta[id])
        return undefined;
    if (id === "mChopA")
        return chopDivisions[clamp(Math.round((v / 100) * 5), 0, 5)];
    const module = moduleOf(name);
    const letter = module ? id.slice(modulePrefixes[module].length) : "";
    const i = letters.indexOf(letter);
    if (i >= 0 && captionsOf(module)[i] === "pitch") {
        const m = meta[id];
        const semitones = Math.round((m.min + ((m.max - m.min) * v) / 100) * 2.4 - 12);
        return signed(semitones === 0 ? 0 : semitones) + " semitones";
    }
    return undefined;
}

/** After each state object: the face shows the mirror through the current bindings. */
export function showState() {
    const mode = Math.round(plain("glideMode"));
    if (mode !== 0)
        rememberedGlideMode = mode;
    view()?.apply?.(displayValues());
}
