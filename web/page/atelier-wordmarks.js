// Captions of the shipped face engraved into the plate: a dark cut above, a light lip below and the
// ink between them, in the ink that reads on the part of the plate the caption stands on.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier) return;

    for (const node of Object.values(view.nodes)) {
        const caption = node.caption;
        if (!caption) continue;
        const left = Number.parseFloat(caption.style.left);
        const module = caption.classList.contains("module-caption");
        const dark = left > 1560 || (module && left < 430);
        caption.classList.remove("light", "dark");
        caption.classList.add("engraved", dark ? "ink-dark" : "ink-light");
        caption.style.fontSize = (module ? 21 : 14) + "px";
    }
})();
