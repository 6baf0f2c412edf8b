// The module rack of the Advanced panel: eight module cards with a power button, a Mix knob on the
// 0 to 10 scale, a model menu and the current model's captioned knobs, switches and choice. The rack
// keeps its own values per module and sends every change through window.VeltaneEngine.writeModule in
// plain units; the bridge lays the processor's values and captions over it while it is shown. Until
// then the fixture file gives the rack its module list and placeholder captions.
//
// window.VeltaneModulesReady resolves to the rack's interface, or to null when the fixture cannot be
// read; it never rejects, so the bridge goes on without a rack.
import { element } from "./native/element.js";
import { letters, rackOrder } from "./native/modules.js";

const modules = new Map(); // name to { values, models, card }

const isText = (v) => typeof v === "string";
const texts = (v) => (Array.isArray(v) ? v.filter(isText) : []);

/** One model's captions, taken field by field so a malformed entry shows as blank, never as markup. */
function captions(model) {
    const knobs = texts(model?.knobs);
    return {
        name: isText(model?.name) ? model.name : "",
        knobs: letters.map((_, i) => knobs[i] ?? ""),
        s1: isText(model?.s1) ? model.s1 : "",
        s2: isText(model?.s2) ? model.s2 : "",
        selector: isText(model?.selector) ? model.selector : "",
        choices: texts(model?.choices),
    };
}

function writeModule(name, suffix, value) {
    const m = modules.get(name);
    if (m)
        m.values[suffix] = value;
    window.VeltaneEngine?.writeModule?.(name, suffix, value);
}

function knob(name, suffix, caption, low, high) {
    const m = modules.get(name);
    const value = Number(m.values[suffix]) || 0;
    const control = element("div", {
        class: "rack-knob",
        role: "slider",
        tabindex: "0",
        "aria-label": `${name} ${caption}`,
        "aria-valuemin": String(low),
        "aria-valuemax": String(high),
        "aria-valuenow": value.toFixed(2),
    });
    let last;
    control.addEventListener("pointerdown", (e) => {
        control.setPointerCapture?.(e.pointerId);
        last = e.clientY;
    });
    control.addEventListener("pointermove", (e) => {
        if (last === undefined)
            return;
        const next = Math.min(high, Math.max(low, (Number(m.values[suffix]) || 0) + ((last - e.clientY) * (high - low)) / 200));
        last = e.clientY;
        control.setAttribute("aria-valuenow", next.toFixed(2));
        writeModule(name, suffix, next);
    });
    for (const type of ["pointerup", "pointercancel"])
        control.addEventListener(type, () => (last = undefined));
    return element("label", { class: "rack-field" }, control, element("span", { text: caption }));
}

function toggle(name, suffix, caption) {
    const m = modules.get(name);
    const on = Number(m.values[suffix]) > 0.5;
    const button = element("button", { type: "button", class: "rack-switch", "aria-pressed": String(on), text: caption });
    button.addEventListener("click", () => writeModule(name, suffix, on ? 0 : 1));
    return button;
}

function draw(name) {
    const m = modules.get(name);
    const models = m.models.map(captions);
    const model = Math.round(Number(m.values.Model) || 0);
    const current = models[model] ?? captions(undefined);
    const on = (Number(m.values.Mix) || 0) >= 0.005; // 0.0005 of the 0 to 10 scale's range

    const power = element("button", { type: "button", class: "rack-power", "aria-pressed": String(on), "aria-label": `${name} power` });
    power.addEventListener("click", () => window.VeltaneModulePower?.(name));

    const modelButton = element("button", { type: "button", class: "rack-model", "aria-haspopup": "menu", text: current.name });
    const menu = element("div", { class: "rack-menu", role: "menu" });
    menu.hidden = true;
    models.forEach((entry, i) => {
        const item = element("button", { type: "button", role: "menuitem", text: entry.name });
        item.addEventListener("click", () => {
            menu.hidden = true;
            writeModule(name, "Model", i);
        });
        menu.append(item);
    });
    modelButton.addEventListener("click", () => (menu.hidden = !menu.hidden));

    const details = element("div", { class: "rack-details" });
    letters.forEach((letter, i) => {
        if (current.knobs[i])
            details.append(knob(name, letter, current.knobs[i], 0, 10));
    });
    if (current.s1)
        details.append(toggle(name, "S1", current.s1));
    if (current.s2)
        details.append(toggle(name, "S2", current.s2));
    if (current.selector && current.choices.length) {
        const choice = element("select", { class: "rack-choice", "aria-label": `${name} ${current.selector}` });
        choice.append(...current.choices.map((c, i) => new Option(c, String(i))));
        choice.value = String(Math.round(Number(m.values.Sel) || 0));
        choice.addEventListener("change", () => writeModule(name, "Sel", Number(choice.value)));
        details.append(element("label", { class: "rack-field" }, choice, element("span", { text: current.selector })));
    }

    m.card.replaceChildren(
        element("h4", { class: "rack-name", text: name }),
        power,
        knob(name, "Mix", "Mix", 0, 10),
        modelButton,
        menu,
        details
    );
    m.card.classList.toggle("off", !on);
}

async function load() {
    try {
        const response = await fetch("module-review-data.json");
        if (!response.ok)
            return null;
        const fixture = await response.json();
        const listed = Array.isArray(fixture?.modules) ? fixture.modules : [];
        for (const name of rackOrder) {
            const entry = listed.find((m) => m?.name === name);
            modules.set(name, {
                values: { Model: 0, Mix: 0 },
                models: Array.isArray(entry?.models) ? entry.models : [],
                card: element("article", { class: "rack-card", "data-module": name }),
            });
        }
    } catch {
        return null;
    }
    return {
        mount(container) {
            const grid = element("div", { class: "module-rack" });
            for (const name of rackOrder) {
                draw(name);
                grid.append(modules.get(name).card);
            }
            container.replaceChildren(grid);
        },
        update(list) {
            for (const entry of Array.isArray(list) ? list : []) {
                const m = modules.get(entry?.name);
                if (!m)
                    continue;
                for (const [suffix, v] of Object.entries(entry.values ?? {}))
                    if (typeof v === "number")
                        m.values[suffix] = v;
                if (Array.isArray(entry.models) && entry.models.length)
                    m.models = entry.models;
                draw(entry.name);
            }
        },
        value(name, suffix, normalised) {
            const m = modules.get(name);
            if (m)
                m.values[suffix] = normalised * 10;
        },
    };
}

window.VeltaneModulesReady = load();
