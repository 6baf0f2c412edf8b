// Wear on the shipped face's knobs: a fixed pattern per knob (specks on the shoulder, a faint wash
// and short scratches on the top) that turns with the knob, while the light stays where it is.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier) return;

    // A linear congruential generator, so every knob keeps the same wear from one load to the next.
    function generator(seed) {
        let s = seed >>> 0;
        return () => {
            s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
            return s / 4294967296;
        };
    }

    function paintWear(canvas, seed) {
        const random = generator(seed);
        const ctx = canvas.getContext("2d");
        const c = 192;
        for (let i = 0; i < 220; ++i) {
            const a = random() * Math.PI * 2;
            const r = 150 + random() * 26;
            const size = 0.6 + random() * 1.6;
            ctx.fillStyle = i % 3 === 0
                ? `rgba(30,20,12,${(0.18 + random() * 0.3).toFixed(3)})`
                : `rgba(255,226,170,${(0.1 + random() * 0.22).toFixed(3)})`;
            ctx.beginPath();
            ctx.arc(c + r * Math.cos(a), c + r * Math.sin(a), size, 0, Math.PI * 2);
            ctx.fill();
        }
        const wash = ctx.createRadialGradient(c - 20, c - 26, 8, c, c, 91);
        wash.addColorStop(0, "rgba(255,222,160,0.07)");
        wash.addColorStop(1, "rgba(120,84,40,0.04)");
        ctx.fillStyle = wash;
        ctx.beginPath();
        ctx.arc(c, c, 91, 0, Math.PI * 2);
        ctx.fill();
        ctx.lineCap = "round";
        for (let i = 0; i < 42; ++i) {
            const a = random() * Math.PI * 2, r = random() * 80;
            const x = c + r * Math.cos(a), y = c + r * Math.sin(a);
            const dir = random() * Math.PI * 2, length = 3 + random() * 10;
            ctx.strokeStyle = `rgba(255,244,220,${(0.05 + random() * 0.12).toFixed(3)})`;
            ctx.lineWidth = 0.5 + random() * 0.7;
            ctx.beginPath();
            ctx.moveTo(x, y);
            ctx.lineTo(x + length * Math.cos(dir), y + length * Math.sin(dir));
            ctx.stroke();
        }
    }

    const knobs = Object.values(view.nodes).filter((node) => node.entry.kind === "knob");
    knobs.forEach(({ element }, i) => {
        const overlay = document.createElement("canvas");
        overlay.className = "knob-wear";
        overlay.width = overlay.height = 384;
        paintWear(overlay, 8301 + 79 * i);
        element.append(overlay);
        const turn = () => {
            const v = Number.parseFloat(element.getAttribute("aria-valuenow"));
            const value = Number.isFinite(v) ? Math.max(0, Math.min(100, v)) : 50;
            overlay.style.transform = `rotate(${-135 + value * 2.7}deg)`;
        };
        turn();
        new MutationObserver(turn).observe(element, { attributes: true, attributeFilter: ["aria-valuenow"] });
    });
})();
