// The bridge's core: the mirror of every parameter, the coalesced "set" calls (one per parameter per
// animation frame, or per 24 ms while frames are throttled), the page's notes, the poll of a state
// object every 70 ms with never two in flight, and the laying of each state object over the mirror,
// except for controls that are being moved or were moved less than 180 ms ago, whose echo would be
// stale. What the page draws from the mirror follows each write and each state object through the
// steps given to followWrites and followStates.
import { getNativeFunction } from "../juce/index.js";

export const veltane = getNativeFunction("veltane");
/** Calls whose reply the page does not use: a failure is ignored, the next poll corrects the mirror. */
export const send = (...args) => veltane(...args).catch(() => undefined);
// The notes have a lane of their own: a key press never waits behind a poll or a write in flight,
// and a "release" still follows every note sent before it.
const playing = getNativeFunction("veltane", "notes");
const sendNote = (...args) => playing(...args).catch(() => undefined);

export const pollMs = 70;
const flushMs = 24;
const echoHoldMs = 180;

// The mirror.
export const data = {};
export const meta = {};
export const values = {};
const localWrites = {};
export const dragging = new Set();
let polling = false;
const pendingWrites = { values: new Map(), scheduled: false, frame: 0, timer: 0 };
const notes = new Map();

const writeSteps = [];
const stateSteps = [];

/** Steps run with (id, value) after each write to the mirror, in the order given. */
export function followWrites(...steps) {
    writeSteps.push(...steps);
}

/** Steps run after each state object has been laid over the mirror, in the order given. */
export function followStates(...steps) {
    stateSteps.push(...steps);
}

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const view = () => window.VeltaneView;
export const instrument = () => document.querySelector("[aria-label='Veltane interactive concept']");

/** The face's element for a control name (window.VeltaneView.nodes is name to { element, entry, canvas }). */
export function controlElement(name) {
    return view()?.nodes?.[name]?.element;
}

export function advancedPanel() {
    return document.querySelector("[aria-label='Advanced parameters']");
}

// Parameter values --------------------------------------------------------------------------------

export function plain(id) {
    const m = meta[id];
    const v = values[id] ?? 0;
    if (!m)
        return v;
    return m.min + (m.max - m.min) * v;
}

export function normalisedOf(id, plainValue) {
    const m = meta[id];
    if (!m || m.max === m.min)
        return 0;
    return (plainValue - m.min) / (m.max - m.min);
}

function describe(parameter) {
    return {
        id: String(parameter.id),
        name: String(parameter.name ?? ""),
        default: Number(parameter.default) || 0,
        min: Number(parameter.min) || 0,
        max: Number(parameter.max) || 0,
        unit: String(parameter.unit ?? ""),
        boolean: parameter.boolean === true,
        choices: Array.isArray(parameter.choices) ? parameter.choices.map(String) : [],
    };
}

export function previewId(name) {
    const id = "preview:" + name;
    if (!meta[id]) {
        meta[id] = { id, name, default: 0.5, min: 0, max: 1, unit: "", boolean: false, choices: [] };
        values[id] = 0.5;
    }
    return id;
}

/** Every face change ends here, with a normalised value. */
export function write(id, v) {
    if (!id || !Number.isFinite(v))
        return;
    if (id === "mChopA")
        v = Math.round(v * 5) / 5;
    v = clamp(v, 0, 1);
    values[id] = v;
    localWrites[id] = performance.now();
    for (const step of writeSteps)
        step(id, v);
    if (id.startsWith("preview:"))
        return;
    pendingWrites.values.set(id, v);
    scheduleFlush();
}

function scheduleFlush() {
    if (pendingWrites.scheduled)
        return;
    pendingWrites.scheduled = true;
    pendingWrites.frame = requestAnimationFrame(flush);
    pendingWrites.timer = setTimeout(flush, flushMs);
}

export function flush() {
    // Whichever of the frame and the timer comes first sends; the other is called off, so a write made
    // just after this flush waits for a frame of its own.
    cancelAnimationFrame(pendingWrites.frame);
    clearTimeout(pendingWrites.timer);
    pendingWrites.scheduled = false;
    for (const [id, v] of pendingWrites.values) {
        pendingWrites.values.delete(id);
        send("set", id, v);
    }
}

// Notes -------------------------------------------------------------------------------------------

function isHeldByAnother(source, note) {
    for (const [s, n] of notes)
        if (s !== source && n === note)
            return true;
    return false;
}

export function noteOff(source) {
    if (!notes.has(source))
        return;
    const note = notes.get(source);
    notes.delete(source);
    if (!isHeldByAnother(source, note))
        sendNote("midi", 128, note, 0);
    drawKeys();
}

export function noteOn(source, note) {
    const n = Math.trunc(Number(note));
    if (!Number.isFinite(n))
        return;
    if (notes.has(source))
        noteOff(source);
    if (!isHeldByAnother(source, n))
        sendNote("midi", 144, n, 100);
    notes.set(source, n);
    drawKeys();
}

export function release() {
    notes.clear();
    sendNote("release");
    drawKeys();
}

let drawnKeys = "";

/** The page's own notes are drawn from its sources, never from the processor's late echo. */
export function drawKeys() {
    const pressed = new Set(notes.values());
    if (Array.isArray(data.held))
        for (const n of data.held)
            pressed.add(n);
    // Every redraw of the keys animates the key bed for a while: only a change is passed on.
    const key = [...pressed].sort((a, b) => a - b).join(",");
    if (key === drawnKeys)
        return;
    drawnKeys = key;
    view()?.showHeld?.(pressed);
}

// Applying a state object -------------------------------------------------------------------------

export function applyState(s) {
    if (!s || typeof s !== "object" || !s.values || typeof s.values !== "object")
        return;
    Object.assign(data, s);
    const now = performance.now();
    for (const [id, v] of Object.entries(s.values)) {
        if (typeof v !== "number" || dragging.has(id))
            continue;
        if (id in localWrites && now - localWrites[id] < echoHoldMs)
            continue;
        values[id] = v;
    }
    for (const step of stateSteps)
        step();
}

export function takeInit(init) {
    if (!init || typeof init !== "object" || !Array.isArray(init.parameters))
        throw new Error("no init object");
    for (const p of init.parameters)
        if (p && typeof p.id === "string")
            meta[p.id] = describe(p);
    for (const [id, v] of Object.entries(init.values ?? {}))
        if (typeof v === "number")
            values[id] = v;
}

export async function poll() {
    if (polling)
        return;
    polling = true;
    try {
        applyState(await veltane("snapshot"));
    } catch {
        // The next tick tries again.
    } finally {
        polling = false;
    }
}
