// The bridge between the face and the running processor. The face knows its controls by name with
// values 0 to 100; the processor speaks normalised values keyed by parameter id. This script keeps a
// mirror of every parameter, sends the face's changes as coalesced "set" calls (one per parameter per
// animation frame, or per 24 ms while frames are throttled), polls a state object every 70 ms with
// never two in flight, and lays each reply over the face, except for controls that are being moved
// or were moved less than 180 ms ago, whose echo would be stale. It also owns the preset box, the
// preset browser, the save dialog, the edition marks and the hidden Advanced panel.
//
// Everything that comes from outside (preset names from user files, captions, the search text) is
// put on the page as text or attribute values, never parsed as markup.
import { getNativeFunction } from "./juce/index.js";

const veltane = getNativeFunction("veltane");
/** Calls whose reply the page does not use: a failure is ignored, the next poll corrects the mirror. */
const send = (...args) => veltane(...args).catch(() => undefined);
// The notes have a lane of their own: a key press never waits behind a poll or a write in flight,
// and a "release" still follows every note sent before it.
const playing = getNativeFunction("veltane", "notes");
const sendNote = (...args) => playing(...args).catch(() => undefined);

const pollMs = 70;
const flushMs = 24;
const echoHoldMs = 180;
const noteShownMs = 2400;

const modulePrefixes = {
    Drive: "mDrive",
    Lofi: "mLofi",
    Chop: "mChop",
    Grain: "mGrain",
    Vibe: "mVibe",
    Scan: "mScan",
    Delay: "mDelay",
    Space: "mSpace",
};
const moduleNames = Object.keys(modulePrefixes);
const letters = ["A", "B", "C", "D", "E", "F"];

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

// The mirror.
const data = {};
const meta = {};
const values = {};
const localWrites = {};
const dragging = new Set();
let polling = false;
const pendingWrites = { values: new Map(), scheduled: false, frame: 0, timer: 0 };
const notes = new Map();

const macroSuffix = Object.fromEntries(moduleNames.map((m) => [m, "Mix"]));
const smallKnobIds = {};
let rememberedGlideMode = 1;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const view = () => window.VeltaneView;
const instrument = () => document.querySelector("[aria-label='Veltane interactive concept']");

function element(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
        if (key === "text")
            e.textContent = value;
        else if (key === "class")
            e.className = value;
        else
            e.setAttribute(key, value);
    }
    e.append(...children);
    return e;
}

/** The face's element for a control name (window.VeltaneView.nodes is name to { element, entry, canvas }). */
function controlElement(name) {
    return view()?.nodes?.[name]?.element;
}

// Parameter values --------------------------------------------------------------------------------

function plain(id) {
    const m = meta[id];
    const v = values[id] ?? 0;
    if (!m)
        return v;
    return m.min + (m.max - m.min) * v;
}

function normalisedOf(id, plainValue) {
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

function previewId(name) {
    const id = "preview:" + name;
    if (!meta[id]) {
        meta[id] = { id, name, default: 0.5, min: 0, max: 1, unit: "", boolean: false, choices: [] };
        values[id] = 0.5;
    }
    return id;
}

/** Every face change ends here, with a normalised value. */
function write(id, v) {
    if (!id || !Number.isFinite(v))
        return;
    if (id === "mChopA")
        v = Math.round(v * 5) / 5;
    v = clamp(v, 0, 1);
    values[id] = v;
    localWrites[id] = performance.now();
    advanced.refreshField(id);
    if (id === "mChopA")
        rack.value("Chop", "A", v);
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

function flush() {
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

// Face bindings -----------------------------------------------------------------------------------

function moduleOf(name) {
    const first = String(name).split(" ")[0];
    return modulePrefixes[first] ? first : undefined;
}

function idFor(name) {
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

function engineSet(name, value) {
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

function readout(name, value) {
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

// Notes -------------------------------------------------------------------------------------------

function isHeldByAnother(source, note) {
    for (const [s, n] of notes)
        if (s !== source && n === note)
            return true;
    return false;
}

function noteOff(source) {
    if (!notes.has(source))
        return;
    const note = notes.get(source);
    notes.delete(source);
    if (!isHeldByAnother(source, note))
        sendNote("midi", 128, note, 0);
    drawKeys();
}

function noteOn(source, note) {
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

function release() {
    notes.clear();
    sendNote("release");
    drawKeys();
}

let drawnKeys = "";

/** The page's own notes are drawn from its sources, never from the processor's late echo. */
function drawKeys() {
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

function applyState(s) {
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
    const mode = Math.round(plain("glideMode"));
    if (mode !== 0)
        rememberedGlideMode = mode;
    view()?.apply?.(displayValues());
    presets.selectCurrent();
    drawKeys();
    presets.redrawOnChange();
    advanced.refresh();
}

function takeInit(init) {
    if (!init || typeof init !== "object" || !Array.isArray(init.parameters))
        throw new Error("no init object");
    for (const p of init.parameters)
        if (p && typeof p.id === "string")
            meta[p.id] = describe(p);
    for (const [id, v] of Object.entries(init.values ?? {}))
        if (typeof v === "number")
            values[id] = v;
}

async function poll() {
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

// Preset box, browser and save dialog -------------------------------------------------------------

const presets = (() => {
    const browserState = { chip: "All", search: "", drawnIndex: -1 };
    let panel, chipList, presetList, stepName, searchField, dialog;

    const list = () => (Array.isArray(data.presets) ? data.presets : []);
    const current = () => (Number.isInteger(data.preset) ? data.preset : -1);
    const isInList = (index) => index >= 0 && index < list().length;
    // A restored state may name a program the list no longer has (its user preset file was
    // removed): the processor's own name for it is shown then.
    const currentName = () => (isInList(current()) ? nameOf(list()[current()]) : String(data.name ?? ""));
    const nameOf = (p) => String(p?.name ?? "");
    const categoryOf = (p) => String(p?.category ?? "");
    const isFavourite = (p) => Number(p?.rating) > 0;

    const box = () => controlElement("Preset");
    const select = () => box()?.querySelector("select");

    function load(index) {
        const n = list().length;
        if (n === 0)
            return;
        send("preset", clamp(Math.trunc(Number(index)) || 0, 0, n - 1));
    }

    function categories() {
        const seen = [];
        for (const p of list())
            if (!seen.includes(categoryOf(p)))
                seen.push(categoryOf(p));
        return seen;
    }

    function chips() {
        return ["All", "\u2605 Favourites", ...categories()];
    }

    function belongs(p, chip) {
        if (chip === "All")
            return true;
        if (chip === "\u2605 Favourites")
            return isFavourite(p);
        return categoryOf(p) === chip;
    }

    function visibleRows() {
        const search = browserState.search.trim().toLowerCase();
        const rows = [];
        list().forEach((p, index) => {
            if (belongs(p, browserState.chip) && (!search || nameOf(p).toLowerCase().includes(search)))
                rows.push(index);
        });
        return rows;
    }

    function emptyBox() {
        const s = select();
        if (s)
            s.replaceChildren(new Option("", ""));
    }

    function fillBox() {
        const s = select();
        if (!s)
            return;
        const groups = new Map();
        list().forEach((p, index) => {
            const category = categoryOf(p);
            if (!groups.has(category)) {
                const group = document.createElement("optgroup");
                group.label = category;
                groups.set(category, group);
            }
            groups.get(category).append(new Option(nameOf(p), String(index)));
        });
        s.replaceChildren(...groups.values());
        selectCurrent();
    }

    function selectCurrent() {
        const s = select();
        if (!s)
            return;
        let outside = s.querySelector("option.outside");
        if (isInList(current())) {
            outside?.remove();
            if (s.value !== String(current()))
                s.value = String(current());
            return;
        }
        // Not choosable: the list's own options are the presets there are.
        if (!outside) {
            outside = new Option("", "");
            outside.className = "outside";
            outside.disabled = true;
            s.prepend(outside);
        }
        if (outside.textContent !== currentName())
            outside.textContent = currentName();
        if (!outside.selected)
            outside.selected = true;
    }

    /** From a program outside the list, forward is the first preset and back the last. */
    function step(delta) {
        const n = list().length;
        if (n === 0)
            return;
        if (!isInList(current()))
            load(delta > 0 ? 0 : n - 1);
        else
            load((((current() + delta) % n) + n) % n);
    }

    function attachBox() {
        const b = box();
        const s = select();
        if (!b || !s)
            return;
        // The arrows are ours: the face's own handlers would not wrap around the list.
        for (const arrow of b.querySelectorAll("button")) {
            const delta = arrow.textContent.includes("\u2039") ? -1 : arrow.textContent.includes("\u203A") ? 1 : 0;
            if (!delta)
                continue;
            arrow.addEventListener(
                "click",
                (e) => {
                    e.stopImmediatePropagation();
                    e.preventDefault();
                    step(delta);
                },
                true
            );
        }
        s.addEventListener(
            "change",
            (e) => {
                e.stopImmediatePropagation();
                if (s.value !== "")
                    load(Number(s.value));
            },
            true
        );
        // The platform's popup would cover the instrument: a press opens the browser instead. A
        // press of another button than the first opens nothing, as it does anywhere on the face.
        const openInstead = (e) => {
            e.preventDefault();
            e.stopImmediatePropagation();
            if (e.button > 0)
                return;
            s.focus({ preventScroll: true });
            open();
        };
        s.addEventListener("mousedown", openInstead, true);
        s.addEventListener("pointerdown", openInstead, true);
        s.addEventListener(
            "keydown",
            (e) => {
                if (e.key === "Enter" || e.key === "ArrowDown")
                    openInstead(e);
            },
            true
        );
    }

    function build() {
        const home = instrument() ?? document.body;
        const prevStep = element("button", { type: "button", class: "step", "aria-label": "Previous preset", text: "\u2039" });
        const nextStep = element("button", { type: "button", class: "step", "aria-label": "Next preset", text: "\u203A" });
        stepName = element("span", { class: "step-name" });
        searchField = element("input", { type: "search", class: "search", "aria-label": "Search presets" });
        const randomize = element("button", {
            type: "button",
            class: "randomize",
            title: "Load a random patch from what is listed",
            "aria-label": "Load a random preset",
            text: "Randomize",
        });
        const close = element("button", { type: "button", class: "close", "aria-label": "Close presets", text: "Close" });
        chipList = element("div", { class: "chips", role: "list", "aria-label": "Categories" });
        presetList = element("div", { class: "rows", role: "list", "aria-label": "Presets" });
        panel = element(
            "section",
            { id: "preset-browser", role: "dialog", "aria-label": "Presets", "aria-modal": "false" },
            element(
                "header",
                {},
                element("h2", { text: "Presets" }),
                element("div", { class: "step-row" }, prevStep, stepName, nextStep),
                searchField,
                randomize,
                close
            ),
            element("div", { class: "body" }, chipList, presetList)
        );
        panel.hidden = true;
        home.append(panel);

        prevStep.addEventListener("click", () => stepVisible(-1));
        nextStep.addEventListener("click", () => stepVisible(1));
        randomize.addEventListener("click", randomPick);
        close.addEventListener("click", closeBrowser);
        searchField.addEventListener("input", () => {
            browserState.search = searchField.value;
            draw();
            searchField.focus({ preventScroll: true });
        });
        document.addEventListener("keydown", (e) => {
            if (e.key !== "Escape")
                return;
            if (!panel.hidden)
                closeBrowser();
            closeSaveDialog();
        });
        window.addEventListener(
            "pointerdown",
            (e) => {
                if (panel.hidden || !(e.target instanceof Node))
                    return;
                if (!panel.contains(e.target) && !box()?.contains(e.target))
                    closeBrowser();
            },
            true
        );

        const save = element("button", {
            type: "button",
            id: "save-user-preset",
            title: "Save user preset",
            "aria-label": "Save user preset",
        });
        save.append(fileIcon());
        save.addEventListener("click", openSaveDialog);
        home.append(save);
    }

    function fileIcon() {
        const ns = "http://www.w3.org/2000/svg";
        const svg = document.createElementNS(ns, "svg");
        svg.setAttribute("viewBox", "0 0 24 24");
        svg.setAttribute("aria-hidden", "true");
        const path = document.createElementNS(ns, "path");
        path.setAttribute("d", "M6 2h9l5 5v15H6z M15 2v5h5 M9 13h8 M9 17h8");
        svg.append(path);
        return svg;
    }

    function open() {
        if (!panel)
            return;
        panel.hidden = false;
        const category = categoryOf(list()[current()]);
        const all = chips();
        if (current() < 0 || current() >= list().length || category === "" || category === "Init")
            browserState.chip = all.includes("Synth") ? "Synth" : all[0];
        else
            browserState.chip = category;
        searchField.value = browserState.search;
        draw();
    }

    function closeBrowser() {
        if (panel)
            panel.hidden = true;
    }

    function chipSize(chip) {
        return list().filter((p) => belongs(p, chip)).length;
    }

    function draw() {
        if (!panel || panel.hidden)
            return;
        browserState.drawnIndex = current();
        const all = list();
        stepName.textContent = currentName();
        const size = chipSize(browserState.chip);
        searchField.placeholder = `Search ${size}${size === 1 ? " patch in " : " patches in "}${browserState.chip}`;

        chipList.replaceChildren(
            ...chips().map((chip) => {
                const button = element(
                    "button",
                    { type: "button", class: "chip", role: "listitem" },
                    element("span", { class: "chip-name", text: chip }),
                    element("span", { class: "chip-size", text: String(chipSize(chip)) }),
                    element("span", { class: "chip-mark", text: "\u203A" })
                );
                if (chip === browserState.chip)
                    button.setAttribute("aria-current", "true");
                button.addEventListener("click", () => {
                    browserState.chip = chip;
                    draw();
                });
                return button;
            })
        );

        const searching = browserState.search.trim() !== "";
        const rows = visibleRows().map((index) => row(all[index], index, searching));
        if (rows.length === 0) {
            const text = searching
                ? `Nothing in ${browserState.chip} matches \u201C${browserState.search}\u201D.`
                : `Nothing in ${browserState.chip}.`;
            presetList.replaceChildren(element("p", { class: "empty", text }));
            return;
        }
        presetList.replaceChildren(...rows);
        const mark = presetList.querySelector("[aria-current='true']");
        if (mark)
            requestAnimationFrame(() => mark.scrollIntoView({ block: "nearest" }));
    }

    function row(p, index, searching) {
        const name = nameOf(p);
        const favourite = isFavourite(p);
        const star = element("span", {
            class: "star",
            role: "button",
            tabindex: "0",
            title: favourite ? "Remove from favourites" : "Add to favourites",
            "aria-label": favourite ? `Remove ${name} from favourites` : `Add ${name} to favourites`,
            "aria-pressed": String(favourite),
            text: favourite ? "\u2605" : "\u2606",
        });
        const button = element(
            "div",
            { class: "row", role: "listitem", tabindex: "0", "data-index": String(index) },
            element("span", { class: "row-name", text: name }),
            star
        );
        if (searching)
            button.append(element("span", { class: "row-category", text: categoryOf(p) }));
        if (index === current())
            button.setAttribute("aria-current", "true");
        button.addEventListener("click", (e) => {
            if (star.contains(e.target))
                return;
            load(index);
            button.blur();
        });
        star.addEventListener("click", (e) => {
            e.stopPropagation();
            const rating = favourite ? 0 : 1;
            p.rating = rating;
            send("rate", rating, name);
            draw();
        });
        return button;
    }

    function stepVisible(delta) {
        const rows = visibleRows();
        if (rows.length === 0)
            return;
        let at = rows.indexOf(current());
        if (at < 0)
            at = delta > 0 ? -1 : 0;
        const n = rows.length;
        load(rows[(((at + delta) % n) + n) % n]);
    }

    function randomPick() {
        let rows = visibleRows();
        if (rows.length === 0)
            return;
        if (rows.length > 1)
            rows = rows.filter((i) => i !== current());
        load(rows[Math.floor(Math.random() * rows.length)]);
    }

    function redrawOnChange() {
        if (panel && !panel.hidden && browserState.drawnIndex !== current())
            draw();
    }

    const isSavedUserPreset = (name) => list().some((p) => categoryOf(p) === "User" && nameOf(p) === name);

    function closeSaveDialog() {
        dialog?.remove();
        dialog = undefined;
    }

    function openSaveDialog() {
        closeSaveDialog();
        // A tooltip left over from the face would lie over the dialog.
        document.getElementById("tooltip")?.setAttribute("hidden", "");
        const close = element("button", { type: "button", class: "close", text: "Close" });
        const name = element("input", { type: "text", maxlength: "60", placeholder: "Preset name" });
        const savedNote = "Saved to the User category.";
        const note = element("p", { class: "note", text: savedNote });
        const save = element("button", { type: "button", class: "save", text: "Save" });
        const replace = element("button", { type: "button", class: "replace", text: "Replace" });
        const cancel = element("button", { type: "button", class: "cancel", text: "Cancel" });
        const question = element("div", { class: "question" }, cancel, replace);
        question.hidden = true;
        dialog = element(
            "section",
            { id: "save-dialog", role: "dialog", "aria-label": "Save user preset" },
            element("header", {}, element("h2", { text: "Save user preset" }), close),
            name,
            note,
            save,
            question
        );
        (instrument() ?? document.body).append(dialog);
        name.focus();
        const own = dialog;
        close.addEventListener("click", () => {
            if (dialog === own)
                closeSaveDialog();
        });
        // The name of a user preset already saved is replaced only once the musician has said so.
        const asking = (on, trimmed) => {
            question.hidden = !on;
            save.hidden = on;
            note.textContent = on
                ? `A patch named \u201C${trimmed}\u201D is already in the user bank. Replace it?`
                : savedNote;
        };
        const run = async (confirmed) => {
            const trimmed = name.value.trim();
            if (trimmed === "" || save.disabled || replace.disabled)
                return;
            if (!confirmed && isSavedUserPreset(trimmed)) {
                asking(true, trimmed);
                cancel.focus();
                return;
            }
            save.disabled = replace.disabled = true;
            if (await saveUser(trimmed)) {
                own.remove();
                if (dialog === own)
                    dialog = undefined;
                return;
            }
            save.disabled = replace.disabled = false;
            asking(false);
            note.textContent = `Could not save \u201C${trimmed}\u201D.`;
        };
        save.addEventListener("click", () => run(false));
        replace.addEventListener("click", () => run(true));
        cancel.addEventListener("click", () => {
            asking(false);
            name.focus();
        });
        name.addEventListener("input", () => {
            if (!question.hidden)
                asking(false);
        });
        name.addEventListener("keydown", (e) => {
            if (e.key !== "Enter")
                return;
            // The key's press would otherwise reach the button that the question focuses.
            e.preventDefault();
            if (question.hidden)
                run(false);
        });
    }

    async function saveUser(trimmed) {
        let reply;
        try {
            reply = await veltane("saveUser", trimmed);
        } catch {
            return false;
        }
        if (reply?.saved !== true)
            return false;
        try {
            const init = await veltane("init");
            takeInit(init);
            applyState(init);
        } catch {
            return true; // saved; the list shows it after the next start
        }
        fillBox();
        const index = list().findIndex((p) => nameOf(p) === trimmed && categoryOf(p) === "User");
        if (index >= 0) {
            await veltane("preset", index).catch(() => undefined);
            browserState.chip = "User";
        }
        draw();
        return true;
    }

    return { emptyBox, fillBox, selectCurrent, attachBox, build, redrawOnChange, load };
})();

// Edition marks -----------------------------------------------------------------------------------

function advancedButton() {
    return controlElement("Advanced") ?? document.querySelector("[aria-label='Advanced']");
}

function advancedPanel() {
    return document.querySelector("[aria-label='Advanced parameters']");
}

function applyEditionMarks() {
    if (!window.VeltaneTrell)
        return;
    const panel = advancedPanel();
    if (panel) {
        const hide = () => {
            if (!panel.hidden)
                panel.hidden = true;
        };
        panel.hidden = true;
        panel.setAttribute("aria-hidden", "true");
        panel.inert = true;
        new MutationObserver(hide).observe(panel, { attributes: true, attributeFilter: ["hidden"] });
    }

    const note = element("div", { id: "trell-vyx-note", role: "status", text: "Only Available In VYX Version" });
    (instrument() ?? document.body).append(note);
    let timer = 0;
    const hideNote = () => {
        clearTimeout(timer);
        note.classList.remove("visible");
    };
    const showNote = () => {
        const button = advancedButton();
        const plane = instrument();
        if (button && plane) {
            const b = button.getBoundingClientRect();
            const p = plane.getBoundingClientRect();
            const scale = p.width / 2048 || 1;
            note.style.left = `${(b.right - p.left) / scale + 16}px`;
            note.style.top = `${((b.top + b.bottom) / 2 - p.top) / scale}px`;
        }
        note.classList.add("visible");
        clearTimeout(timer);
        timer = setTimeout(hideNote, noteShownMs);
    };
    advancedButton()?.setAttribute("aria-describedby", "trell-vyx-note");

    const onButton = (e) => {
        const button = advancedButton();
        return button && e.target instanceof Node && button.contains(e.target);
    };
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click", "dblclick"]) {
        window.addEventListener(
            type,
            (e) => {
                if (onButton(e)) {
                    e.stopImmediatePropagation();
                    e.preventDefault();
                    if (type === "click")
                        showNote();
                } else if (type === "pointerdown") {
                    hideNote();
                }
            },
            true
        );
    }
    window.addEventListener(
        "keydown",
        (e) => {
            if (e.key === "Escape")
                hideNote();
            else if (e.key === "Enter" && onButton(e)) {
                e.stopImmediatePropagation();
                e.preventDefault();
                showNote();
            }
        },
        true
    );
}

// Hidden Advanced panel ---------------------------------------------------------------------------

const advancedTabs = {
    Synthesis: [
        ["Oscillators", [["oscAFreq", "OSC A"], ["oscBFreq", "OSC B"], ["oscAPW", "Pulse"], ["oscBFine", "Tune"]],
            [["oscBPW", "B Width"], ["mixA", "A Mix"], ["mixB", "B Mix"], ["mixNoise", "Noise"], ["oscASaw", "A Saw"],
                ["oscAPulse", "A Pulse"], ["oscASync", "Sync"], ["oscBSaw", "B Saw"], ["oscBTri", "B Tri"],
                ["oscBPulse", "B Pulse"], ["oscBLo", "B Low"], ["oscBKbd", "B Track"]]],
        ["Filter", [["cutoff", "Cutoff"], ["reso", "Resonance"], ["filtEnvAmt", "Envelope"], ["filtKbd", "Tracking"]],
            [["fAtk", "Attack"], ["fDec", "Decay"], ["fSus", "Sustain"], ["fRel", "Release"], ["filtRev", "Revision"],
                ["velFilter", "Velocity"]]],
        ["Amplifier", [["aAtk", "Attack"], ["aDec", "Decay"], ["aSus", "Sustain"], ["aRel", "Release"]], []],
    ],
    Modulation: [
        ["Modulation", [["lfoRate", "Rate"], ["lfoAmount", "Depth"], ["pmFiltEnv", "Mod"], ["drift", "Drift"]],
            [["pmOscB", "Osc B"], ["lfoSaw", "Saw"], ["lfoTri", "Tri"], ["lfoSqr", "Square"], ["pmToFreqA", "Freq A"],
                ["pmToPWA", "PW A"], ["pmToFilter", "Filter"], ["lfoSync", "Sync"], ["lfoDiv", "Division"]]],
        ["Voice", [["detune", "Detune"], ["glide", "Glide"], [undefined, "Spread"], ["velAmp", "Velocity"]],
            [["voices", "Polyphony"], ["unison", "Unison"], ["uniVoices", "Voices"], ["glideMode", "Glide"]]],
        ["Performance", [[undefined, "Time"], ["volume", "Output"], ["bendRange", "Pitch"], [undefined, "Aftertouch"]],
            [["wmFreqA", "Freq A"], ["wmFreqB", "Freq B"], ["wmPWA", "PW A"], ["wmPWB", "PW B"], ["wmFilter", "VCF"],
                ["fxOn", "FX"], ["fxRouting", "Routing"], ["masterTune", "Mst Tune"], ["lfoSrcMix", "Src Mix"],
                ["drive", "Drive"], ["toneLow", "Low"], ["toneHigh", "High"]]],
    ],
};

const advanced = (() => {
    const fields = new Map(); // parameter id to its refresh functions
    let root;
    let tab = "Synthesis";
    let rackModels = "";
    // The rack redraws every card it is given, which closes an open menu and drops a knob being
    // dragged: it is given only what differs from what it was last given, and nothing while one of
    // its knobs is held.
    const rackSuffixes = ["Model", ...letters, "S1", "S2", "Sel", "Mix"];
    const pushed = { key: "", labels: undefined };
    let isRackHeld = false;
    window.addEventListener("pointerup", () => (isRackHeld = false), true);
    window.addEventListener("pointercancel", () => (isRackHeld = false), true);

    function textOf(id) {
        const text = data.texts?.[id];
        const unit = meta[id]?.unit ?? "";
        return (typeof text === "string" ? text : "") + (unit ? " " + unit : "");
    }

    function field(id, caption) {
        const key = id ?? previewId("Advanced " + caption);
        const m = meta[key];
        const box = element("div", { class: "adv-field" }, element("span", { class: "adv-caption", text: caption }));
        const readout = element("span", { class: "adv-value" });
        let control;
        let refresh;
        if (m?.boolean) {
            control = element("button", { type: "button", class: "adv-switch" });
            control.addEventListener("click", () => write(key, (values[key] ?? 0) > 0.5 ? 0 : 1));
            refresh = () => {
                const text = (values[key] ?? 0) > 0.5 ? "ON" : "OFF";
                if (control.textContent !== text)
                    control.textContent = text;
            };
        } else if (m?.choices.length && key !== "filtKbd") {
            control = element("select", { class: "adv-choice", "aria-label": caption });
            control.append(...m.choices.map((c, i) => new Option(c, String(i))));
            control.addEventListener("change", () => write(key, normalisedOf(key, m.min + Number(control.value))));
            refresh = () => {
                const choice = String(Math.round(plain(key) - m.min));
                if (control.value !== choice)
                    control.value = choice;
            };
        } else {
            control = element("div", { class: "adv-knob", role: "slider", tabindex: "0", "aria-label": caption });
            attachKnob(control, key);
            refresh = () => {
                const now = String(Math.round((values[key] ?? 0) * 100));
                if (control.getAttribute("aria-valuenow") !== now)
                    control.setAttribute("aria-valuenow", now);
            };
        }
        box.append(control, readout);
        // Every poll refreshes every field; only what differs is written, so a quiet poll leaves the panel be.
        const all = () => {
            refresh();
            const text = textOf(key);
            if (readout.textContent !== text)
                readout.textContent = text;
        };
        if (!fields.has(key))
            fields.set(key, []);
        fields.get(key).push(all);
        return box;
    }

    function attachKnob(control, id) {
        let last;
        control.addEventListener("pointerdown", (e) => {
            if (e.button !== 0)
                return;
            control.setPointerCapture?.(e.pointerId);
            last = e.clientY;
            if (!id.startsWith("preview:")) {
                dragging.add(id);
                send("begin", id);
            }
        });
        control.addEventListener("pointermove", (e) => {
            if (last === undefined)
                return;
            write(id, (values[id] ?? 0) + (last - e.clientY) * (e.shiftKey ? 0.0003 : 0.003));
            last = e.clientY;
        });
        const end = () => {
            if (last === undefined)
                return;
            last = undefined;
            flush();
            if (dragging.delete(id))
                send("end", id);
        };
        for (const type of ["pointerup", "pointercancel", "lostpointercapture"])
            control.addEventListener(type, end);
        control.addEventListener("keydown", (e) => {
            const stepSize = e.shiftKey ? 0.001 : 0.01;
            const moves = { ArrowUp: stepSize, ArrowRight: stepSize, ArrowDown: -stepSize, ArrowLeft: -stepSize };
            if (e.key in moves)
                write(id, (values[id] ?? 0) + moves[e.key]);
            else if (e.key === "Home")
                write(id, 0);
            else if (e.key === "End")
                write(id, 1);
            else
                return;
            e.preventDefault();
        });
        control.addEventListener("dblclick", () => write(id, meta[id]?.default ?? 0.5));
    }

    function panelOf([title, front, extra]) {
        const frontRow = element("div", { class: "adv-front" }, ...front.map(([id, caption]) => field(id, caption)));
        const extraRow = element("div", { class: "adv-extra" }, ...extra.map(([id, caption]) => field(id, caption)));
        extraRow.hidden = true;
        const more = element("button", { type: "button", class: "adv-more", text: "+" });
        more.hidden = extra.length === 0;
        more.addEventListener("click", () => {
            extraRow.hidden = !extraRow.hidden;
            frontRow.hidden = !extraRow.hidden;
        });
        return element("section", { class: "adv-panel" }, element("h3", { text: title }), more, frontRow, extraRow);
    }

    function build() {
        const home = advancedPanel();
        if (!home)
            return;
        fields.clear();
        const pages = {};
        const tabs = element("nav", { class: "adv-tabs" });
        for (const name of [...Object.keys(advancedTabs), "Effects"]) {
            const button = element("button", { type: "button", text: name });
            button.addEventListener("click", () => {
                tab = name;
                for (const [other, page] of Object.entries(pages))
                    page.hidden = other !== name;
                pushRack();
            });
            tabs.append(button);
            pages[name] = element("div", { class: "adv-page" }, ...(advancedTabs[name] ?? []).map(panelOf));
            pages[name].hidden = name !== tab;
        }
        rack.mount(pages.Effects);
        // A fresh mount draws the rack's own values: the next push is never skipped.
        pushed.key = "";
        isRackHeld = false;
        // A rack knob captures its pointer, so its pointerup always comes.
        pages.Effects.addEventListener(
            "pointerdown",
            (e) => {
                if (e.target instanceof Element && e.target.closest(".rack-knob"))
                    isRackHeld = true;
            },
            true
        );
        root = element(
            "div",
            { class: "adv-root" },
            element("header", {}, element("span", { class: "adv-product", text: "VELTANE" }), tabs),
            ...Object.values(pages)
        );
        home.replaceChildren(root);
        rackModels = modelKey();
        refresh();
    }

    function modelKey() {
        return moduleNames.map((m) => Math.round(plain(modulePrefixes[m] + "Model"))).join(",");
    }

    function pushRack() {
        if (tab !== "Effects" || isRackHeld)
            return;
        // Rounded, so a value's single-precision echo from the processor reads as the value sent.
        const key = moduleNames
            .map((name) => rackSuffixes.map((s) => Math.round((values[modulePrefixes[name] + s] ?? 0) * 1e6)).join(","))
            .join(";");
        if (key === pushed.key && data.moduleLabels === pushed.labels)
            return;
        pushed.key = key;
        pushed.labels = data.moduleLabels;
        rack.update(
            moduleNames.map((name) => {
                const prefix = modulePrefixes[name];
                return {
                    name,
                    values: Object.fromEntries(rackSuffixes.map((s) => [s, plain(prefix + s)])),
                    models: Array.isArray(data.moduleLabels?.[name]) ? data.moduleLabels[name] : [],
                };
            })
        );
    }

    function refresh() {
        if (!root)
            return;
        if (modelKey() !== rackModels)
            return build();
        for (const list of fields.values())
            for (const f of list)
                f();
        pushRack();
    }

    function refreshField(id) {
        for (const f of fields.get(id) ?? [])
            f();
    }

    return { build, refresh, refreshField };
})();

// The module rack of the Advanced panel, once its script has said what it offers.
const rack = (() => {
    let face = null;
    return {
        attach(r) {
            face = r && typeof r === "object" ? r : null;
        },
        mount(container) {
            face?.mount?.(container);
        },
        update(modules) {
            face?.update?.(modules);
        },
        value(module, suffix, v) {
            face?.value?.(module, suffix, v);
        },
    };
})();

function installModuleWrites() {
    const writeModule = (name, suffix, plainValue) => {
        const id = modulePrefixes[name] ? modulePrefixes[name] + suffix : undefined;
        if (id && meta[id])
            write(id, normalisedOf(id, Number(plainValue)));
    };
    const remembered = {};
    window.VeltaneEngine = { writeModule };
    window.VeltaneModulePower = (name) => {
        const id = modulePrefixes[name] + "Mix";
        if (!meta[id])
            return;
        if ((values[id] ?? 0) >= 0.0005) {
            remembered[name] = plain(id);
            writeModule(name, "Mix", 0);
        } else {
            writeModule(name, "Mix", remembered[name] ?? 5);
        }
    };
}

// Page furniture ----------------------------------------------------------------------------------

function attachModuleGestures() {
    for (const [name, node] of Object.entries(view()?.nodes ?? {})) {
        if (!moduleOf(name))
            continue;
        const el = node.element;
        el.addEventListener("pointerdown", () => {
            const id = idFor(name);
            if (!id)
                return;
            el.dataset.gesture = id;
            dragging.add(id);
            send("begin", id);
        });
        const end = () => {
            const id = el.dataset.gesture;
            if (!id)
                return;
            delete el.dataset.gesture;
            // The drag's last value goes out before the gesture closes, so it belongs to it.
            flush();
            dragging.delete(id);
            send("end", id);
        };
        for (const type of ["pointerup", "pointercancel", "lostpointercapture"])
            el.addEventListener(type, end);
    }
}

function addResizeGrip() {
    const grip = element("div", { id: "resize-grip", title: "Drag to resize", "aria-label": "Resize plugin window" });
    let start;
    grip.addEventListener("pointerdown", (e) => {
        if (e.button !== 0)
            return;
        grip.setPointerCapture(e.pointerId);
        const width = window.innerWidth || document.documentElement.clientWidth || 1280;
        start = { x: e.screenX, width };
    });
    grip.addEventListener("pointermove", (e) => {
        if (start && grip.hasPointerCapture(e.pointerId))
            send("resize", Math.round(Math.max(640, start.width + e.screenX - start.x)));
    });
    for (const type of ["pointerup", "pointercancel"])
        grip.addEventListener(type, () => (start = undefined));
    document.body.append(grip);
}

function removeStudyBar() {
    const bar = document.querySelector(".utility-bar, #utility-bar, [data-role='utility-bar']");
    if (!bar)
        return;
    for (const button of bar.querySelectorAll("button"))
        button.remove();
    bar.hidden = true;
}

// Space belongs to the host: it never clicks a focused button on the page.
window.addEventListener(
    "keydown",
    (e) => {
        if (e.key !== " " && e.code !== "Space")
            return;
        const focused = document.activeElement;
        if (!focused || focused === document.body)
            return;
        if (focused instanceof HTMLInputElement && ["text", "search"].includes(focused.type))
            return; // a name or a search may hold spaces
        e.preventDefault();
        e.stopImmediatePropagation();
        focused.blur();
    },
    true
);

async function lettering() {
    const tables = ["assets/atelier-advanced/lettering.json", "assets/atelier-advanced/labels-complete.json"];
    return Promise.all(
        tables.map(async (path) => {
            const response = await fetch(path);
            if (!response.ok)
                throw new Error(`${path}: ${response.status}`);
            return response.json();
        })
    );
}

async function start() {
    presets.emptyBox();
    applyEditionMarks();
    try {
        const init = await veltane("init");
        takeInit(init);
        Object.assign(data, init);
        await lettering();
    } catch {
        return; // the face stays drawn, nothing is sent or polled
    }
    window.Engine = {
        readout,
        set: engineSet,
        preset: (index) => presets.load(index),
        noteOn,
        noteOff,
        release,
    };
    installModuleWrites();
    removeStudyBar();
    presets.fillBox();
    presets.attachBox();
    addResizeGrip();
    presets.build();
    attachModuleGestures();

    rack.attach(await Promise.resolve(window.VeltaneModulesReady).catch(() => null));

    advanced.build();
    applyState(data);
    setInterval(poll, pollMs);
    window.addEventListener("blur", release);
    window.addEventListener("pagehide", release);
}

start();
