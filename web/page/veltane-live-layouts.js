// The faces the page can draw, in plane units of a 2048 x 765 art plane. Only "Pedalboard Atelier"
// has artwork in the archive; the others keep its geometry under their own names and colours.
(function () {
    "use strict";

    const knob = (id, cx, cy, d) => ({ id, kind: "knob", x: cx - d / 2, y: cy - d / 2, w: d, h: d });

    const bigRow = (names, xs) => names.map((id, i) => knob(id, xs[i], 161, 103));
    const smallRow = (names, xs) => names.map((id, i) => knob(id, xs[i], 293, 47));

    function atelierControls() {
        return [
            { id: "Preset", kind: "preset", x: 818, y: 175, w: 406, h: 66 },
            ...bigRow(["Drive", "Lofi", "Chop", "Grain"], [178, 352, 526, 700]),
            ...bigRow(["Vibe", "Scan", "Delay", "Space"], [1346, 1519, 1692, 1869]),
            ...smallRow(["Drive tone", "Drive mix", "Lofi bits", "Lofi noise", "Chop rate", "Chop depth",
                "Grain size", "Grain texture"], [143, 217, 318, 391, 492, 566, 665, 740]),
            ...smallRow(["Vibe depth", "Vibe rate", "Scan frequency", "Scan motion", "Delay time",
                "Delay feedback", "Space size", "Space mix"], [1318, 1392, 1492, 1566, 1666, 1740, 1837, 1914]),
            { id: "Glide", kind: "toggle", x: 831, y: 269, w: 40, h: 68 },
            knob("Time", 955, 302, 77),
            knob("Output", 1095, 302, 77),
            // The face script moves this into the performance bay and drops the module buttons.
            { id: "Advanced", kind: "action", x: 1268, y: 279, w: 132, h: 37 },
            { id: "Module 1", kind: "action", x: 1268, y: 330, w: 60, h: 28 },
            { id: "Module 2", kind: "action", x: 1334, y: 330, w: 60, h: 28 },
            { id: "Module 3", kind: "action", x: 1400, y: 330, w: 60, h: 28 },
            { id: "Module 4", kind: "action", x: 1466, y: 330, w: 60, h: 28 },
            { id: "Pitch wheel", kind: "wheel", x: 97, y: 481, w: 57, h: 124, slant: 6 },
            { id: "Modulation wheel", kind: "wheel", x: 173, y: 481, w: 53, h: 124, slant: 6 },
        ];
    }

    // Keyboard: a trapezoid registered to the key bay, rear edge above the front edge.
    const atelierKeyboard = { rear: [270, 1940, 405], front: [252, 1963, 654] };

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
        wheels: {
            pitch: { x: 97, y: 481, w: 57, h: 124 },
            mod: { x: 173, y: 481, w: 53, h: 124 },
        },
        controls: atelierControls(),
    }));
})();
