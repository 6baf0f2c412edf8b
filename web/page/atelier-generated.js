// Module names of the shipped face become their decals from the generated sheet.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier) return;

    const SHEET = "assets/atelier-logos/generated-sheet.png";
    const regions = {
        DRIVE: [25, 209, 480, 188], LOFI: [535, 211, 463, 188], CHOP: [23, 515, 480, 186],
        GRAIN: [537, 510, 465, 197], VIBE: [25, 796, 478, 219], SCAN: [537, 850, 464, 129],
        DELAY: [25, 1176, 477, 191], SPACE: [514, 1151, 493, 216],
    };

    const sheet = new Image();
    const loaded = new Promise((resolve, reject) => {
        sheet.onload = resolve;
        sheet.onerror = reject;
    });
    sheet.src = SHEET;

    loaded.then(() => {
        for (const node of Object.values(view.nodes)) {
            const caption = node.caption;
            if (!caption || !caption.classList.contains("module-caption")) continue;
            const word = caption.textContent.trim();
            const region = regions[word];
            if (!region) continue;
            const width = word === "DELAY" ? 178 : 160, height = 40;
            const oldLeft = Number.parseFloat(caption.style.left), oldWidth = Number.parseFloat(caption.style.width);
            const centre = oldLeft + oldWidth / 2 - (word === "DELAY" ? 9 : 0);
            const canvas = document.createElement("canvas");
            canvas.className = "decal";
            canvas.width = width * 2;
            canvas.height = height * 2;
            const [x, y, w, h] = region;
            const s = Math.min(canvas.width / w, canvas.height / h);
            canvas.getContext("2d").drawImage(sheet, x, y, w, h,
                (canvas.width - w * s) / 2, (canvas.height - h * s) / 2, w * s, h * s);
            caption.classList.add("decal-caption");
            caption.style.left = centre - width / 2 + "px";
            caption.style.top = Number.parseFloat(caption.style.top) - 7 + "px";
            caption.style.width = width + "px";
            caption.style.height = height + "px";
            caption.append(canvas);
        }
    }, () => undefined);
})();
