// The last pass over the shipped face: captions drawn from the lettering atlases, and the
// "Advanced" button moved into the performance bay as a view switch.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier) return;

    const BASE = "assets/atelier-advanced/";
    const SCALE = 16 / 73; // atlas words are cut at 73 px cap-to-descender; shown 16 units tall

    const pictures = new Map();
    function picture(file) {
        if (!pictures.has(file)) {
            pictures.set(file, new Promise((resolve, reject) => {
                const image = new Image();
                image.onload = () => resolve(image);
                image.onerror = reject;
                image.src = BASE + file;
            }));
        }
        return pictures.get(file);
    }

    // Draws one atlas word into an element, centred, at the atlas scale.
    function letter(element, entry) {
        return picture(entry.file).then((image) => {
            const [x, y, w, h] = entry.box;
            const canvas = document.createElement("canvas");
            canvas.className = "lettering";
            canvas.width = w;
            canvas.height = h;
            canvas.getContext("2d").drawImage(image, x, y, w, h, 0, 0, w, h);
            canvas.style.width = w * SCALE + "px";
            canvas.style.height = h * SCALE + "px";
            element.classList.add("lettered");
            element.append(canvas);
        });
    }

    const advanced = view.nodes.Advanced;
    if (advanced) {
        const button = advanced.element;
        const place = view.layout.viewSwitch;
        Object.assign(button.style, { left: place.x + "px", top: place.y + "px", width: place.w + "px", height: place.h + "px",
            transform: `rotate(${place.slant}deg)` });
        button.classList.add("nav-key");
        button.style.backgroundImage = `url("${BASE}nav-key.png")`;
        if (advanced.caption) {
            advanced.caption.remove();
            delete advanced.caption;
        }
    }

    fetch(BASE + "lettering.json")
        .then((response) => (response.ok ? response.json() : Promise.reject(new Error("no lettering"))))
        .then((atlas) => {
            const entries = atlas.entries || {};
            for (const node of Object.values(view.nodes)) {
                const caption = node.caption;
                if (!caption || caption.classList.contains("module-caption")) continue;
                // Captions on the light plate take the dark-ink cut of the same word when there is one.
                const word = caption.textContent.trim().toUpperCase();
                const dark = caption.classList.contains("ink-dark") && entries["main-dark:" + word];
                const entry = dark || entries["main:" + word];
                if (entry) letter(caption, entry).catch(() => undefined);
            }
            if (advanced && entries["main:ADVANCED"]) letter(advanced.element, entries["main:ADVANCED"]).catch(() => undefined);
        })
        .catch(() => undefined);
})();
