// Speed of the face in headless chromium, served from the real archive by the test host: time to
// the first complete frame, redraws during a knob drag, the key bed's frames, and the work an idle
// face does. A benchmark, not a test: it prints figures and checks nothing.
// Run: TRELL_TEST_HOST=build/tests/web/web_test_host node bench/face_bench.mjs [loads]
import { startHost, stopHost } from "../tests/web/harness.mjs";

const loads = Number(process.argv[2] ?? 8);
const running = await startHost("face-bench");
const { root, browser } = running;

// Counts, per animation frame, how often the knob canvases and the key bed were drawn.
function instrument() {
    window.benchFrames = [];
    let current = null;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => request((t) => {
        if (!current) {
            current = { knobs: 0, calls: 0 };
            request(() => { window.benchFrames.push(current); current = null; });
        }
        current.calls++;
        fn(t);
    });
    // One clear per knob redraw.
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
        if (current && this.canvas.classList.contains("heritage-canvas")) current.knobs++;
        return clear.apply(this, args);
    };
}

// Resolves with the times at which every face picture had arrived and the knobs were drawn from
// the filmstrip (the face complete, with the DOM keys), and at which the key bed took over.
const firstFrame = () => new Promise((resolve) => {
    let face = 0;
    const done = () => {
        const images = [...document.images].every((i) => i.complete);
        const knobs = [...document.querySelectorAll(".heritage-canvas")].length === 26;
        const decals = document.querySelectorAll(".decal").length === 8 && document.querySelectorAll(".lettering").length > 20;
        if (!face && images && knobs && decals) face = performance.now();
        const bed = document.getElementById("instrument").dataset.keyBed;
        if (face && bed) requestAnimationFrame(() => resolve([face, performance.now()]));
        else setTimeout(done, 2);
    };
    done();
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const page = await browser.newPage({ viewport: { width: 1280, height: 478 } });
await page.route(/\/native\.js$/, (route) => route.fulfill({ contentType: "text/javascript", body: "export {};" }));
const first = [], bed = [], decided = new Set();
for (let i = 0; i < loads; ++i) {
    await page.goto(root + "veltane-live.html?design=3");
    const [face, keys] = await page.evaluate(firstFrame);
    first.push(face);
    bed.push(keys);
    decided.add(await page.evaluate(() => document.getElementById("instrument").dataset.keyBed));
}
console.log(`face complete after navigation: min ${Math.min(...first).toFixed(0)} ms, median ${median(first).toFixed(0)} ms (${loads} loads)`);
console.log(`key bed decided after navigation: min ${Math.min(...bed).toFixed(0)} ms, median ${median(bed).toFixed(0)} ms (${[...decided].join(", ")})`);

// The bed's own frames are measured even where they miss the page's frame budget.
await page.addInitScript(() => { window.VeltaneKeyBedBudgetMs = 1e9; });
await page.addInitScript(instrument);
await page.goto(root + "veltane-live.html?design=3");
await page.evaluate(firstFrame);
await page.waitForTimeout(500);

// A fast drag: 120 pointer moves of one pixel up, one every 4 ms, none waiting for a frame.
await page.evaluate(() => { window.benchFrames = []; });
const box = await page.locator('[data-control="Drive"].control').boundingBox();
const cdp = await page.context().newCDPSession(page);
const x = box.x + box.width / 2, y = box.y + box.height / 2;
await cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", clickCount: 1 });
const moves = 120;
const started = Date.now();
for (let i = 1; i <= moves; ++i) {
    cdp.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y: y - i, button: "left", buttons: 1 });
    await new Promise((r) => setTimeout(r, 4));
}
await cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", clickCount: 1 });
const dragMs = Date.now() - started;
await page.waitForTimeout(300);
const dragFrames = await page.evaluate(() => window.benchFrames.filter((f) => f.knobs > 0));
console.log(`knob drag: ${moves} moves in ${dragMs} ms drew the knob in ${dragFrames.length} frames, at most ${Math.max(0, ...dragFrames.map((f) => f.knobs))} knob draw(s) per frame`);

// Key bed: one key down and up.
const bedFrames = () => page.evaluate(() => Number(document.querySelector(".key-bed")?.dataset.frames ?? 0));
const bedBefore = await bedFrames();
await page.focus('.key[data-note="60"]');
await page.keyboard.down("Enter");
await page.waitForTimeout(700);
await page.keyboard.up("Enter");
// Software GL can take a second a frame on a busy machine: wait until the bed holds still.
for (let last = -1, now = await bedFrames(); now !== last; last = now, now = await bedFrames())
    await page.waitForTimeout(1500);
const bedMs = await page.evaluate(() => document.querySelector(".key-bed")?.dataset.renderMs);
console.log(`key bed: ${(await bedFrames()) - bedBefore} frames for one press and release, last frame ${bedMs} ms (software WebGL)`);

// Idle: main-thread work over five seconds.
await cdp.send("Performance.enable");
const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
await page.evaluate(() => { window.benchFrames = []; });
const a = await metric();
await page.waitForTimeout(5000);
const b = await metric();
const idleFrames = await page.evaluate(() => window.benchFrames.length);
console.log(`idle for 5 s: ${((b.TaskDuration - a.TaskDuration) * 1000).toFixed(1)} ms of main-thread tasks, ${((b.ScriptDuration - a.ScriptDuration) * 1000).toFixed(1)} ms of script, ${idleFrames} animation frames`);

await stopHost(running);
