// The faces the page can draw, in plane units of a 2048 x 765 art plane. Only "Pedalboard Atelier"
// has artwork in the archive; the others keep its geometry under their own names and colours.
// That geometry is face-geometry.json, from which the faceplate is drawn too: the build wraps this
// script in a function of it, so the archive's copy hands it in as `faceGeometry`.
/* global faceGeometry */
(function () {
    "use strict";

    const geometry = faceGeometry;

    const knob = (id, cx, cy, d) => ({ id, kind: "knob", x: cx - d / 2, y: cy - d / 2, w: d, h: d });
    const knobRow = (row) => row.centres.map(([id, cx]) => knob(id, cx, row.y, row.diameter));
    const bay = geometry.bay;
    const wheel = (id, place) => ({ id, kind: "wheel", ...place, slant: bay.slant });

    function atelierControls() {
        return [
            { id: "Preset", kind: "preset", ...geometry.preset },
            ...knobRow(geometry.moduleKnobs),
            ...knobRow(geometry.smallKnobs),
            { id: "Glide", kind: "toggle", ...geometry.glide },
            ...knobRow(geometry.masterKnobs),
            // The face script moves this into the performance bay and drops the module buttons.
            { id: "Advanced", kind: "action", x: 1268, y: 279, w: 132, h: 37 },
            { id: "Module 1", kind: "action", x: 1268, y: 330, w: 60, h: 28 },
            { id: "Module 2", kind: "action", x: 1334, y: 330, w: 60, h: 28 },
            { id: "Module 3", kind: "action", x: 1400, y: 330, w: 60, h: 28 },
            { id: "Module 4", kind: "action", x: 1466, y: 330, w: 60, h: 28 },
            wheel("Pitch wheel", bay.pitchWheel),
            wheel("Modulation wheel", bay.modWheel),
        ];
    }

    // Keyboard: a trapezoid registered to the key bay, rear edge above the front edge.
    const atelierKeyboard = geometry.keyboard;

    const looks = [
        ["Copper Relic", "copper", "#e0a36a"],
        ["Walnut Original", "brass", "#f0c27a"],
        ["Pedalboard Atelier", "silver", "#ffd698"],
        ["Tape Salon", "chrome", "#e8d2a8"],
        ["Orange Works", "black", "#ff8a3c"],
        ["Polar Studio", "aluminium", "#bfe4ff"],
        ["Midnight Coachwork", "black", "#8fa6ff"],
        ["Olive Field", "brass", "#c9d08a"],
        ["Bordeaux Piano", "gold", "#e7a2a8"],
        ["Space Age Pearl", "chrome", "#f2ece0"],
        ["Graphite Architecture", "graphite", "#d6d6d0"],
        ["Teak Broadcast", "brass", "#f0b878"],
        ["Indigo Ceramic", "silver", "#9fb4ff"],
        ["Amber Laboratory", "gold", "#ffbf52"],
        ["Silver Ribbon", "chrome", "#e6e9ee"],
    ];

    window.VeltaneLayouts = looks.map(([name, metal, accent]) => ({
        name,
        metal,
        accent,
        keyboard: {
            x: atelierKeyboard.front[0],
            y: atelierKeyboard.rear[2],
            w: atelierKeyboard.front[1] - atelierKeyboard.front[0],
            h: atelierKeyboard.front[2] - atelierKeyboard.rear[2],
            rear: atelierKeyboard.rear.slice(0, 2),
            front: atelierKeyboard.front.slice(0, 2),
        },
        wheels: { pitch: { ...bay.pitchWheel }, mod: { ...bay.modWheel } },
        controls: atelierControls(),
        logotype: { ...geometry.logotype },
        namePlate: { ...geometry.namePlate },
        viewSwitch: { ...bay.viewSwitch, slant: bay.slant },
    }));
})();
