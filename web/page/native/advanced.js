// The hidden Advanced panel: every synthesis, modulation and global parameter, and the module rack of
// the module rack script, built and refreshed at every poll and write, never shown in this edition.
import {
    advancedPanel,
    data,
    dragging,
    flush,
    meta,
    normalisedOf,
    plain,
    previewId,
    send,
    values,
    write,
} from "./bridge.js";
import { element } from "./element.js";
import { letters, moduleNames, modulePrefixes } from "./modules.js";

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

export const advanced = (() => {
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
export const rack = (() => {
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

export function installModuleWrites() {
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
