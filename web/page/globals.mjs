// The globals through which the page's scripts meet, each written down once: its shape, the one
// place that sets it and who reads it. The classic scripts load in the order of veltane-live.html
// and each sets its global while it runs, so a script may read the globals of the scripts before
// it at once and those of later scripts only once they exist. ESLint (tests/web/eslint.config.mjs)
// takes the names and setters from `pageGlobals` below: a page script that touches any other
// capitalised `window` member, or sets a global it does not own, fails the lint.

/**
 * The bridge's entry for the face: every control change, tooltip, note and preset step goes
 * through it. Set by native.js once the processor has answered "init"; until then the face moves
 * only itself. Read by veltane-live.js and the start page's inline script (release).
 * @typedef {object} Engine
 * @property {(name: string, value: number) => (string | undefined)} readout tooltip text after the
 *     control's name, or none for the value in percent
 * @property {(name: string, value: number) => void} set a face control moved, value 0 to 100
 * @property {(index: number) => void} preset loads a program, the index clamped to the list
 * @property {(source: string, note: number) => void} noteOn a source ("p" and a pointer id,
 *     "enter") presses a note; the source's former note is released first
 * @property {(source: string) => void} noteOff the source lets its note go
 * @property {() => void} release every page note goes
 */

/**
 * The face, for the bridge and the finishing scripts. Set by veltane-live.js when the face is built.
 * @typedef {object} VeltaneView
 * @property {Object<string, { element: HTMLElement, entry: object, canvas?: HTMLCanvasElement }>} nodes
 *     every face control by name, with its layout entry
 * @property {(values: Object<string, number>) => void} apply sets controls by name, 0 to 100, and redraws
 * @property {() => void} releaseAll releases the face's notes and springs the pitch wheel back
 * @property {(notes: Set<number>) => void} showHeld draws exactly these keys pressed
 * @property {(name: string) => (number | undefined)} value a control's value, 0 to 100
 * @property {Map<number, HTMLElement>} keys note number to its key
 * @property {object} layout the layout drawn (an entry of VeltaneLayouts)
 * @property {boolean} isAtelier whether the layout is "Pedalboard Atelier", the one with artwork
 * @property {(name: string) => number} rest a control's rest value
 * @property {(name: string) => void} redraw draws one control again
 */

/**
 * The faces the page can draw: name, knob metal, accent colour, keyboard and wheel rectangles and
 * controls (id, kind, rectangle) in plane units. Set by veltane-live-layouts.js; read by
 * veltane-live.js.
 * @typedef {Array<{ name: string, metal: string, accent: string, keyboard: object, wheels: object,
 *     controls: Array<{ id: string, kind: string, x: number, y: number, w: number, h: number }> }>} VeltaneLayouts
 */

/**
 * The canvas drawings of knobs, wheels and switches. Set by veltane-live-controls.js; atelier-controls.js
 * replaces members with the shipped face's versions; read by veltane-live.js.
 * @typedef {object} VeltaneArt
 * @property {(canvas: HTMLCanvasElement, value: number, metal: string) => void} knob
 * @property {Function} wheel
 * @property {(canvas: HTMLCanvasElement, value: number, accent: string) => void} wheelSculpted
 * @property {(canvas: HTMLCanvasElement, on: boolean, accent: string, select?: boolean) => void} switchArt
 * @property {(metal: string) => Promise<boolean>} load whether frame atlases exist for the metal
 * @property {Function} degrees
 * @property {Function} fitBox
 */

/**
 * The filmstrip knobs. Set by heritage-knob.js; read by atelier-heritage.js and atelier-depth.js.
 * @typedef {object} HeritageKnob
 * @property {Promise<unknown>} ready the manifest and pictures, loaded once for every knob
 * @property {(target: HTMLElement, valueElement: HTMLElement) => void} mount
 * @property {(target: HTMLElement) => void} unmount
 * @property {(target: HTMLElement, value: number) => void} setValue
 * @property {(target: HTMLElement, on: boolean) => void} setLighting
 */

/**
 * `true` in the Trell edition. Set with the document element's class "veltane-trell" by the script
 * that the editor puts at the top of the start page's head, before any page script runs. Read by
 * veltane-live.js and native/marks.js.
 * @typedef {boolean} VeltaneTrell
 */

/**
 * `true` when the page runs inside the application. Set by the start page's inline script; no page
 * script reads it.
 * @typedef {boolean} VeltaneEmbedded
 */

/**
 * The module rack's interface once its fixture is read, or null when it cannot be; never rejects.
 * Set by module-redesign.js; read by native.js.
 * @typedef {Promise<null | {
 *     mount: (container: HTMLElement) => void,
 *     update: (modules: Array<{ name: string, values: Object<string, number>, models: object[] }>) => void,
 *     value: (name: string, suffix: string, normalised: number) => void }>} VeltaneModulesReady
 */

/**
 * The rack's way to the processor: writes a module parameter in plain units. Set by native/advanced.js;
 * read by module-redesign.js.
 * @typedef {{ writeModule: (name: string, suffix: string, plainValue: number) => void }} VeltaneEngine
 */

/**
 * The rack's power button: sets a module's Mix to 0, remembering it, or restores it (5 of 10 when
 * none is remembered). Set by native/advanced.js; read by module-redesign.js.
 * @typedef {(name: string) => void} VeltaneModulePower
 */

/**
 * How many milliseconds a frame of the key bed may take before the DOM keys stand in (50 when
 * unset). Set by the tests and the benchmark before the page's scripts run; read by atelier-depth.js.
 * @typedef {number} VeltaneKeyBedBudgetMs
 */

/** Each global's name to the page scripts (under web/page) that may set it. */
export const pageGlobals = {
    Engine: ["native.js"],
    VeltaneView: ["veltane-live.js"],
    VeltaneLayouts: ["veltane-live-layouts.js"],
    VeltaneArt: ["veltane-live-controls.js"],
    HeritageKnob: ["heritage-knob.js"],
    VeltaneTrell: [],
    VeltaneEmbedded: [],
    VeltaneModulesReady: ["module-redesign.js"],
    VeltaneEngine: ["native/advanced.js"],
    VeltaneModulePower: ["native/advanced.js"],
    VeltaneKeyBedBudgetMs: [],
};
