// The face: builds the chosen layout's controls, captions and keyboard on the 2048 x 765 plane, turns
// pointer and key input into values 0 to 100 per control name and notes per source, and draws what
// it is given. Every change goes to window.Engine when the bridge has installed it; until then the
// face runs on its own as a silent study that keeps its values in local storage.
(function () {
    "use strict";

    const PLANE_WIDTH = 2048, PLANE_HEIGHT = 765;
    const STORAGE_KEY = "veltane-live-state-v1";
    const FIRST_NOTE = 48, LAST_NOTE = 96;
    const NOTE_NAMES = ["C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B"];
    const BLACK = new Set([1, 3, 6, 8, 10]);
    const REST = {
        Drive: 28, Lofi: 18, Chop: 12, Vibe: 30, Grain: 8, Delay: 24, Scan: 20, Space: 35,
        Time: 50, Output: 65, Glide: 0, "Pitch wheel": 50, "Modulation wheel": 0,
    };

    const clamp = (v) => Math.max(0, Math.min(100, v));
    // Capture fails for a pointer the browser no longer tracks; the drag then simply ends at its up.
    const capture = (element, pointerId) => {
        try {
            element.setPointerCapture(pointerId);
        } catch {
            // nothing to capture
        }
    };
    const engine = () => window.Engine;

    // Layout: design=N picks layout N - 1; missing or not a number counts as 1.
    function chosenLayout() {
        const raw = new URLSearchParams(location.search).get("design");
        let n = raw === null || raw.trim() === "" ? NaN : Number(raw);
        if (!Number.isFinite(n)) n = 1;
        const index = Math.max(0, Math.min(window.VeltaneLayouts.length - 1, Math.floor(n) - 1));
        return { index, layout: window.VeltaneLayouts[index] };
    }

    const { index: layoutIndex, layout } = chosenLayout();
    const isAtelier = layout.name === "Pedalboard Atelier";
    // The modules are the knobs whose names begin the names of other controls ("Drive", "Drive tone"),
    // so the face takes them from its layout rather than keeping a list of its own.
    const controlIds = layout.controls.map((entry) => entry.id);
    const MODULES = controlIds.filter((id) => controlIds.some((other) => other.startsWith(id + " ")));
    document.title = "Veltane · " + layout.name;

    const stage = document.getElementById("stage");
    const instrument = document.getElementById("instrument");
    const controlsLayer = document.getElementById("controls");
    const keyboard = document.getElementById("keyboard");
    const tooltip = document.getElementById("tooltip");
    const advancedPanel = document.getElementById("advanced");
    instrument.dataset.layout = String(layoutIndex + 1);
    instrument.style.setProperty("--accent", layout.accent);
    document.getElementById("faceplate").src = isAtelier
        ? "assets/veltane-atelier/faceplate-clean-v1.png"
        : "assets/veltane-faceplates/layout-" + (layoutIndex + 1) + ".png";

    function place(element, box) {
        element.style.left = box.x + "px";
        element.style.top = box.y + "px";
        element.style.width = box.w + "px";
        element.style.height = box.h + "px";
    }

    function make(tag, className, attributes) {
        const element = document.createElement(tag);
        if (className) element.className = className;
        for (const [name, value] of Object.entries(attributes || {}))
            element.setAttribute(name, value);
        return element;
    }

    // ---- values and drawing ----------------------------------------------------------------------

    const values = new Map();
    const nodes = {};
    const dirty = new Set();
    let frameRequested = false;

    const restOf = (name) => (Object.prototype.hasOwnProperty.call(REST, name) ? REST[name] : 50);

    function draw(name) {
        const node = nodes[name];
        if (!node || !node.canvas) return;
        const value = values.get(name);
        const art = window.VeltaneArt;
        const kind = node.entry.kind;
        if (kind === "knob") {
            // The canvas knob lies under the filmstrip: drawn only when there is none to cover it.
            const element = node.element;
            if (!element.classList.contains("heritage-mounted") && element.dataset.filmstrip !== "loading")
                art.knob(node.canvas, value, layout.metal);
        } else if (kind === "wheel") {
            (isAtelier ? art.wheelSculpted : art.wheel)(node.canvas, value, layout.accent);
        } else if (kind === "toggle") {
            art.switchArt(node.canvas, value !== 0, layout.accent, false);
        }
    }

    function drawDirty() {
        frameRequested = false;
        for (const name of dirty) draw(name);
        dirty.clear();
    }

    function invalidate(name) {
        dirty.add(name);
        if (!frameRequested) {
            frameRequested = true;
            requestAnimationFrame(drawDirty);
        }
    }

    // Draws a control again at the next frame whatever its value (a drawing it depends on changed).
    function redraw(name) {
        if (nodes[name]) invalidate(name);
    }

    // Shows a value; the drawing follows at the next animation frame, once however often it changes.
    function show(name, value) {
        const node = nodes[name];
        if (!node || !values.has(name)) return;
        const v = clamp(value);
        if (values.get(name) === v) return;
        values.set(name, v);
        const element = node.element;
        if (node.entry.kind === "toggle") element.setAttribute("aria-checked", v !== 0 ? "true" : "false");
        else {
            element.setAttribute("aria-valuenow", String(Math.round(v * 100) / 100));
            element.setAttribute("aria-valuetext", Math.round(v) + "%");
        }
        invalidate(name);
        if (tip.name === name) showTip(name);
    }

    // A control moved by the user: the bridge decides what it shows; the study shows it at once.
    function change(name, value) {
        const v = clamp(value);
        const e = engine();
        if (e) e.set(name, v);
        else {
            show(name, v);
            scheduleSave();
        }
        if (tip.name === name) showTip(name, v);
    }

    // ---- tooltip ---------------------------------------------------------------------------------

    const tip = { name: null };

    function showTip(name, value) {
        const node = nodes[name];
        if (!node) return;
        const v = value === undefined ? values.get(name) : value;
        const e = engine();
        const readout = e && e.readout ? e.readout(name, v) : undefined;
        tooltip.textContent = name + " · " + (readout ? readout : Math.round(v) + "%");
        const box = node.entry;
        tooltip.style.left = Math.min(1840, box.x + box.w / 2) + "px";
        tooltip.style.top = Math.max(8, box.y - 37) + "px";
        tooltip.hidden = false;
        tip.name = name;
    }

    function hideTip() {
        tooltip.hidden = true;
        tip.name = null;
    }

    // ---- controls --------------------------------------------------------------------------------

    let drag = null; // { name, pointerId, x, y, value, element }

    // A window without a window manager loses the keyboard focus whenever the pointer leaves it,
    // even with a button held. A drag whose pointer is still captured is not ended by that: the
    // captured pointer's own up, cancel or loss of capture ends it, wherever the pointer is then.
    const isHeldByCapture = () => drag !== null && drag.element.hasPointerCapture(drag.pointerId);

    function endDrag() {
        if (!drag) return;
        const { name, element, pointerId } = drag;
        drag = null;
        element.classList.remove("active");
        if (element.hasPointerCapture(pointerId)) element.releasePointerCapture(pointerId);
        hideTip();
        if (name === "Pitch wheel") change(name, 50);
    }

    function attachValueInput(name, element) {
        element.addEventListener("pointerdown", (event) => {
            if (event.button !== 0) return;
            // A second pointer takes over: the first drag ends where it is.
            endDrag();
            capture(element, event.pointerId);
            element.focus({ preventScroll: true });
            drag = { name, element, pointerId: event.pointerId, x: event.clientX, y: event.clientY, value: values.get(name) };
            element.classList.add("active");
            showTip(name);
            event.preventDefault();
        });
        element.addEventListener("pointermove", (event) => {
            if (!drag || drag.element !== element || drag.pointerId !== event.pointerId) return;
            // A drag that outlived a blur ends at its release; should that release have gone to
            // another window (a grab taken meanwhile), the first move without the button ends it.
            if (event.pointerType === "mouse" && (event.buttons & 1) === 0) {
                endDrag();
                return;
            }
            const moved = drag.y - event.clientY;
            drag.x = event.clientX;
            drag.y = event.clientY;
            if (moved === 0) return;
            drag.value = clamp(drag.value + moved * (event.shiftKey ? 0.12 : 0.62));
            change(name, drag.value);
        });
        const finish = (event) => {
            if (drag && drag.element === element && drag.pointerId === event.pointerId) endDrag();
        };
        element.addEventListener("pointerup", finish);
        element.addEventListener("pointercancel", finish);
        element.addEventListener("lostpointercapture", finish);
        element.addEventListener("pointerenter", () => { if (!drag) showTip(name); });
        element.addEventListener("pointerleave", () => { if (!drag) hideTip(); });
        element.addEventListener("dblclick", () => change(name, restOf(name)));
        element.addEventListener("keydown", (event) => {
            const step = event.shiftKey ? 1 : 5;
            const now = values.get(name);
            let next;
            if (event.key === "ArrowUp" || event.key === "ArrowRight") next = now + step;
            else if (event.key === "ArrowDown" || event.key === "ArrowLeft") next = now - step;
            else if (event.key === "Home") next = 0;
            else if (event.key === "End") next = 100;
            else return;
            event.preventDefault();
            change(name, next);
        });
        element.addEventListener("keyup", (event) => {
            if (name === "Pitch wheel" && event.key.startsWith("Arrow")) change(name, 50);
        });
        element.addEventListener("blur", () => {
            if (drag && drag.element === element) {
                if (!document.hasFocus() && isHeldByCapture()) return;
                endDrag();
            }
            else if (name === "Pitch wheel") change(name, 50);
        });
    }

    function buildControl(entry) {
        const name = entry.id;
        let element;
        let canvas = null;
        if (entry.kind === "knob" || entry.kind === "wheel") {
            element = make("div", "control " + entry.kind, {
                role: "slider", tabindex: "0", "aria-label": name,
                "aria-valuemin": "0", "aria-valuemax": "100",
                "aria-orientation": "vertical",
            });
            canvas = make("canvas", "control-art");
            canvas.width = entry.kind === "knob" ? 256 : 128;
            canvas.height = entry.kind === "knob" ? 256 : 384;
            canvas.dataset.planeX = String(entry.x + entry.w / 2);
            element.append(canvas);
            attachValueInput(name, element);
        } else if (entry.kind === "toggle") {
            element = make("div", "control switch", { role: "switch", tabindex: "0", "aria-label": name });
            canvas = make("canvas", "control-art");
            canvas.width = 80;
            canvas.height = 136;
            element.append(canvas);
            const toggle = () => change(name, values.get(name) !== 0 ? 0 : 100);
            element.addEventListener("click", toggle);
            element.addEventListener("keydown", (event) => {
                if (event.key === "Enter" && !event.repeat) {
                    event.preventDefault();
                    toggle();
                }
            });
            element.addEventListener("pointerenter", () => showTip(name));
            element.addEventListener("pointerleave", hideTip);
        } else if (entry.kind === "preset") {
            element = make("div", "control preset-box", { role: "group", "aria-label": "Preset" });
            const previous = make("button", "preset-step preset-previous", { type: "button", "aria-label": "Previous preset" });
            previous.textContent = "‹";
            const select = make("select", "preset-select", { "aria-label": "Preset" });
            const next = make("button", "preset-step preset-next", { type: "button", "aria-label": "Next preset" });
            next.textContent = "›";
            element.append(previous, select, next);
            previous.addEventListener("click", () => stepPreset(-1));
            next.addEventListener("click", () => stepPreset(1));
            select.addEventListener("change", () => choosePreset(Number(select.value)));
        } else {
            element = make("button", "control action", { type: "button", "aria-label": name });
            element.textContent = name;
        }
        element.dataset.control = name;
        place(element, entry);
        if (entry.slant) element.style.transform = `rotate(${entry.slant}deg)`;
        controlsLayer.append(element);
        nodes[name] = { element, entry, canvas };
        if (entry.kind === "knob" || entry.kind === "wheel" || entry.kind === "toggle") {
            values.set(name, NaN);
        }
    }

    // ---- captions --------------------------------------------------------------------------------

    function captionText(name) {
        if (MODULES.includes(name)) return name.toUpperCase();
        if (name === "Pitch wheel") return "PITCH";
        if (name === "Modulation wheel") return "MOD";
        const words = name.split(" ");
        const word = MODULES.includes(words[0]) ? words.slice(1).join(" ") : name;
        return (word === "frequency" ? "freq" : word).toUpperCase();
    }

    function captionBox(entry) {
        const name = entry.id;
        const cx = entry.x + entry.w / 2;
        if (MODULES.includes(name)) return { cx, y: entry.y + entry.h + 14, w: 138, module: true };
        if (name === "Glide" || name === "Time" || name === "Output") return { cx, y: 341, w: 94 };
        if (name === "Pitch wheel") return { cx: 125, y: 606, w: 70 };
        if (name === "Modulation wheel") return { cx: 199, y: 606, w: 70 };
        return { cx, y: entry.y + entry.h + 7, w: 94 };
    }

    function buildCaption(entry) {
        const box = captionBox(entry);
        const caption = make("div", "caption" + (box.module ? " module-caption" : ""));
        caption.textContent = captionText(entry.id);
        caption.dataset.control = entry.id;
        caption.style.left = box.cx - box.w / 2 + "px";
        caption.style.top = box.y + "px";
        caption.style.width = box.w + "px";
        caption.classList.add(box.cx < 1600 ? "light" : "dark");
        controlsLayer.append(caption);
        nodes[entry.id].caption = caption;
    }

    // ---- keyboard --------------------------------------------------------------------------------

    const keys = new Map(); // note -> element
    const sources = new Map(); // source -> note
    let bridgeHeld = new Set();
    const pointerSources = new Map(); // pointer id -> source, for pointers that went down on a key

    const noteLabel = (note) => NOTE_NAMES[note % 12] + (Math.floor(note / 12) - 1);

    function buildKeyboard() {
        const bed = layout.keyboard;
        place(keyboard, bed);
        applyKeystone(bed);
        const whiteWidth = bed.w / 29;
        let whites = 0;
        for (let note = FIRST_NOTE; note <= LAST_NOTE; ++note) {
            const black = BLACK.has(note % 12);
            const key = make("button", "key " + (black ? "black" : "white"), {
                type: "button", "aria-label": noteLabel(note), "aria-pressed": "false", tabindex: "-1",
            });
            key.dataset.note = String(note);
            if (black) {
                key.style.left = whites * whiteWidth - 0.32 * whiteWidth + "px";
                key.style.width = 0.63 * whiteWidth + "px";
                key.style.height = 0.56 * bed.h + "px";
            } else {
                key.style.left = whites * whiteWidth + "px";
                key.style.width = whiteWidth + "px";
                key.style.height = bed.h + "px";
                ++whites;
            }
            keys.set(note, key);
            keyboard.append(key);
        }
        keys.get(60).tabIndex = 0;
        attachKeyInput();
    }

    // The keyboard's rectangle is mapped onto the bay's trapezoid (front edge kept, rear edge
    // narrowed) by a projective transform, so hit targets stand where the faceplate's keys are.
    // Rows stay horizontal: x' = (h00 x + h01 y + h02) / (h21 y + 1), y' = h11 y / (h21 y + 1).
    function applyKeystone(bed) {
        const w = bed.w, h = bed.h;
        const rearLeft = bed.rear[0] - bed.x, rearRight = bed.rear[1] - bed.x;
        const rearWidth = rearRight - rearLeft;
        const h00 = rearWidth / w, h01 = -rearLeft / h, h02 = rearLeft;
        const h21 = (rearWidth / w - 1) / h, h11 = rearWidth / w;
        keyboard.style.transformOrigin = "0 0";
        keyboard.style.transform = `matrix3d(${[h00, 0, 0, 0, h01, h11, 0, h21, 0, 0, 1, 0, h02, 0, 0, 1]
            .map((v) => +v.toFixed(8)).join(",")})`;
    }

    // Draws the pressed keys; the key bed hears of it only when a key went down or up, since the
    // bridge sends the held keys with every poll.
    function drawKeys() {
        const down = new Set(sources.values());
        for (const note of bridgeHeld) down.add(note);
        let changed = false;
        for (const [note, key] of keys) {
            const pressed = down.has(note);
            if (key.classList.contains("pressed") !== pressed) {
                key.classList.toggle("pressed", pressed);
                key.setAttribute("aria-pressed", pressed ? "true" : "false");
                changed = true;
            }
        }
        if (changed) document.dispatchEvent(new CustomEvent("veltane-keys", { detail: down }));
    }

    function noteOn(source, note) {
        const e = engine();
        if (e) e.noteOn(source, note);
        sources.set(source, note);
        drawKeys();
    }

    function noteOff(source) {
        if (!sources.has(source)) return;
        const e = engine();
        if (e) e.noteOff(source);
        sources.delete(source);
        drawKeys();
    }

    const keyAt = (x, y) => {
        const hit = document.elementFromPoint(x, y);
        return hit && hit.closest ? hit.closest(".key") : null;
    };

    function attachKeyInput() {
        keyboard.addEventListener("pointerdown", (event) => {
            const key = event.target.closest(".key");
            if (!key || event.button !== 0) return;
            event.preventDefault();
            capture(key, event.pointerId);
            const source = "p" + event.pointerId;
            pointerSources.set(event.pointerId, source);
            noteOn(source, Number(key.dataset.note));
        });
        keyboard.addEventListener("pointermove", (event) => {
            const source = pointerSources.get(event.pointerId);
            if (!source || (event.buttons & 1) === 0) return;
            const key = keyAt(event.clientX, event.clientY);
            if (!key) return;
            const note = Number(key.dataset.note);
            if (sources.get(source) !== note) {
                noteOff(source);
                noteOn(source, note);
            }
        });
        const lift = (event) => {
            const source = pointerSources.get(event.pointerId);
            if (!source) return;
            pointerSources.delete(event.pointerId);
            noteOff(source);
        };
        keyboard.addEventListener("pointerup", lift);
        keyboard.addEventListener("pointercancel", lift);
        keyboard.addEventListener("lostpointercapture", lift);
        window.addEventListener("pointerup", lift);
        window.addEventListener("pointercancel", lift);
        keyboard.addEventListener("keydown", (event) => {
            const key = event.target.closest(".key");
            if (!key || event.key !== "Enter") return;
            event.preventDefault();
            if (!event.repeat) noteOn("enter", Number(key.dataset.note));
        });
        keyboard.addEventListener("keyup", (event) => {
            if (event.key === "Enter") noteOff("enter");
        });
        keyboard.addEventListener("focusout", () => noteOff("enter"));
    }

    // ---- releasing everything --------------------------------------------------------------------

    function releaseAll({ keepsCapturedDrag = false } = {}) {
        const e = engine();
        if (e && e.release) e.release();
        sources.clear();
        for (const [pointerId] of pointerSources) {
            for (const key of keys.values())
                if (key.hasPointerCapture(pointerId)) key.releasePointerCapture(pointerId);
        }
        pointerSources.clear();
        drawKeys();
        if (!keepsCapturedDrag) {
            endDrag();
            show("Pitch wheel", 50);
        }
    }

    window.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
            if (advancedPanel) advancedPanel.hidden = true;
            releaseAll();
        }
    });
    window.addEventListener("blur", () => releaseAll({ keepsCapturedDrag: isHeldByCapture() }));
    document.addEventListener("visibilitychange", () => {
        if (document.hidden) {
            releaseAll();
            saveNow();
        }
    });
    window.addEventListener("pagehide", () => {
        releaseAll();
        saveNow();
    });

    // ---- the instrument is no browser ------------------------------------------------------------

    // The web view's own context menu offers Back and Reload, which would take the face away; text
    // fields keep theirs, which only edits. A file dropped on the face would be opened in its place.
    const TEXT_INPUTS = new Set(["text", "search", "email", "url", "tel", "password", "number"]);
    const isTextField = (target) =>
        (target instanceof HTMLInputElement && TEXT_INPUTS.has(target.type)) ||
        target instanceof HTMLTextAreaElement || (target instanceof HTMLElement && target.isContentEditable);
    window.addEventListener("contextmenu", (event) => {
        if (!isTextField(event.target)) event.preventDefault();
    });
    for (const type of ["dragstart", "dragover", "drop"]) {
        window.addEventListener(type, (event) => event.preventDefault());
    }

    // ---- study mode: demo presets and local storage ----------------------------------------------

    const demoPresets = [
        ["Atelier Warmth", {}],
        ["Tape Memory", { Lofi: 46, Delay: 52, "Delay time": 62, "Delay feedback": 44, Space: 40 }],
        ["Glass Chop", { Chop: 58, "Chop rate": 60, "Chop depth": 70, Space: 30, Output: 60 }],
        ["Grain Fog", { Grain: 64, "Grain size": 72, "Grain texture": 38, Space: 62, "Space size": 70 }],
        ["Scan Lines", { Scan: 55, "Scan frequency": 35, "Scan motion": 65, Vibe: 44 }],
        ["Driven Keys", { Drive: 70, "Drive tone": 62, "Drive mix": 80, Output: 55 }],
    ];
    let demoIndex = 0;

    function restValues() {
        const out = {};
        for (const name of values.keys()) out[name] = restOf(name);
        return out;
    }

    // In the editor (whose head script marks the page before any script runs) the box stays empty
    // until the bridge fills it from the processor: a demo name would be a preset it does not have.
    function fillDemoPresets() {
        const select = nodes.Preset && nodes.Preset.element.querySelector("select");
        if (!select || window.VeltaneTrell) return;
        select.replaceChildren();
        demoPresets.forEach(([label], i) => {
            const option = make("option", null, { value: String(i) });
            option.textContent = label;
            select.append(option);
        });
        select.value = String(demoIndex);
    }

    function choosePreset(index) {
        const e = engine();
        if (e) {
            if (Number.isFinite(index)) e.preset(index);
            return;
        }
        if (!Number.isInteger(index) || index < 0 || index >= demoPresets.length) return;
        demoIndex = index;
        apply({ ...restValues(), ...demoPresets[index][1] });
        fillDemoPresets();
        scheduleSave();
    }

    function stepPreset(delta) {
        const select = nodes.Preset.element.querySelector("select");
        const count = select.options.length;
        if (count === 0) return;
        const current = Math.max(0, select.selectedIndex);
        const option = select.options[(current + delta + count) % count];
        choosePreset(Number(option.value));
    }

    // Reads the stored face values: only known names with finite numbers, clamped; the pitch wheel
    // always starts centred. A missing or broken entry leaves the rest values.
    function storedValues() {
        let parsed;
        try {
            parsed = JSON.parse(localStorage.getItem(STORAGE_KEY));
        } catch {
            return {};
        }
        const out = {};
        if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return out;
        for (const name of values.keys()) {
            if (!Object.prototype.hasOwnProperty.call(parsed, name)) continue;
            const v = parsed[name];
            if (typeof v === "number" && Number.isFinite(v)) out[name] = clamp(v);
        }
        out["Pitch wheel"] = 50;
        return out;
    }

    function saveNow() {
        clearTimeout(saveTimer);
        saveTimer = 0;
        const out = {};
        for (const [name, v] of values) out[name] = v;
        try {
            localStorage.setItem(STORAGE_KEY, JSON.stringify(out));
        } catch {
            // Storage full or refused: the face simply starts from its rest values next time.
        }
    }

    let saveTimer = 0;
    function scheduleSave() {
        if (engine()) return;
        clearTimeout(saveTimer);
        saveTimer = setTimeout(saveNow, 100);
    }

    function buildUtilityBar() {
        const bar = document.getElementById("utility");
        if (!bar) return;
        const status = bar.querySelector(".utility-status");
        if (status) status.textContent = "Silent study · " + layout.name;
        const on = (id, fn) => {
            const button = document.getElementById(id);
            if (button) button.addEventListener("click", fn);
        };
        on("study-reset", () => {
            apply(restValues());
            scheduleSave();
        });
        on("study-save", () => {
            const out = {};
            for (const [name, v] of values) out[name] = v;
            const link = make("a", null, { download: "veltane-study.json" });
            link.href = URL.createObjectURL(new Blob([JSON.stringify(out, null, 1)], { type: "application/json" }));
            link.click();
            setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        });
        on("study-load", () => {
            const input = make("input", null, { type: "file", accept: ".json,application/json" });
            input.addEventListener("change", async () => {
                const file = input.files && input.files[0];
                if (!file) return;
                try {
                    localStorage.setItem(STORAGE_KEY, await file.text());
                } catch {
                    return;
                }
                apply(storedValues());
                saveNow();
            });
            input.click();
        });
        on("study-midi", async () => {
            if (!navigator.requestMIDIAccess || !status) return;
            try {
                const access = await navigator.requestMIDIAccess();
                status.textContent = "MIDI: " + access.inputs.size + " input(s), shown on the keys";
                for (const input of access.inputs.values()) {
                    input.onmidimessage = (m) => {
                        const [kind, note, velocity] = m.data;
                        const source = "midi" + note;
                        if ((kind & 0xf0) === 0x90 && velocity > 0) noteOn(source, note);
                        else if ((kind & 0xf0) === 0x80 || (kind & 0xf0) === 0x90) noteOff(source);
                    };
                }
            } catch {
                status.textContent = "MIDI is not available here";
            }
        });
    }

    // ---- scaling ---------------------------------------------------------------------------------

    function rescale() {
        const width = window.innerWidth || document.documentElement.clientWidth || PLANE_WIDTH;
        const scale = width / PLANE_WIDTH;
        instrument.style.transform = `scale(${scale})`;
        stage.style.height = PLANE_HEIGHT * scale + "px";
        instrument.dataset.scale = String(scale);
    }

    // ---- the view the bridge drives ----------------------------------------------------------------

    // Sets controls by name (values 0 to 100); unknown names and values that are not numbers are ignored.
    function apply(newValues) {
        if (!newValues || typeof newValues !== "object") return;
        for (const name of Object.keys(newValues)) {
            const v = newValues[name];
            if (values.has(name) && typeof v === "number" && Number.isFinite(v)) show(name, v);
        }
    }

    // Keys the processor reports held besides the page's own (drawn pressed with them).
    function showHeld(notes) {
        bridgeHeld = new Set(Array.from(notes || []).map(Number).filter(Number.isInteger));
        drawKeys();
    }

    // ---- start ---------------------------------------------------------------------------------------

    for (const entry of layout.controls) {
        if (entry.id.startsWith("Module ")) continue;
        buildControl(entry);
        if (entry.kind !== "preset" && entry.kind !== "action") buildCaption(entry);
    }
    if (nodes.Advanced) buildCaption(nodes.Advanced.entry);
    if (isAtelier) {
        // The maker's mark and the product's name plate above the preset window.
        const logotype = make("img", "logotype", { src: "assets/tarnwick-logotype.png", alt: "Tarnwick", draggable: "false" });
        place(logotype, layout.logotype);
        const plate = make("div", "name-plate", { role: "img", "aria-label": "VELTANE" });
        place(plate, layout.namePlate);
        controlsLayer.append(logotype, plate);
    }
    buildKeyboard();
    buildUtilityBar();
    fillDemoPresets();

    apply({ ...restValues(), ...storedValues() });
    rescale();
    window.addEventListener("resize", rescale);

    window.VeltaneView = {
        nodes,
        apply,
        releaseAll,
        showHeld,
        value: (name) => values.get(name),
        keys,
        layout,
        isAtelier,
        rest: restOf,
        redraw,
    };
})();
