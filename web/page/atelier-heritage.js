// The shipped face turns its knobs with the filmstrip; other layouts keep their canvas knobs.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier || !window.HeritageKnob) return;
    const knobs = Object.entries(view.nodes).filter(([, node]) => node.entry.kind === "knob");
    for (const [, { element }] of knobs) {
        element.dataset.filmstrip = "loading";
        window.HeritageKnob.mount(element, element);
    }
    // Without the filmstrip the canvas knobs beneath it are drawn after all.
    window.HeritageKnob.ready.then(() => undefined, () => {
        for (const [name, { element }] of knobs) {
            delete element.dataset.filmstrip;
            view.redraw(name);
        }
    }).finally(() => {
        for (const [, { element }] of knobs) delete element.dataset.filmstrip;
    });
})();
