// Filmstrip knobs: every frame of the knob body was rendered under one fixed light, so turning the
// knob picks a frame and lays the same light and shadow over it; nothing of the lighting rotates.
// The manifest and the three pictures load once and are shared by every knob.
(function () {
    "use strict";

    const BASE = "assets/knob-studies/heritage-v2/";
    const QUERY = "?v=3";
    const mounted = new Map(); // target -> knob state

    function picture(name) {
        return new Promise((resolve, reject) => {
            const image = new Image();
            // Decoded off the main thread before the first knob needs it.
            image.onload = () => image.decode().then(() => resolve(image), () => resolve(image));
            image.onerror = () => reject(new Error("cannot load " + name));
            image.src = BASE + name + QUERY;
        });
    }

    const ready = fetch(BASE + "manifest.json" + QUERY)
        .then((response) => {
            if (!response.ok) throw new Error("no knob manifest");
            return response.json();
        })
        .then((manifest) => Promise.all([
            manifest,
            picture("body-filmstrip.png"),
            picture("fixed-light.png"),
            picture("fixed-shadow.png"),
        ]))
        .then(([manifest, body, light, shadow]) => ({ manifest, body, light, shadow }));
    // A failed load leaves the face's own canvas knobs; nobody needs to hear about it twice.
    ready.catch(() => undefined);

    function valueOf(state) {
        const v = Number.parseFloat(state.valueElement.getAttribute("aria-valuenow"));
        return Number.isFinite(v) ? Math.max(0, Math.min(100, v)) : 50;
    }

    function draw(state, art) {
        state.frameRequested = false;
        const { manifest, body, light, shadow } = art;
        const frame = Math.round((valueOf(state) / 100) * (manifest.frames - 1));
        if (frame === state.frame && state.lighting === state.drawnLighting) return;
        state.frame = frame;
        state.drawnLighting = state.lighting;
        const size = manifest.frameSize;
        const column = frame % manifest.columns, row = Math.floor(frame / manifest.columns);

        const scratch = state.scratch.getContext("2d");
        scratch.globalCompositeOperation = "copy";
        scratch.drawImage(body, column * size, row * size, size, size, 0, 0, size, size);
        if (state.lighting) {
            // The light falls only on the body's own pixels.
            scratch.globalCompositeOperation = "source-atop";
            scratch.drawImage(light, 0, 0, size, size);
        }
        const ctx = state.canvas.getContext("2d");
        ctx.clearRect(0, 0, size, size);
        if (state.lighting) ctx.drawImage(shadow, 0, 0, size, size);
        ctx.drawImage(state.scratch, 0, 0);

        const angle = manifest.angles[0] + frame * ((manifest.angles[1] - manifest.angles[0]) / (manifest.frames - 1));
        const hit = state.target.querySelector(".knob-hit");
        if (hit) hit.style.transform = `rotate(${angle}deg)`;
    }

    function request(state) {
        if (state.frameRequested) return;
        state.frameRequested = true;
        ready.then((art) => requestAnimationFrame(() => {
            if (mounted.get(state.target) === state) draw(state, art);
        }), () => { state.frameRequested = false; });
    }

    function mount(target, valueElement) {
        if (mounted.has(target)) return;
        const state = {
            target, valueElement: valueElement || target, canvas: null, scratch: null,
            frame: -1, lighting: true, drawnLighting: null, frameRequested: false, observer: null,
        };
        mounted.set(target, state);
        ready.then((art) => {
            if (mounted.get(target) !== state) return;
            const size = art.manifest.frameSize;
            state.canvas = document.createElement("canvas");
            state.canvas.className = "heritage-canvas";
            state.canvas.width = state.canvas.height = size;
            // The frame is larger than the knob: place it so its knob circle covers the control.
            const m = art.manifest, d = target.offsetWidth;
            const shown = d / m.diameter;
            Object.assign(state.canvas.style, {
                width: shown + "px", height: shown + "px",
                left: d / 2 - m.centre[0] * shown + "px", top: d / 2 - m.centre[1] * shown + "px",
            });
            state.scratch = document.createElement("canvas");
            state.scratch.width = state.scratch.height = size;
            target.append(state.canvas);
            target.classList.add("heritage-mounted");
            state.observer = new MutationObserver(() => request(state));
            state.observer.observe(state.valueElement, { attributes: true, attributeFilter: ["aria-valuenow"] });
            request(state);
        }, () => mounted.delete(target));
    }

    function unmount(target) {
        const state = mounted.get(target);
        if (!state) return;
        mounted.delete(target);
        if (state.observer) state.observer.disconnect();
        if (state.canvas) state.canvas.remove();
        target.classList.remove("heritage-mounted");
    }

    function setValue(target, value) {
        const state = mounted.get(target);
        if (!state) return;
        state.valueElement.setAttribute("aria-valuenow", String(value));
    }

    function setLighting(target, on) {
        const state = mounted.get(target);
        if (!state) return;
        state.lighting = Boolean(on);
        request(state);
    }

    window.HeritageKnob = { ready, mount, unmount, setValue, setLighting };
})();
