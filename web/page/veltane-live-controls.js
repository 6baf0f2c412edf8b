// Canvas drawings of the face's controls for any layout. "atelier-controls.js" replaces some of them
// with the shipped face's own versions. Every drawing is a pure function of the value it is given;
// lighting is fixed in the world, only the parts that turn follow the value.
(function () {
    "use strict";

    const metals = {
        silver: ["#e9e7e1", "#8d8b86"],
        chrome: ["#f4f4f2", "#6f7276"],
        aluminium: ["#dcdfe2", "#8c9399"],
        brass: ["#e8cf8e", "#8a6a2e"],
        gold: ["#f1d78a", "#93702c"],
        copper: ["#e4a37a", "#80452a"],
        black: ["#5a5a58", "#161616"],
        graphite: ["#8a8d90", "#34373a"],
    };

    const degrees = (value) => -135 + Math.max(0, Math.min(100, Number(value) || 0)) * 2.7;

    function fitBox(canvas, boxWidth, boxHeight) {
        const ctx = canvas.getContext("2d");
        const s = Math.min(canvas.width / boxWidth, canvas.height / boxHeight);
        ctx.setTransform(s, 0, 0, s, (canvas.width - boxWidth * s) / 2, (canvas.height - boxHeight * s) / 2);
        ctx.clearRect(-canvas.width, -canvas.height, canvas.width * 3, canvas.height * 3);
        return ctx;
    }

    // A plain turned knob with a pointer line, in a 256-unit box.
    function knob(canvas, value, metal) {
        const [light, dark] = metals[metal] || metals.silver;
        const ctx = fitBox(canvas, 256, 256);
        ctx.translate(128, 128);
        ctx.shadowColor = "rgba(0,0,0,0.55)";
        ctx.shadowBlur = 18;
        ctx.shadowOffsetY = 8;
        const body = ctx.createLinearGradient(-90, -100, 90, 100);
        body.addColorStop(0, light);
        body.addColorStop(1, dark);
        ctx.fillStyle = body;
        ctx.beginPath();
        ctx.arc(0, 0, 104, 0, Math.PI * 2);
        ctx.fill();
        ctx.shadowColor = "transparent";
        const cap = ctx.createRadialGradient(-30, -40, 10, 0, 0, 80);
        cap.addColorStop(0, light);
        cap.addColorStop(1, dark);
        ctx.fillStyle = cap;
        ctx.beginPath();
        ctx.arc(0, 0, 78, 0, Math.PI * 2);
        ctx.fill();
        ctx.rotate((degrees(value) * Math.PI) / 180);
        ctx.fillStyle = "#1b1a18";
        ctx.fillRect(-5, -100, 10, 46);
    }

    // A plain wheel: a recessed slot with a rolling band and an index mark.
    function wheel(canvas, value) {
        const ctx = fitBox(canvas, 57, 149);
        ctx.fillStyle = "#141312";
        ctx.fillRect(0, 0, 57, 149);
        const band = ctx.createLinearGradient(0, 12, 0, 137);
        band.addColorStop(0, "#1d1c1a");
        band.addColorStop(0.5, "#4a4844");
        band.addColorStop(1, "#1d1c1a");
        ctx.fillStyle = band;
        ctx.fillRect(8, 12, 41, 125);
        const y = 74.5 - (Math.max(0, Math.min(100, value)) / 100 - 0.5) * 110;
        ctx.fillStyle = "#e8dcc0";
        ctx.fillRect(8, y - 2, 41, 4);
    }

    function wheelSculpted(canvas, value) {
        wheel(canvas, value);
    }

    // A toggle lever, up when on.
    function switchArt(canvas, on, accent) {
        const ctx = fitBox(canvas, 40, 68);
        ctx.fillStyle = "#1a1917";
        ctx.fillRect(6, 8, 28, 52);
        ctx.fillStyle = on ? accent || "#ffd698" : "#8a867c";
        ctx.fillRect(12, on ? 12 : 34, 16, 22);
    }

    // Frame atlases for knobs and wheels would live under "assets/veltane-controls/"; when they are
    // missing the live drawings stay in use.
    function load(metal) {
        return fetch(`assets/veltane-controls/${encodeURIComponent(metal)}.json`)
            .then((r) => r.ok)
            .catch(() => false);
    }

    window.VeltaneArt = { knob, wheel, wheelSculpted, switchArt, load, degrees, fitBox };
})();
