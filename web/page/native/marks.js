// The edition marks: in the Trell edition the Advanced panel stays hidden whatever un-hides it, and
// the face's "Advanced" button only shows a note that says where the panel is available.
import { advancedPanel, controlElement, instrument } from "./bridge.js";
import { element } from "./element.js";

const noteShownMs = 2400;

function advancedButton() {
    return controlElement("Advanced") ?? document.querySelector("[aria-label='Advanced']");
}

export function applyEditionMarks() {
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
