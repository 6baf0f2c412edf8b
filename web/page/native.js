// The bridge between the face and the running processor. The face knows its controls by name with
// values 0 to 100; the processor speaks normalised values keyed by parameter id. This script starts
// the bridge: the mirror and its polling (native/bridge.js), the face bindings (native/bindings.js),
// the preset box, browser and save dialog (native/presets.js), the edition marks (native/marks.js),
// the hidden Advanced panel with the module rack (native/advanced.js), and the page furniture below.
//
// Everything that comes from outside (preset names from user files, captions, the search text) is
// put on the page as text or attribute values, never parsed as markup.
import { advanced, installModuleWrites, rack } from "./native/advanced.js";
import { engineSet, idFor, moduleOf, readout, showState } from "./native/bindings.js";
import {
    applyState,
    data,
    dragging,
    drawKeys,
    flush,
    followStates,
    followWrites,
    noteOff,
    noteOn,
    poll,
    pollMs,
    release,
    send,
    takeInit,
    veltane,
    view,
} from "./native/bridge.js";
import { element } from "./native/element.js";
import { applyEditionMarks } from "./native/marks.js";
import { presets } from "./native/presets.js";

followWrites((id, v) => {
    advanced.refreshField(id);
    if (id === "mChopA")
        rack.value("Chop", "A", v);
});
followStates(showState, presets.selectCurrent, drawKeys, presets.redrawOnChange, advanced.refresh);

// Page furniture ----------------------------------------------------------------------------------

function attachModuleGestures() {
    for (const [name, node] of Object.entries(view()?.nodes ?? {})) {
        if (!moduleOf(name))
            continue;
        const el = node.element;
        // Only the button that drags a knob opens a gesture: another button's release may land
        // elsewhere and leave the gesture open.
        el.addEventListener("pointerdown", (e) => {
            if (e.button !== 0)
                return;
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
