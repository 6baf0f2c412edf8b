// The key bed of the shipped face, drawn on the graphics card: each pixel marches a ray through a
// small signed-distance scene of 29 white and 20 black keys on a base plate, lit by a key and a fill
// light with soft shadows. The DOM keys stay above it as transparent hit targets. It draws only
// while keys move (at most 20 frames after a change). Without WebGL2, or where its first frame is too
// slow, the DOM keys draw themselves and the bed is retired for good.
(function () {
    "use strict";

    const view = window.VeltaneView;
    if (!view || !view.isAtelier) return;

    const WIDTH = 2048, HEIGHT = 340, TOP = 370;
    const WHITE_SLOTS = 29;
    const instrument = document.getElementById("instrument");
    const bed = view.layout.keyboard;

    const vertexSource = `#version 300 es
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;

    const fragmentSource = `#version 300 es
precision highp float;
uniform float whitePress[29];
uniform float blackPress[29];
uniform vec3 eye;
uniform vec3 forward;
uniform vec3 right;
uniform vec3 up;
uniform float focal;
uniform vec2 centre;
uniform float planeTop;
out vec4 colour;

const float HALF_LENGTH = 56.5;
const float BLACK_LENGTH = 33.0;
const float HINGE = -66.0;

float roundBox(vec3 p, vec3 b, float r) {
    vec3 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - r;
}

// A pressed key turns about its rear hinge.
vec3 hinged(vec3 p, float press) {
    float a = 0.058 * press;
    vec3 q = p - vec3(0.0, 0.0, HINGE);
    float c = cos(a), s = sin(a);
    q.yz = vec2(c * q.y + s * q.z, -s * q.y + c * q.z);
    return q + vec3(0.0, 0.0, HINGE);
}

float whiteKey(vec3 p, int n) {
    vec3 q = hinged(p, whitePress[n]);
    q.x -= 24.0 * float(n) - 336.0;
    q.y += 0.00025 * max(q.z, 0.0) * max(q.z, 0.0);
    return roundBox(q - vec3(0.0, -5.0, 0.0), vec3(11.35, 5.0, HALF_LENGTH), 1.3);
}

bool hasBlack(int n) {
    int m = n - (n / 7) * 7;
    return n > 0 && (m == 1 || m == 2 || m == 4 || m == 5 || m == 6);
}

float blackKey(vec3 p, int n) {
    vec3 q = hinged(p, blackPress[n]);
    q.x -= 24.0 * float(n) - 348.0;
    q.y += 0.0012 * (q.z + 23.0) * (q.z + 23.0);
    vec3 c = vec3(0.0, 4.0, -HALF_LENGTH + BLACK_LENGTH);
    return roundBox(q - c, vec3(6.9 - 0.04 * max(q.y - 4.0, 0.0), 5.2, BLACK_LENGTH), 1.6);
}

// Scene distance; material in m: 0 ivory, 1 black, 2 base.
float scene(vec3 p, out int m) {
    int w = int(clamp(floor((p.x + 348.0) / 24.0), 0.0, 28.0));
    float d = whiteKey(p, w);
    m = 0;
    int w2 = int(clamp(float(w) + (p.x + 336.0 - 24.0 * float(w) > 0.0 ? 1.0 : -1.0), 0.0, 28.0));
    d = min(d, whiteKey(p, w2));
    int b = int(clamp(floor((p.x + 360.0) / 24.0), 1.0, 28.0));
    for (int k = 0; k < 2; ++k) {
        int n = clamp(b + k, 1, 28);
        if (hasBlack(n)) {
            float db = blackKey(p, n);
            if (db < d) { d = db; m = 1; }
        }
    }
    float base = roundBox(p - vec3(0.0, -14.0, -4.0), vec3(356.0, 4.0, 66.0), 2.0);
    if (base < d) { d = base; m = 2; }
    return d;
}

float sceneOnly(vec3 p) { int m; return scene(p, m); }

vec3 normalAt(vec3 p) {
    vec2 e = vec2(0.05, 0.0);
    return normalize(vec3(sceneOnly(p + e.xyy) - sceneOnly(p - e.xyy),
                          sceneOnly(p + e.yxy) - sceneOnly(p - e.yxy),
                          sceneOnly(p + e.yyx) - sceneOnly(p - e.yyx)));
}

float softShadow(vec3 p, vec3 l) {
    float lit = 1.0, t = 0.6;
    for (int i = 0; i < 24; ++i) {
        float h = sceneOnly(p + l * t);
        lit = min(lit, 7.0 * h / t);
        t += clamp(h, 0.4, 6.0);
        if (lit < 0.02 || t > 90.0) break;
    }
    return clamp(lit, 0.0, 1.0);
}

float occlusion(vec3 p, vec3 n) {
    float o = 0.0, s = 1.0;
    for (int i = 1; i <= 4; ++i) {
        float h = 1.2 * float(i);
        o += (h - sceneOnly(p + n * h)) * s;
        s *= 0.6;
    }
    return clamp(1.0 - 0.22 * o, 0.0, 1.0);
}

// A broad soft box above and behind the player, seen in the keys' gloss.
vec3 studio(vec3 r) {
    float box = smoothstep(0.25, 0.7, r.y) * smoothstep(-0.9, 0.1, r.z);
    return mix(vec3(0.05, 0.045, 0.04), vec3(1.0, 0.93, 0.8), box);
}

void main() {
    vec2 plane = vec2(gl_FragCoord.x, planeTop + (float(${HEIGHT}) - gl_FragCoord.y));
    vec3 rd = normalize(forward * focal + right * (plane.x - centre.x) + up * (centre.y - plane.y));
    // Rays start near the keyboard's bounding box, so most of the budget is spent on the keys.
    float t = max(0.0, (dot(-eye, forward) - 140.0));
    int m = 0;
    bool hit = false;
    for (int i = 0; i < 110; ++i) {
        vec3 p = eye + rd * t;
        float d = scene(p, m);
        if (d < 0.02 * (1.0 + t * 0.001)) { hit = true; break; }
        t += d;
        if (t > 6000.0) break;
    }
    if (!hit) { colour = vec4(0.0); return; }
    vec3 p = eye + rd * t;
    vec3 n = normalAt(p);
    vec3 key = normalize(vec3(-0.35, 0.85, 0.4));
    vec3 fill = normalize(vec3(0.6, 0.35, 0.7));
    vec3 albedo = m == 0 ? vec3(0.74, 0.67, 0.54) : m == 1 ? vec3(0.035, 0.032, 0.03) : vec3(0.05, 0.04, 0.035);
    float gloss = m == 0 ? 0.22 : m == 1 ? 0.35 : 0.05;
    float shade = softShadow(p + n * 0.1, key);
    float ao = occlusion(p, n);
    float diffuse = max(dot(n, key), 0.0) * shade;
    float back = max(dot(n, fill), 0.0);
    vec3 h = normalize(key - rd);
    float specular = pow(max(dot(n, h), 0.0), m == 1 ? 60.0 : 30.0) * shade;
    // The keys' front faces look at the player and catch the light bounced off the player's side.
    float bounce = max(n.z, 0.0) * (m == 0 ? 0.45 : 0.12);
    vec3 lit = albedo * (vec3(1.0, 0.92, 0.8) * 1.25 * diffuse + vec3(0.5, 0.55, 0.62) * 0.28 * back
                         + (0.16 + bounce) * ao);
    float fresnel = 0.04 + 0.96 * pow(1.0 - max(dot(n, -rd), 0.0), 5.0);
    lit += gloss * fresnel * studio(reflect(rd, n)) * ao + specular * gloss * vec3(1.0, 0.95, 0.85);
    colour = vec4(pow(lit, vec3(1.0 / 2.2)), 1.0);
}`;

    // The scene is rendered off screen and copied into a plain 2D canvas: web views that composite
    // without the graphics card may run WebGL yet never show its canvas, and the copy also lets the
    // first frame be checked before the DOM keys give way to it.
    const canvas = document.createElement("canvas");
    canvas.className = "key-bed";
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    canvas.style.top = TOP + "px";
    const scene = document.createElement("canvas");
    scene.width = WIDTH;
    scene.height = HEIGHT;
    const gl = scene.getContext("webgl2", { antialias: false, preserveDrawingBuffer: true });
    const shown = canvas.getContext("2d");

    // What a running bed would have to stop: its key listener and its frame still to come.
    const running = { onKeys: null, frame: 0 };
    let retired = false;

    // Nothing to draw with, or too slow to draw: the DOM keys draw themselves, and the bed is gone
    // for good. An unseen frame on software GL costs the web view most of a second of CPU, so no
    // listener, frame or context is kept: the context is given back and its buffers dropped.
    function fallBack(reason) {
        if (retired) return;
        retired = true;
        canvas.remove();
        instrument.classList.remove("solid-lower-section");
        instrument.dataset.keyBed = reason || "dom";
        if (running.onKeys) document.removeEventListener("veltane-keys", running.onKeys);
        cancelAnimationFrame(running.frame);
        running.onKeys = null;
        if (gl && !gl.isContextLost()) {
            const lose = gl.getExtension("WEBGL_lose_context");
            if (lose) lose.loseContext();
        }
        scene.width = scene.height = canvas.width = canvas.height = 0;
    }

    // Platform workaround: the shaded key bed is too slow in the application's web view.
    // Platform: Debian 12's WebKitGTK in the framework's Linux web view, without a graphics card.
    // Symptom: WebGL2 on software GL takes 200-1000 ms a frame, so the bed would stall every key
    // press and keep a core busy; the DOM keys stand in instead.
    // No longer needed when: never in itself (a slow machine anywhere takes the same path); the
    // e2e.KeyBed test shows which keys the application's view draws.
    // A bed that cannot draw a frame within this many milliseconds would stall the page at every
    // key press (software GL takes hundreds); the DOM keys are then the better keys. A page may
    // raise it before this script runs.
    const budgetMs = Number(window.VeltaneKeyBedBudgetMs) || 50;

    // Links the program; where the driver compiles in parallel the page is not held up meanwhile.
    function link(done) {
        const program = gl.createProgram();
        const shaders = [[gl.VERTEX_SHADER, vertexSource], [gl.FRAGMENT_SHADER, fragmentSource]].map(([type, source]) => {
            const shader = gl.createShader(type);
            gl.shaderSource(shader, source);
            gl.compileShader(shader);
            gl.attachShader(program, shader);
            return shader;
        });
        gl.linkProgram(program);
        const parallel = gl.getExtension("KHR_parallel_shader_compile");
        const check = () => {
            if (parallel && !gl.getProgramParameter(program, parallel.COMPLETION_STATUS_KHR)) {
                setTimeout(check, 20);
                return;
            }
            if (gl.getProgramParameter(program, gl.LINK_STATUS)) {
                done(program);
                return;
            }
            console.warn("key bed: " + shaders.map((sh) => gl.getShaderInfoLog(sh)).join(" ") + gl.getProgramInfoLog(program));
            done(null);
        };
        check();
    }

    if (!gl) {
        fallBack();
        return;
    }
    // The key bed starts once the face is drawn with its pictures: a compile that blocks (software
    // drivers compile in one go) must not hold up their loading, and the DOM keys stand in until
    // the bed's first frame has been checked.
    const loaded = document.readyState === "complete"
        ? Promise.resolve()
        : new Promise((resolve) => window.addEventListener("load", resolve, { once: true }));
    const knobs = window.HeritageKnob ? window.HeritageKnob.ready.catch(() => undefined) : Promise.resolve();
    Promise.all([loaded, knobs]).then(() => requestAnimationFrame(() => setTimeout(() => link(begin), 0)));

    function begin(program) {
        if (retired) return;
        if (!program) {
            fallBack();
            return;
        }
        const controls = document.getElementById("controls");
        gl.useProgram(program);
        const buffer = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
        const corner = gl.getAttribLocation(program, "corner");
        gl.enableVertexAttribArray(corner);
        gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
        const where = (name) => gl.getUniformLocation(program, name);

        // Camera: looking down the keys from the player's side; placed so the white keys' front edge
        // spans the bay's front edge and their rear edge the bay's rear edge.
        const down = 0.893, back = 0.45;
        const forward = [0, -down, -back];
        const upVector = [0, back, -down];
        const centreX = (bed.front[0] + bed.front[1]) / 2;
        const centreY = bed.y + bed.h / 2;
        const distance = 2100;
        const frontDepth = distance - 56.5 * back;
        const focal = ((bed.front[1] - bed.front[0]) * frontDepth) / 696;
        gl.uniform3fv(where("eye"), forward.map((v) => -v * distance));
        gl.uniform3fv(where("forward"), forward);
        gl.uniform3fv(where("right"), [1, 0, 0]);
        gl.uniform3fv(where("up"), upVector);
        gl.uniform1f(where("focal"), focal);
        gl.uniform2fv(where("centre"), [centreX, centreY]);
        gl.uniform1f(where("planeTop"), TOP);
        const whereWhite = where("whitePress"), whereBlack = where("blackPress");

        // Press amounts: white keys in order, a black key in the slot of the white key after it.
        const whiteNow = new Float32Array(WHITE_SLOTS), blackNow = new Float32Array(WHITE_SLOTS);
        const whiteTarget = new Float32Array(WHITE_SLOTS), blackTarget = new Float32Array(WHITE_SLOTS);
        const slotOf = new Map();
        {
            let whites = 0;
            for (const [note, key] of view.keys) {
                if (key.classList.contains("black")) slotOf.set(note, { black: true, slot: whites });
                else slotOf.set(note, { black: false, slot: whites++ });
            }
        }

        const reducedMotion = window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
        let framesLeft = 0;
        let frameRequested = false;
        let drawn = 0;

        // A point on the front of the middle white key, which every working frame covers.
        const probe = [Math.round(centreX), Math.round(bed.y + bed.h * 0.9 - TOP)];

        function render() {
            const started = performance.now();
            gl.viewport(0, 0, WIDTH, HEIGHT);
            gl.uniform1fv(whereWhite, whiteNow);
            gl.uniform1fv(whereBlack, blackNow);
            gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
            shown.clearRect(0, 0, WIDTH, HEIGHT);
            shown.drawImage(scene, 0, 0);
            if (drawn === 0) {
                // Reading the probe waits for the frame, so the time below is the frame's own.
                const blank = shown.getImageData(probe[0], probe[1], 1, 1).data[3] === 0;
                if (blank || performance.now() - started > budgetMs) {
                    fallBack(blank ? "dom" : "dom-slow");
                    return false;
                }
                instrument.insertBefore(canvas, controls);
                instrument.classList.add("solid-lower-section");
                instrument.dataset.keyBed = "webgl";
            }
            canvas.dataset.frames = String(++drawn);
            canvas.dataset.renderMs = (performance.now() - started).toFixed(1);
            return true;
        }

        function step() {
            frameRequested = false;
            if (retired) return;
            const jump = reducedMotion && reducedMotion.matches;
            let moving = false;
            for (const [now, target] of [[whiteNow, whiteTarget], [blackNow, blackTarget]]) {
                for (let i = 0; i < WHITE_SLOTS; ++i) {
                    const next = jump ? target[i] : now[i] + 0.45 * (target[i] - now[i]);
                    now[i] = Math.abs(target[i] - next) < 0.01 ? target[i] : next;
                    if (now[i] !== target[i]) moving = true;
                }
            }
            if (!render()) return;
            if (moving && --framesLeft > 0) request();
        }

        function request() {
            if (frameRequested) return;
            frameRequested = true;
            running.frame = requestAnimationFrame(step);
        }

        // Takes the keys held now as the press targets; draws only when a target changed.
        function follow(down, first) {
            const white = new Float32Array(WHITE_SLOTS), black = new Float32Array(WHITE_SLOTS);
            for (const note of down) {
                const where = slotOf.get(note);
                if (where) (where.black ? black : white)[where.slot] = 1;
            }
            const same = white.every((v, i) => v === whiteTarget[i]) && black.every((v, i) => v === blackTarget[i]);
            if (same && !first) return;
            whiteTarget.set(white);
            blackTarget.set(black);
            framesLeft = 20;
            request();
        }
        running.onKeys = (event) => follow(event.detail);
        document.addEventListener("veltane-keys", running.onKeys);

        // A lost context hands the keys back to the DOM drawing.
        scene.addEventListener("webglcontextlost", () => fallBack());
        // Keys pressed while the program was being linked.
        follow([...view.keys].filter(([, key]) => key.classList.contains("pressed")).map(([note]) => note), true);
    }
})();
