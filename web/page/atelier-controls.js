// The shipped face's own drawings: the fluted canvas knob under the filmstrip, the ribbed rubber
// wheels and the pictured glide switch. The light comes from the upper left and never turns.
(function () {
    "use strict";

    const art = window.VeltaneArt;
    const TAU = Math.PI * 2;

    // Colour pairs by where the knob sits on the plane, so each module bay keeps its own tint.
    function tonesAt(x) {
        if (x < 450) return ["#c9af79", "#9b7d4b"];
        if (x < 780) return ["#d5b18b", "#986f4d"];
        if (x < 1280) return ["#beb8a7", "#716d60"];
        if (x < 1620) return ["#b8c5bc", "#718f89"];
        return ["#d0c6ae", "#897d61"];
    }

    const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
    const rgb = (c, k = 1) => `rgb(${c.map((v) => Math.max(0, Math.min(255, Math.round(v * k)))).join(",")})`;

    function knob(canvas, value) {
        const angle = (art.degrees(value) * Math.PI) / 180;
        const [light, dark] = tonesAt(Number(canvas.dataset.planeX) || 0).map(hex);
        const ctx = art.fitBox(canvas, 256, 256);
        ctx.translate(128, 128);

        ctx.save();
        ctx.shadowColor = "rgba(10,6,2,0.6)";
        ctx.shadowBlur = 22;
        ctx.shadowOffsetX = 6;
        ctx.shadowOffsetY = 12;
        ctx.fillStyle = rgb(dark, 0.55);
        ctx.beginPath();
        ctx.arc(0, 0, 111, 0, TAU);
        ctx.fill();
        ctx.restore();

        // Fluted skirt: the outline ripples with the knob, the shading stays with the world light.
        const skirt = ctx.createLinearGradient(-100, -100, 100, 100);
        skirt.addColorStop(0, rgb(light));
        skirt.addColorStop(1, rgb(dark, 0.7));
        ctx.fillStyle = skirt;
        ctx.beginPath();
        for (let i = 0; i <= 360; ++i) {
            const a = (i / 360) * TAU;
            const r = 100 + 3.8 * Math.cos(32 * (a - angle));
            ctx.lineTo(r * Math.cos(a), r * Math.sin(a));
        }
        ctx.fill();
        ctx.lineWidth = 2;
        for (let k = 0; k < 32; ++k) {
            const a = angle + (k / 32) * TAU;
            const lit = 0.5 + 0.5 * Math.cos(a + Math.PI * 0.75);
            ctx.strokeStyle = `rgba(255,248,230,${(0.08 + 0.4 * lit).toFixed(3)})`;
            ctx.beginPath();
            ctx.moveTo(88 * Math.cos(a), 88 * Math.sin(a));
            ctx.lineTo(101 * Math.cos(a), 101 * Math.sin(a));
            ctx.stroke();
        }

        ctx.fillStyle = rgb(mix(light, dark, 0.45));
        ctx.beginPath();
        ctx.arc(0, 0, 86, 0, TAU);
        ctx.fill();
        ctx.fillStyle = "#121110";
        ctx.beginPath();
        ctx.arc(0, 0, 63, 0, TAU);
        ctx.fill();

        // Turned cap: brightness by world angle (the fixed light), a fine ripple by the knob angle.
        for (let i = 0; i < 540; ++i) {
            const a0 = (i / 540) * TAU, a1 = ((i + 1.5) / 540) * TAU;
            const lit = 0.62 + 0.38 * Math.cos(a0 + Math.PI * 0.75) + 0.04 * Math.cos(9 * (a0 - angle));
            ctx.fillStyle = rgb(mix(dark, light, Math.max(0, Math.min(1, lit))));
            ctx.beginPath();
            ctx.moveTo(0, 0);
            ctx.arc(0, 0, 60, a0, a1);
            ctx.fill();
        }

        ctx.rotate(angle);
        ctx.fillStyle = "#15120e";
        ctx.fillRect(-7, -99, 14, 50);
        ctx.fillStyle = "#f2ead6";
        ctx.fillRect(-3, -96, 6, 44);
    }

    // Exposed crown of a ribbed rubber cylinder in a cast rim, seen from a camera tilted by
    // atan(0.28 / 0.96). Rows are shaded from the rib-tilted normal; the columns darken at the ends.
    const wheelGeometry = { radius: 69.5, axisDepth: -35, cut: -3.8, ribs: 64, ribDepth: 0.38, halfWidth: 13.5 };
    const tilt = Math.atan2(0.28, 0.96);

    function wheelSculpted(canvas, value) {
        const w = canvas.width, h = canvas.height;
        const ctx = canvas.getContext("2d");
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        const img = ctx.createImageData(w, h);
        const px = img.data;
        const s = Math.min(w / 58, h / 157);
        const ox = w / 2, oy = h / 2;
        const { radius, axisDepth, cut, ribs, ribDepth, halfWidth } = wheelGeometry;
        const span = Math.acos((cut - axisDepth) / radius);
        const markAt = (Math.max(0, Math.min(100, value)) / 100 - 0.5) * 2;
        const rim = (x, y, c) => {
            const i = (y * w + x) * 4;
            px[i] = c[0]; px[i + 1] = c[1]; px[i + 2] = c[2]; px[i + 3] = 255;
        };
        const crownTop = oy - radius * Math.sin(span) * Math.cos(tilt) * s;
        const crownBottom = oy + radius * Math.sin(span) * Math.cos(tilt) * s;
        for (let y = 0; y < h; ++y) {
            const v = (oy - y) / s; // units, up positive
            // Surface angle of this row (small tilt: sin(phi) ~ v / (R cos t)).
            const sinPhi = v / (radius * Math.cos(tilt));
            const inCrown = Math.abs(sinPhi) < Math.sin(span) && y > crownTop && y < crownBottom;
            const phi = inCrown ? Math.asin(sinPhi) : 0;
            const turn = phi - markAt;
            const slope = -ribDepth * ribs * Math.sin(ribs * turn) / radius;
            const ny = Math.sin(phi + slope), nz = Math.cos(phi + slope);
            const key = Math.max(0, ny * 0.42 + nz * 0.9 * Math.cos(tilt));
            const fill = Math.max(0, -ny * 0.3 + nz * 0.4);
            const specular = Math.pow(Math.max(0, ny * 0.34 + nz * 0.94), 34);
            const markRow = inCrown && Math.abs(Math.sin(turn) * radius) < 2.6 && Math.cos(turn) > 0;
            for (let x = 0; x < w; ++x) {
                const u = (x - ox) / s;
                const edge = Math.abs(u);
                if (edge > 27 || Math.abs(v) > 76) {
                    rim(x, y, [0, 0, 0]);
                    px[(y * w + x) * 4 + 3] = 0;
                } else if (!inCrown || edge > halfWidth + 4) {
                    // Cast rim: warm metal lit from above, a dark recess inside it.
                    const inner = edge <= halfWidth + 4 && Math.abs(v) < 70;
                    const lip = 0.55 + 0.45 * (v / 76);
                    rim(x, y, inner ? [14, 12, 10] : [92 * lip + 40, 80 * lip + 34, 62 * lip + 26]);
                } else if (edge > halfWidth) {
                    rim(x, y, [8, 7, 6]);
                } else {
                    const crown = 1 - Math.pow(edge / halfWidth, 4) * 0.75;
                    const base = markRow && edge < 9 ? [236, 226, 200] : [74, 70, 64];
                    const lit = (0.16 + 0.9 * key + 0.28 * fill) * crown;
                    const sheen = specular * 150 * crown;
                    rim(x, y, base.map((c) => Math.min(255, c * lit + sheen)));
                }
            }
        }
        ctx.putImageData(img, 0, 0);
    }

    // Switch pictures, loaded once; until they arrive the plain lever is drawn.
    const pictures = {};
    for (const state of ["off", "on"]) {
        const image = new Image();
        image.src = `assets/hardware/switch-${state}.png`;
        pictures[state] = image;
    }
    const plainSwitch = art.switchArt;

    function switchArt(canvas, on, accent, select) {
        const image = pictures[on ? "on" : "off"];
        canvas.switchState = { on, accent, select };
        if (!image.complete || image.naturalWidth === 0) {
            plainSwitch(canvas, on, accent, select);
            // Whatever the switch shows by the time the picture arrives is drawn then.
            if (!image.complete)
                image.addEventListener("load", () => {
                    const last = canvas.switchState;
                    switchArt(canvas, last.on, last.accent, last.select);
                }, { once: true });
            return;
        }
        const ctx = canvas.getContext("2d");
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
    }

    Object.assign(art, { knob, wheelSculpted, switchArt, tonesAt });
})();
