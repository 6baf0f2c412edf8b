// The shipped face turns its knobs with the filmstrip; other layouts keep their canvas knobs.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier || !window.HeritageKnob) return;
    for (const { element, entry } of Object.values(view.nodes))
        if (entry.kind === "knob") window.HeritageKnob.mount(element, element);
})();
