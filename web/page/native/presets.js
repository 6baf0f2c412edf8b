// The preset box on the face with its two arrows, the preset browser (categories, search, random
// pick, a favourite star per preset) and the dialog that saves the current sound as a user preset.
// All of it works on the program list of the init object and sends only "preset", "rate",
// "saveUser" and "init".
import { applyState, clamp, controlElement, data, instrument, send, takeInit, veltane } from "./bridge.js";
import { element } from "./element.js";

export const presets = (() => {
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
