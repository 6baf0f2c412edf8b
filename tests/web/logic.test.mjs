// The page as the editor: the bridge script with the face, in Debian's chromium, against the test
// host's real processor. The page's clock is Playwright's, so the 24, 70, 180 and 2400 ms rules are
// stepped exactly; the processor answers in real time. TRELL_TEST_HOST names the host program.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { snapshotUntil, startHost, stopHost, veltane, veltaneOn } from "./harness.mjs";

let running, home, root, browser;

before(async () => {
    running = await startHost("logic");
    ({ home, root, browser } = running);
});

after(() => stopHost(running));

// One page on Playwright's clock. The bridge is ready once window.Engine exists; "calls" are then
// forgotten so each test sees only what it caused.
async function openPage({ ready = true, route, init } = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 478 }, hasTouch: true });
    const page = await context.newPage();
    page.on("pageerror", (e) => (page.errors ??= []).push(String(e)));
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000); // the page's time moves only when a test says so
    if (init)
        await page.addInitScript(init);
    if (route)
        await route(page);
    await hostCall(page, "calls"); // forget what pages before this one sent
    await page.goto(root + "veltane-live.html?design=3");
    if (ready) {
        await page.waitForFunction(() => window.Engine !== undefined, null, { polling: 20, timeout: 10000 });
        await hostCall(page, "holdSnapshots", false);
        await hostCalls(page);
        await hostEvents(page);
    }
    return page;
}

async function closePage(page) {
    await page.context().close();
}

// The test host's own function, called from here so the page's call chain is not involved.
async function hostCall(page, ...params) {
    const response = await fetch(root + "__native", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ name: "testHost", params }),
    });
    return response.json();
}

// The "veltane" calls the host received since the last look. A "sync" call (answered as a snapshot)
// on each of the page's lanes of calls goes after what the page sent before on it, so everything
// the page sent before has arrived.
async function hostCalls(page) {
    await Promise.all([veltane(page, "sync"), veltaneOn(page, "notes", "sync")]);
    return (await hostCall(page, "calls")).filter((c) => c[0] !== "sync");
}
const hostEvents = (page) => hostCall(page, "events");

const named = (calls, name) => calls.filter((c) => c[0] === name);

// Runs the page's clock in 70 ms polls and lets each poll's reply arrive and be applied.
// A snapshot still in flight may have been answered before the test's last host call, and
// while it is out the page starts no other: it lands first, so every counted poll is fresh.
async function polls(page, count = 1) {
    await veltane(page, "sync");
    for (let i = 0; i < count; ++i) {
        await page.clock.runFor(70);
        await veltane(page, "sync"); // queued behind the poll's snapshot on the page's lane
    }
}

// How many state objects a test asks for, in real time, until the processor shows what it wants
// (the host runs its own clock).
const snapshotTries = 500;

function centreOf(page, name) {
    return page.evaluate((name) => {
        const r = window.VeltaneView.nodes[name].element.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, name);
}

// Records what the bridge hands the face.
async function watchFace(page) {
    await page.evaluate(() => {
        const view = window.VeltaneView;
        const apply = view.apply.bind(view);
        window.faceShown = {};
        view.apply = (values) => {
            Object.assign(window.faceShown, values);
            return apply(values);
        };
    });
}

const shown = (page, name) => page.evaluate((name) => window.faceShown[name], name);

const browserRows = (page) => page.$$eval("#preset-browser .row .row-name", (rows) => rows.map((r) => r.textContent));
const chipSizes = (page) => page.$$eval("#preset-browser .chip", (chips) =>
    Object.fromEntries(chips.map((c) => [c.querySelector(".chip-name").textContent, Number(c.querySelector(".chip-size").textContent)])));
async function openBrowser(page) {
    await page.click("[aria-label='Preset'] select");
    await page.waitForSelector("#preset-browser:not([hidden])");
}

describe("start-up and polling", () => {
    test("the first call is init, then one snapshot per 70 ms, never two at once while a reply is held back", async () => {
        const page = await openPage({ ready: false });
        await page.waitForFunction(() => window.Engine !== undefined, null, { polling: 20, timeout: 10000 });
        const start = await hostCalls(page);
        assert.deepEqual(start.map((c) => c[0]), ["init"]);
        assert.equal(await page.evaluate(() => document.querySelector("select")?.options.length > 1), true);

        await page.clock.runFor(69);
        assert.deepEqual(named(await hostCalls(page), "snapshot"), []);
        await polls(page, 3);
        assert.equal(named(await hostCalls(page), "snapshot").length, 3);

        // A reply held back (a busy editor): the polls that fall due meanwhile are skipped, not queued.
        await hostCall(page, "holdSnapshots", true);
        for (let i = 0; i < 6; ++i)
            await page.clock.runFor(70);
        await hostCall(page, "holdSnapshots", false);
        assert.equal(named(await hostCalls(page), "snapshot").length, 1);
        await polls(page, 1);
        assert.equal(named(await hostCalls(page), "snapshot").length, 1);
        assert.deepEqual(page.errors ?? [], []);
        await closePage(page);
    });

    test("polls that change nothing leave the keys alone", async () => {
        // Each redraw of the keys sets the key bed animating for 20 frames.
        const page = await openPage();
        await polls(page, 1);
        await page.evaluate(() => {
            window.keyRedraws = 0;
            document.addEventListener("veltane-keys", () => ++window.keyRedraws);
        });
        await polls(page, 5);
        assert.equal(await page.evaluate(() => window.keyRedraws), 0);
        await veltane(page, "midi", 144, 67, 100); // a note from elsewhere is drawn once
        await snapshotUntil(page, (s) => s.held.includes(67), snapshotTries);
        await polls(page, 3);
        assert.equal(await page.evaluate(() => window.keyRedraws), 1);
        await veltane(page, "release");
        await closePage(page);
    });

    test("until init answers the preset box shows nothing, then only the processor's names", async () => {
        let answer;
        const held = new Promise((resolve) => (answer = resolve));
        let asked = false;
        const page = await openPage({
            ready: false,
            // Every option the box is ever given, from before the face's script runs.
            init: () => {
                window.boxTexts = [];
                new MutationObserver((records) => {
                    for (const r of records)
                        for (const node of r.addedNodes)
                            if (node instanceof Element && node.closest("[aria-label='Preset']"))
                                for (const o of node.matches("option") ? [node] : node.querySelectorAll("option"))
                                    window.boxTexts.push(o.textContent);
                }).observe(document, { subtree: true, childList: true });
            },
            route: (p) => p.route("**/__native", async (r) => {
                if (r.request().postDataJSON().params[0] === "init" && !asked) {
                    asked = true;
                    await held;
                }
                await r.continue();
            }),
        });
        await page.waitForFunction(() => document.readyState === "complete" && window.VeltaneView, null, { polling: 20 });
        const box = () => page.$eval("[aria-label='Preset'] select", (s) => ({ options: s.options.length, shown: s.selectedOptions[0]?.textContent ?? "" }));
        assert.equal(asked, true);
        assert.deepEqual(await box(), { options: 1, shown: "" });
        answer();
        await page.waitForFunction(() => window.Engine !== undefined, null, { polling: 20, timeout: 10000 });
        const { presets, name } = await veltane(page, "init");
        assert.equal((await box()).shown, name);
        const names = new Set(["", ...presets.map((p) => p.name)]);
        const seen = await page.evaluate(() => window.boxTexts);
        assert.deepEqual(seen.filter((t) => !names.has(t)), []);
        await closePage(page);
    });

    test("a missing lettering table stops the bridge after init", async () => {
        const page = await openPage({
            ready: false,
            route: (p) => p.route("**/lettering.json*", (r) => r.fulfill({ status: 404, body: "" })),
        });
        await page.waitForFunction(() => document.querySelector("select")?.options.length === 1, null, { polling: 20, timeout: 10000 });
        await page.clock.runFor(1000);
        // A release may still come in from the page that the test before closed.
        const calls = (await hostCalls(page)).filter((c) => c[0] !== "release");
        assert.deepEqual(calls.map((c) => c[0]), ["init"]);
        assert.equal(await page.evaluate(() => window.Engine), undefined);
        await closePage(page);
    });
});

describe("writes", () => {
    test("30 pointer moves in one frame send one set per parameter with the last value", async () => {
        const page = await openPage();
        await page.evaluate(() => {
            const set = window.Engine.set;
            window.Engine.set = (name, v) => {
                if (name === "Output")
                    window.lastOutput = v;
                return set(name, v);
            };
        });
        const { x, y } = await centreOf(page, "Output");
        await page.mouse.move(x, y);
        await page.mouse.down();
        for (let i = 1; i <= 30; ++i)
            await page.mouse.move(x, y - i);
        const last = await page.evaluate(() => window.lastOutput);
        assert.ok(last > 65, "the drag moved the knob");
        assert.deepEqual(named(await hostCalls(page), "set"), []);
        await page.clock.runFor(17);
        await page.mouse.up();
        await page.clock.runFor(100);
        const sets = named(await hostCalls(page), "set");
        assert.equal(sets.length, 1);
        assert.equal(sets[0][1], "volume");
        assert.ok(Math.abs(sets[0][2] - last / 100) < 1e-9);
        assert.deepEqual((await hostEvents(page)).filter((e) => e.startsWith("change")), [`change volume ${sets[0][2].toFixed(3)}`]);
        await closePage(page);
    });

    test("with animation frames stopped a set leaves after 24 ms", async () => {
        const page = await openPage({
            init: () => (window.requestAnimationFrame = () => 0),
        });
        await page.evaluate(() => window.Engine.set("Time", 40));
        await page.clock.runFor(23);
        assert.deepEqual(named(await hostCalls(page), "set"), []);
        await page.clock.runFor(1);
        assert.deepEqual(named(await hostCalls(page), "set"), [["set", "glide", 0.4]]);
        await closePage(page);
    });

    test("a right press on a module knob, released elsewhere, opens no gesture", async () => {
        const page = await openPage();
        const { x, y } = await centreOf(page, "Delay");
        await page.mouse.move(x, y);
        await page.mouse.down({ button: "right" });
        await page.mouse.move(x + 200, y + 200);
        await page.mouse.up({ button: "right" });
        await page.clock.runFor(30);
        assert.deepEqual((await hostCalls(page)).filter((c) => c[0] !== "snapshot"), []);
        await closePage(page);
    });

    test("a module knob drag is one gesture holding its last value; the output knob's sets are their own", async () => {
        const page = await openPage();
        for (const [name, id, gesture] of [["Drive", "mDriveA", true], ["Output", "volume", false]]) {
            const { x, y } = await centreOf(page, name);
            await page.mouse.move(x, y);
            await page.mouse.down();
            await page.mouse.move(x, y - 10);
            await page.mouse.move(x, y - 20);
            await page.mouse.up();
            await page.clock.runFor(30);
            const calls = (await hostCalls(page)).filter((c) => c[0] !== "snapshot");
            if (gesture) {
                assert.deepEqual(calls.map((c) => c.slice(0, 2)), [["begin", id], ["set", id], ["end", id]]);
                const events = await hostEvents(page);
                assert.equal(events[0], `begin ${id}`);
                assert.equal(events.at(-1), `end ${id}`);
                assert.equal(events.filter((e) => e.startsWith("begin")).length, 1);
            } else {
                assert.deepEqual(calls.map((c) => c.slice(0, 2)), [["set", id]]);
                assert.deepEqual(await hostEvents(page), [`begin ${id}`, `change ${id} ${calls[0][2].toFixed(3)}`, `end ${id}`]);
            }
        }
        await closePage(page);
    });

    test("the processor's value is taken again 180 ms after the last write, not before", async () => {
        const page = await openPage();
        await watchFace(page);
        await page.evaluate(() => window.Engine.set("Output", 30));
        await page.clock.runFor(24);
        await hostCalls(page); // the page's set has arrived
        await hostCall(page, "set", "volume", 0.9);
        await polls(page, 2); // 140 ms after the write
        assert.equal(await shown(page, "Output"), 30);
        await polls(page, 1); // 210 ms
        assert.ok(Math.abs((await shown(page, "Output")) - 90) < 0.5); // the step of "volume" rounds it
        await closePage(page);
    });
});

describe("bindings", () => {
    test("the Chop rate snaps to six detents and reads as divisions", async () => {
        const page = await openPage();
        await page.evaluate(() => window.Engine.set("Chop rate", 33));
        await page.clock.runFor(24);
        assert.deepEqual(named(await hostCalls(page), "set"), [["set", "mChopA", 0.4]]);
        const readouts = await page.evaluate(() => [0, 20, 40, 60, 80, 100, 47].map((v) => window.Engine.readout("Chop rate", v)));
        assert.deepEqual(readouts, ["1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4"]);
        await closePage(page);
    });

    // Per model: the parameter suffix under the big knob and under the first and second small knob.
    const models = [
        ["Drive", ["tube", "tape", "op amp", "fold"], "A", "B", "Mix"],
        ["Drive", ["compress"], "B", "A", "Mix"],
        ["Drive", ["multiband"], "B", "A", "Mix"],
        ["Lofi", "*", "Mix", "A", "C"],
        ["Chop", "*", "Mix", "A", "B"],
        ["Grain", "*", "Mix", "A", "B"],
        ["Vibe", ["chorus", "jun-6", "flanger", "bl-20"], "Mix", "B", "A"],
        ["Vibe", ["phaser"], "Mix", "A", "B"],
        ["Vibe", ["pan"], "Mix", "A", "B"],
        ["Scan", ["filter"], "Mix", "A", "B"],
        ["Scan", ["eq"], "Mix", "A", "B"],
        ["Scan", ["spectral"], "Mix", "A", "B"],
        ["Delay", ["digital", "bbd", "pitch"], "Mix", "A", "B"],
        ["Delay", ["tape"], "Mix", "A", "B"],
        ["Space", "*", "B", "A", "Mix"],
    ];
    const small = {
        Drive: ["Drive tone", "Drive mix"], Lofi: ["Lofi bits", "Lofi noise"], Chop: ["Chop rate", "Chop depth"],
        Grain: ["Grain size", "Grain texture"], Vibe: ["Vibe depth", "Vibe rate"], Scan: ["Scan frequency", "Scan motion"],
        Delay: ["Delay time", "Delay feedback"], Space: ["Space size", "Space mix"],
    };
    const prefix = (m) => "m" + m;

    test("every model binds the module's three controls by its captions", async () => {
        const page = await openPage();
        const { moduleLabels, parameters } = await veltane(page, "init");
        const seen = new Set();
        for (const [module, names, big, first, second] of models) {
            const all = moduleLabels[module].map((m) => m.name);
            for (const model of names === "*" ? all : names) {
                const index = all.indexOf(model);
                assert.ok(index >= 0, `${module} has a model "${model}"`);
                seen.add(`${module}/${model}`);
                const range = parameters.find((p) => p.id === prefix(module) + "Model");
                await hostCall(page, "set", prefix(module) + "Model", (index - range.min) / (range.max - range.min));
                await polls(page, 1);
                await hostCalls(page);
                // Distinct values, so a control that moves the wrong parameter is seen.
                await page.evaluate(([module, s]) => {
                    window.Engine.set(module, 20);
                    window.Engine.set(s[0], 40);
                    window.Engine.set(s[1], 60);
                }, [module, small[module]]);
                await page.clock.runFor(24);
                const sets = named(await hostCalls(page), "set").map((c) => c.slice(1));
                const expected = [[prefix(module) + big, 0.2], [prefix(module) + first, 0.4], [prefix(module) + second, 0.6]];
                // The Chop's rate knob has detents: 0.4 stays 0.4, 0.2 stays 0.2.
                assert.deepEqual(sets, expected, `${module} ${model}`);
                await page.clock.runFor(200); // let the echo hold pass before the next model
            }
        }
        const total = Object.values(await veltane(page, "init").then((s) => s.moduleLabels)).reduce((n, l) => n + l.length, 0);
        assert.equal(seen.size, total);
        await closePage(page);
    });

    test("the glide switch turns off, then back to the last mode, and to on from a fresh start", async () => {
        const page = await openPage();
        const glide = async () => {
            await page.evaluate(() => window.Engine.set("Glide", 100));
            await page.clock.runFor(24);
            return named(await hostCalls(page), "set").map((c) => c.slice(1));
        };
        // Glide off right after the page starts: the first click gives "on" (1 of 0..2).
        await hostCall(page, "set", "glideMode", 0);
        await polls(page, 1);
        await hostCalls(page);
        assert.deepEqual(await glide(), [["glideMode", 0.5]]);
        await page.clock.runFor(200);
        await hostCall(page, "set", "glideMode", 1); // legato, from the host
        await polls(page, 1);
        assert.deepEqual(await glide(), [["glideMode", 0]]);
        await page.clock.runFor(200);
        await polls(page, 1);
        assert.deepEqual(await glide(), [["glideMode", 1]]);
        await closePage(page);
    });

    test("the wheels show the MIDI wheel plus their parameter and read in semitones", async () => {
        const page = await openPage();
        await watchFace(page);
        await veltane(page, "midi", 224, 0, 96); // bend 12288
        await veltane(page, "midi", 176, 1, 127);
        await snapshotUntil(page, (s) => s.bend === 12288 && s.mod === 127, snapshotTries);
        await polls(page, 1);
        assert.ok(Math.abs((await shown(page, "Pitch wheel")) - 75) < 0.01);
        assert.equal(await shown(page, "Modulation wheel"), 100);
        await veltane(page, "midi", 224, 0, 64);
        await veltane(page, "midi", 176, 1, 0);
        await snapshotUntil(page, (s) => s.bend === 8192 && s.mod === 0, snapshotTries);

        await page.evaluate(() => window.Engine.set("Pitch wheel", 75));
        await page.clock.runFor(24);
        assert.deepEqual(named(await hostCalls(page), "set"), [["set", "pitchWheel", 0.75]]);
        const readouts = await page.evaluate(() => [75, 50, 25, 0].map((v) => window.Engine.readout("Pitch wheel", v)));
        assert.deepEqual(readouts, ["+1 st", "0 st", "-1 st", "-2 st"]);

        await closePage(page);
    });

    test("a module knob captioned \"pitch\" reads in semitones", async () => {
        // No shipped model puts a "pitch" caption under a face control, so the init reply is given
        // one: the digital delay's "time" becomes "pitch".
        const page = await openPage({
            route: (p) => p.route("**/__native", async (r) => {
                const response = await r.fetch();
                const body = await response.json();
                if (r.request().postDataJSON().params[0] === "init")
                    body.moduleLabels.Delay[0].knobs[0] = "pitch";
                await r.fulfill({ response, json: body });
            }),
        });
        await hostCall(page, "set", "mDelayModel", 0);
        await polls(page, 1);
        const readouts = await page.evaluate(() => [0, 50, 75, 100].map((v) => window.Engine.readout("Delay time", v)));
        assert.deepEqual(readouts, ["-12 semitones", "0 semitones", "+6 semitones", "+12 semitones"]);
        assert.equal(await page.evaluate(() => window.Engine.readout("Delay feedback", 50)), undefined);
        assert.equal(await page.evaluate(() => window.Engine.readout("Output", 50)), undefined);
        await closePage(page);
    });
});

describe("notes", () => {
    test("two pointers on one key send one note-on and one note-off", async () => {
        const page = await openPage();
        const key = await page.evaluate(() => {
            const k = document.querySelector("[aria-label='C4']");
            const r = k.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height * 0.8 };
        });
        const cdp = await page.context().newCDPSession(page);
        const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
        const a = { x: key.x - 2, y: key.y, id: 1 }, b = { x: key.x + 2, y: key.y, id: 2 };
        await touch("touchStart", [a]);
        await touch("touchStart", [a, b]);
        const held = await snapshotUntil(page, (s) => s.held.includes(60), snapshotTries);
        assert.deepEqual(held?.held, [60]);
        await touch("touchEnd", [b]);
        assert.deepEqual(named(await hostCalls(page), "midi"), [["midi", 144, 60, 100]]);
        await touch("touchEnd", []);
        assert.deepEqual(named(await hostCalls(page), "midi"), [["midi", 128, 60, 0]]);
        assert.deepEqual((await snapshotUntil(page, (s) => s.held.length === 0, snapshotTries))?.held, []);
        await closePage(page);
    });

    test("notes never wait behind a poll in flight, and keep their own order", async () => {
        // A busy editor holds the poll's reply: the key's note-on, its note-off and a release still
        // arrive, in the order they were played.
        const page = await openPage();
        await polls(page, 1);
        await hostCalls(page);
        await hostCall(page, "holdSnapshots", true);
        await page.clock.runFor(70);
        await page.evaluate(() => {
            window.Engine.noteOn("p1", 62);
            window.Engine.noteOff("p1");
            window.Engine.noteOn("p1", 64);
            window.Engine.release();
        });
        let seen = [];
        const notes = () => seen.filter((c) => c[0] === "midi" || c[0] === "release");
        // Real time, not the page's clock: the calls travel through the test host. Up to 10 s, for
        // a loaded machine.
        for (let i = 0; i < 1000 && notes().length < 4; ++i) {
            await new Promise((resolve) => setTimeout(resolve, 10));
            seen = seen.concat(await hostCall(page, "calls"));
        }
        await hostCall(page, "holdSnapshots", false);
        assert.deepEqual(notes(), [["midi", 144, 62, 100], ["midi", 128, 62, 0], ["midi", 144, 64, 100], ["release"]]);
        assert.equal(named(seen, "snapshot").length, 1); // the poll went out first, and its reply was held
        await closePage(page);
    });

    test("leaving the window releases the page's notes", async () => {
        const page = await openPage();
        for (const leave of [() => window.dispatchEvent(new Event("blur")), () => window.dispatchEvent(new Event("pagehide"))]) {
            await page.evaluate(() => window.Engine.noteOn("p7", 64));
            assert.deepEqual((await snapshotUntil(page, (s) => s.held.includes(64), snapshotTries))?.held, [64]);
            await page.evaluate(leave);
            assert.ok(named(await hostCalls(page), "release").length >= 1);
            assert.deepEqual((await snapshotUntil(page, (s) => s.held.length === 0, snapshotTries))?.held, []);
        }
        await closePage(page);
    });

    test("the resize grip asks for the pointer's width, never less than 640", async () => {
        const page = await openPage();
        const grip = await page.$eval("#resize-grip", (g) => {
            const r = g.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2, title: g.title, label: g.getAttribute("aria-label") };
        });
        assert.deepEqual([grip.title, grip.label], ["Drag to resize", "Resize plugin window"]);
        await page.mouse.move(grip.x, grip.y);
        await page.mouse.down();
        await page.mouse.move(grip.x + 100, grip.y);
        await page.mouse.move(grip.x - 1000, grip.y);
        await page.mouse.up();
        assert.deepEqual(named(await hostCalls(page), "resize"), [["resize", 1380], ["resize", 640]]);
        await closePage(page);
    });
});

describe("key bed", () => {
    // Counts the key bed's WebGL draws and keeps its contexts. Each draw takes frameMs of the page's
    // clock: a second stands for the software GL of a web view without a graphics card.
    const watchBed = (frameMs) => `(() => {
        window.bedDraws = 0;
        window.bedContexts = [];
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
            const context = getContext.call(this, kind, ...rest);
            if (kind === "webgl2" && context)
                window.bedContexts.push(context);
            return context;
        };
        const now = performance.now.bind(performance);
        let spent = 0;
        performance.now = () => now() + spent;
        const draw = WebGL2RenderingContext.prototype.drawArrays;
        WebGL2RenderingContext.prototype.drawArrays = function (...args) {
            ++window.bedDraws;
            spent += ${frameMs};
            return draw.apply(this, args);
        };
    })()`;
    const draws = (page) => page.evaluate(() => window.bedDraws);

    async function bedDecided(page) {
        for (let i = 0; i < 400; ++i) {
            const bed = await page.evaluate(() => document.getElementById("instrument").dataset.keyBed);
            if (bed)
                return bed;
            await page.clock.runFor(25);
        }
        return undefined;
    }

    // One note from the host held, then released; whether its key was drawn pressed meanwhile.
    async function hostNote(page, note) {
        await veltane(page, "midi", 144, note, 100);
        await snapshotUntil(page, (s) => s.held.includes(note), snapshotTries);
        await polls(page, 1);
        const pressed = await page.evaluate((n) => document.querySelector(`.key[data-note="${n}"]`).classList.contains("pressed"), note);
        await veltane(page, "midi", 128, note, 0);
        await snapshotUntil(page, (s) => !s.held.includes(note), snapshotTries);
        await polls(page, 1);
        return pressed;
    }

    test("a key bed too slow for its first frame draws nothing more and gives its context back", async () => {
        const page = await openPage({ init: watchBed(1000) });
        assert.equal(await bedDecided(page), "dom-slow");
        assert.equal(await draws(page), 1); // the one frame that was timed
        const pressed = [];
        for (let note = 60; note < 80; ++note)
            pressed.push(await hostNote(page, note));
        await page.clock.runFor(1000);
        assert.deepEqual(pressed, Array(20).fill(true)); // the DOM keys showed every note
        assert.equal(await draws(page), 1);
        assert.deepEqual(await page.evaluate(() => window.bedContexts.map((c) => c.isContextLost())), [true]);
        assert.equal(await page.$("canvas.key-bed"), null);
        await closePage(page);
    });

    test("a working key bed draws only while a key changes", async () => {
        const page = await openPage({ init: watchBed(0) });
        assert.equal(await bedDecided(page), "webgl");
        await page.clock.runFor(1000);
        const settled = await draws(page);
        await polls(page, 10);
        assert.equal(await draws(page), settled, "polls that change no key draw nothing");
        assert.equal(await hostNote(page, 64), true);
        await page.clock.runFor(1000);
        const drawn = (await draws(page)) - settled;
        // A press and a release, at most 20 frames each.
        assert.ok(drawn >= 2 && drawn <= 40, `${drawn} frames`);
        await polls(page, 10);
        assert.equal(await draws(page), settled + drawn);
        await closePage(page);
    });
});

describe("presets", () => {
    test("on a fresh start the browser opens on the current category with the right counts", async () => {
        const page = await openPage();
        await openBrowser(page);
        const current = await page.$eval("#preset-browser .chip[aria-current='true'] .chip-name", (c) => c.textContent);
        assert.equal(current, "Pad");
        const sizes = await chipSizes(page);
        const categories = Object.keys(sizes).slice(2);
        assert.deepEqual(Object.keys(sizes).slice(0, 2), ["All", "\u2605 Favourites"]);
        assert.deepEqual([sizes.All, sizes["\u2605 Favourites"], categories.length], [80, 0, 10]);
        for (const category of categories)
            assert.equal(sizes[category], 8, category);

        await page.fill("#preset-browser .search", "fROST");
        await page.click("#preset-browser .chip >> text=All");
        assert.deepEqual(await browserRows(page), ["Frost Veil", "Frost Surface", "Frost Texture"]);
        assert.equal(await page.$eval("#preset-browser .search", (s) => s.placeholder), "Search 80 patches in All");
        assert.deepEqual(await page.$$eval("#preset-browser .row-category", (c) => c.map((e) => e.textContent)), ["Texture", "Texture", "Texture"]);
        assert.equal((await chipSizes(page)).Pad, 8); // sizes ignore the search
        await page.fill("#preset-browser .search", "zzz");
        assert.equal(await page.textContent("#preset-browser .empty"), "Nothing in All matches \u201Czzz\u201D.");
        await closePage(page);
    });

    test("the arrows wrap around the whole list", async () => {
        const page = await openPage();
        await veltane(page, "preset", 0);
        await snapshotUntil(page, (s) => s.preset === 0, snapshotTries);
        await polls(page, 1);
        await hostCalls(page);
        await page.click("[aria-label='Preset'] button >> text=\u2039");
        assert.deepEqual(named(await hostCalls(page), "preset"), [["preset", 79]]);
        await snapshotUntil(page, (s) => s.preset === 79, snapshotTries);
        await polls(page, 1);
        assert.equal(await page.$eval("[aria-label='Preset'] select", (s) => s.value), "79");
        await page.click("[aria-label='Preset'] button >> text=\u203A");
        assert.deepEqual(named(await hostCalls(page), "preset"), [["preset", 0]]);
        await closePage(page);
    });

    test("stepping and Randomize stay within the visible rows", async () => {
        const page = await openPage();
        const current = async () => {
            const last = named(await hostCalls(page), "preset").at(-1)?.[1];
            await snapshotUntil(page, (s) => s.preset === last, snapshotTries);
            await polls(page, 1);
            return last;
        };
        const { presets } = await veltane(page, "init");
        const frost = ["Frost Veil", "Frost Surface", "Frost Texture"].map((n) => presets.findIndex((p) => p.name === n));
        await openBrowser(page);
        await page.fill("#preset-browser .search", "frost");
        await page.click("#preset-browser .chip >> text=All");
        // The current preset (a pad) is not listed: forward starts at the first row, back at the last.
        await page.click("#preset-browser [aria-label='Next preset']");
        assert.equal(await current(), frost[0]);
        await page.click("#preset-browser [aria-label='Previous preset']");
        assert.equal(await current(), frost[2]);
        await page.click("#preset-browser [aria-label='Next preset']");
        assert.equal(await current(), frost[0]); // wrapped
        for (let i = 0; i < 6; ++i) {
            await page.click("#preset-browser .randomize");
            const picked = await current();
            assert.ok(frost.includes(picked) && picked !== frost[0], `random pick ${picked}`);
            await veltane(page, "preset", frost[0]);
            await snapshotUntil(page, (s) => s.preset === frost[0], snapshotTries);
            await polls(page, 1);
            await hostCalls(page);
        }
        await page.fill("#preset-browser .search", "frost veil");
        await page.click("#preset-browser .randomize");
        assert.equal(await current(), frost[0]); // the one row, current, loads again
        await closePage(page);
    });

    test("a star writes ratings.tsv and counts as a favourite at once", async () => {
        const page = await openPage();
        await openBrowser(page);
        await page.click("#preset-browser .chip >> text=Texture");
        await page.click("#preset-browser [aria-label='Add Frost Veil to favourites']");
        assert.equal((await chipSizes(page))["\u2605 Favourites"], 1);
        assert.deepEqual(named(await hostCalls(page), "rate"), [["rate", 1, "Frost Veil"]]);
        const file = readFileSync(join(home, ".config", "VELTANE Trell", "ratings.tsv"), "utf8");
        assert.match(file, /^Frost Veil\t\+1\r\n/m);
        await page.click("#preset-browser [aria-label='Remove Frost Veil from favourites']");
        assert.equal((await chipSizes(page))["\u2605 Favourites"], 0);
        await hostCalls(page);
        assert.doesNotMatch(readFileSync(join(home, ".config", "VELTANE Trell", "ratings.tsv"), "utf8"), /Frost Veil/);
        await closePage(page);
    });

    test("a saved user preset is added to the list and selected", async () => {
        const page = await openPage();
        await page.click("#save-user-preset");
        await page.fill("#save-dialog input", "  Night Drive  ");
        await page.click("#save-dialog .save");
        await page.waitForSelector("#save-dialog", { state: "detached" });
        const calls = (await hostCalls(page)).filter((c) => c[0] !== "snapshot");
        assert.deepEqual(calls.map((c) => c[0]), ["saveUser", "init", "preset"]);
        assert.equal(calls[0][1], "Night Drive");
        const loaded = await snapshotUntil(page, (s) => s.name === "Night Drive", snapshotTries);
        const { presets } = await veltane(page, "init");
        assert.deepEqual([loaded.preset, presets[80].category, calls[2][1]], [80, "User", 80]);
        await polls(page, 1);
        assert.equal(await page.$eval("[aria-label='Preset'] select", (s) => s.value), "80");
        await closePage(page);
    });

    test("a user preset named as markup shows as text and runs nothing", async () => {
        const markup = "<img src=x onerror=window.pwned=1>";
        const page = await openPage();
        await page.click("#save-user-preset");
        await page.fill("#save-dialog input", markup);
        await page.press("#save-dialog input", "Enter");
        await page.waitForSelector("#save-dialog", { state: "detached" });
        await snapshotUntil(page, (s) => s.name === markup, snapshotTries);
        await polls(page, 1);
        await openBrowser(page);
        assert.deepEqual(await page.$$eval("[aria-label='Preset'] optgroup[label='User'] option", (o) => o.map((e) => e.textContent)),
            [markup, "Night Drive"]);
        assert.deepEqual(await browserRows(page), [markup, "Night Drive"]); // it opens on the current category
        assert.equal(await page.$("#preset-browser img, [aria-label='Preset'] img"), null);
        assert.equal(await page.evaluate(() => window.pwned), undefined);
        await closePage(page);
    });
});

describe("saving and restoring presets", () => {
    const userFile = (name) => join(home, ".config", "VELTANE Trell", "User", name + ".veltane");

    async function saveAs(page, name) {
        await page.click("#save-user-preset");
        await page.fill("#save-dialog input", name);
        await page.click("#save-dialog .save");
    }

    test("saving under a user preset's name asks first: Cancel writes nothing, Replace writes", async () => {
        const page = await openPage();
        await saveAs(page, "Dusk Organ");
        await page.waitForSelector("#save-dialog", { state: "detached" });
        const saved = readFileSync(userFile("Dusk Organ"));
        await hostCall(page, "set", "volume", 0.2); // a replace would now write other values
        await snapshotUntil(page, (s) => Math.abs(s.values.volume - 0.2) < 1e-6, snapshotTries);
        await polls(page, 1);
        await hostCalls(page);

        await saveAs(page, "  Dusk Organ ");
        assert.equal(await page.textContent("#save-dialog .note"),
            "A patch named \u201CDusk Organ\u201D is already in the user bank. Replace it?");
        assert.equal(await page.isVisible("#save-dialog .save"), false);
        await page.click("#save-dialog .cancel");
        assert.deepEqual(named(await hostCalls(page), "saveUser"), []);
        assert.deepEqual(readFileSync(userFile("Dusk Organ")), saved);
        assert.equal(await page.textContent("#save-dialog .note"), "Saved to the User category.");
        assert.equal(await page.evaluate(() => document.activeElement === document.querySelector("#save-dialog input")), true);

        // Enter asks too; Replace writes the sound of now.
        await page.press("#save-dialog input", "Enter");
        await page.click("#save-dialog .replace");
        await page.waitForSelector("#save-dialog", { state: "detached" });
        assert.deepEqual(named(await hostCalls(page), "saveUser"), [["saveUser", "Dusk Organ"]]);
        assert.notDeepEqual(readFileSync(userFile("Dusk Organ")), saved);
        const { presets } = await veltane(page, "init");
        assert.equal(presets.filter((p) => p.name === "Dusk Organ").length, 1);
        await closePage(page);
    });

    test("Escape closes the save dialog, whose buttons lie clear of the save button's tooltip", async () => {
        const page = await openPage();
        const { x, y } = await page.$eval("#save-user-preset", (b) => {
            const r = b.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        });
        await page.hover("[aria-label='Output'].control");
        assert.equal(await page.isVisible("#tooltip"), true);
        await page.mouse.move(x, y);
        await page.click("#save-user-preset");
        // The web view opens the tooltip of what lies under the pointer below the pointer: the
        // dialog and each of its buttons shown lie above the save button that was just pressed.
        const clearOfTooltip = () => page.evaluate(() => {
            const button = document.getElementById("save-user-preset").getBoundingClientRect();
            const shown = [document.getElementById("save-dialog"), ...document.querySelectorAll("#save-dialog button")];
            return shown.filter((b) => b.offsetParent).map((b) => [b.textContent.slice(0, 7), b.getBoundingClientRect().bottom <= button.top]);
        });
        assert.deepEqual(await clearOfTooltip(), [["Save us", true], ["Close", true], ["Save", true]]);
        assert.equal(await page.isVisible("#tooltip"), false);
        await page.fill("#save-dialog input", "Not Saved");
        await page.keyboard.press("Escape");
        assert.equal(await page.$("#save-dialog"), null);
        // Asking to replace, too.
        await saveAs(page, "Quiet Room");
        await page.waitForSelector("#save-dialog", { state: "detached" });
        await hostCalls(page);
        await saveAs(page, "Quiet Room");
        await page.waitForSelector("#save-dialog .question:not([hidden])");
        assert.deepEqual(await clearOfTooltip(), [["Save us", true], ["Close", true], ["Cancel", true], ["Replace", true]]);
        await page.keyboard.press("Escape");
        assert.equal(await page.$("#save-dialog"), null);
        assert.deepEqual(named(await hostCalls(page), "saveUser"), []);
        await closePage(page);
    });

    test("a restored program beyond the list shows the processor's name; the arrows step to the ends", async () => {
        const page = await openPage();
        const { presets } = await veltane(page, "init");
        const n = presets.length;
        const box = () => page.$eval("[aria-label='Preset'] select", (s) => s.selectedOptions[0]?.textContent);
        for (const [stored, arrow, loads] of [[n, "\u203A", 0], [n, "\u2039", n - 1], [n + 5, "\u203A", 0], [-3, "\u2039", n - 1]]) {
            await hostCall(page, "restoreProgram", stored);
            const restored = await snapshotUntil(page, (s) => s.preset === stored, snapshotTries);
            assert.equal(restored.name, "INIT");
            await polls(page, 1);
            assert.equal(await box(), "INIT", `program ${stored}`);
            await hostCalls(page);
            await page.click(`[aria-label='Preset'] button >> text=${arrow}`);
            assert.deepEqual(named(await hostCalls(page), "preset"), [["preset", loads]], `program ${stored}, ${arrow}`);
            await snapshotUntil(page, (s) => s.preset === loads, snapshotTries);
            await polls(page, 1);
            assert.equal(await box(), presets[loads].name);
        }
        assert.equal(await page.$("[aria-label='Preset'] option.outside"), null);
        await closePage(page);
    });
});

describe("the preset box under other buttons", () => {
    test("a right press on the preset box opens nothing, neither the browser nor the list", async () => {
        const page = await openPage();
        await page.click("[aria-label='Preset'] select", { button: "right" });
        await page.click("[aria-label='Preset'] select", { button: "middle" });
        await polls(page, 2);
        assert.equal(await page.locator("#preset-browser:not([hidden])").count(), 0);
        await openBrowser(page); // the first button still opens it
        await closePage(page);
    });
});

describe("keys and the hidden panel", () => {
    test("Space never clicks a focused button and takes the focus away", async () => {
        const page = await openPage();
        await openBrowser(page);
        const selected = () => page.$eval("#preset-browser .chip[aria-current='true'] .chip-name", (c) => c.textContent);
        const before = await selected();
        await page.focus(`#preset-browser .chip >> text=${before === "Keys" ? "Bass" : "Keys"}`);
        await page.keyboard.press("Space");
        assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
        assert.equal(await selected(), before);
        // A name may hold spaces.
        await page.keyboard.press("Escape");
        await page.click("#save-user-preset");
        await page.type("#save-dialog input", "Warm Pad");
        assert.equal(await page.inputValue("#save-dialog input"), "Warm Pad");
        await closePage(page);
    });

    test("the hidden Advanced panel follows the processor at every poll", async () => {
        const page = await openPage();
        const cutoff = () => page.evaluate(() => [...document.querySelectorAll(".adv-field")]
            .find((f) => f.querySelector(".adv-caption").textContent === "Cutoff").querySelector(".adv-value").textContent);
        await hostCall(page, "set", "cutoff", 0.25);
        await polls(page, 1);
        const quarter = (await veltane(page, "snapshot")).texts.cutoff;
        assert.equal(await cutoff(), quarter);
        await hostCall(page, "set", "cutoff", 0.75);
        await polls(page, 1);
        const threeQuarters = (await veltane(page, "snapshot")).texts.cutoff;
        assert.notEqual(threeQuarters, quarter);
        assert.equal(await cutoff(), threeQuarters);
        await closePage(page);
    });

    test("polls that change nothing leave the hidden Advanced panel's elements alone", async () => {
        const page = await openPage();
        await polls(page, 1);
        await page.evaluate(() => {
            window.panelChanges = 0;
            new MutationObserver((records) => (window.panelChanges += records.length)).observe(
                document.querySelector("[aria-label='Advanced parameters']"),
                { subtree: true, childList: true, attributes: true, characterData: true });
        });
        await polls(page, 5);
        assert.equal(await page.evaluate(() => window.panelChanges), 0);
        await closePage(page);
    });

    test("the Effects rack is redrawn for a change, never under an open menu or a held knob", async () => {
        const page = await openPage();
        const { parameters } = await veltane(page, "init");
        const mix = parameters.find((p) => p.id === "mDriveMix");
        const plainOf = (v) => (mix.min + (mix.max - mix.min) * v).toFixed(2);
        // The panel is hidden and inert in this edition: its controls are reached by dispatched events.
        const rack = (action) => page.evaluate((action) => {
            const click = (target) => target.dispatchEvent(new MouseEvent("click", { bubbles: true }));
            if (action === "open")
                click([...document.querySelectorAll(".adv-tabs button")].find((b) => b.textContent === "Effects"));
            const card = document.querySelector(".rack-card[data-module='Drive']");
            const knob = card.querySelector(".rack-knob[aria-label='Drive Mix']");
            const fire = (target, type, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, clientY: y }));
            if (action === "open") {
                click(card.querySelector(".rack-model"));
                window.rackKnob = knob;
            } else if (action === "press") {
                fire(knob, "pointerdown", 300);
                fire(knob, "pointermove", 280);
            } else if (action === "release") {
                fire(knob, "pointerup", 280);
            }
            return { menuOpen: !card.querySelector(".rack-menu").hidden, sameKnob: knob === window.rackKnob,
                mix: knob.getAttribute("aria-valuenow") };
        }, action);

        await hostCall(page, "set", "mDriveMix", 0.25);
        await polls(page, 1);
        const opened = await rack("open");
        assert.deepEqual(opened, { menuOpen: true, sameKnob: true, mix: plainOf(0.25) });
        await polls(page, 3);
        assert.deepEqual(await rack(), opened);

        await hostCall(page, "set", "mDriveMix", 0.75);
        await polls(page, 1);
        const changed = await rack();
        assert.equal(changed.mix, plainOf(0.75));
        assert.equal(changed.sameKnob, false); // redrawn: the menu closes with it

        await page.evaluate(() => (window.rackKnob = document.querySelector(".rack-knob[aria-label='Drive Mix']")));
        const pressed = await rack("press");
        assert.equal(pressed.sameKnob, true);
        assert.notEqual(pressed.mix, plainOf(0.75), "the drag moved the knob");
        await polls(page, 3); // the drag's value differs from what the rack was given
        assert.equal((await rack()).sameKnob, true);
        await rack("release");
        await polls(page, 1);
        assert.equal((await rack()).sameKnob, false);
        await closePage(page);
    });
});

describe("edition marks", () => {
    test("Advanced shows the note for 2400 ms after the last click and never the panel", async () => {
        const page = await openPage();
        const note = () => page.$eval("#trell-vyx-note", (n) => n.classList.contains("visible"));
        const panelShown = () => page.evaluate(() => {
            const p = document.querySelector("[aria-label='Advanced parameters']");
            return !p.hidden || getComputedStyle(p).display !== "none";
        });
        const { x, y } = await centreOf(page, "Advanced");
        await page.mouse.click(x, y);
        assert.equal(await note(), true);
        await page.clock.runFor(2000);
        await page.mouse.dblclick(x, y);
        await page.clock.runFor(2399);
        assert.equal(await note(), true);
        await page.clock.runFor(1);
        assert.equal(await note(), false);
        assert.equal(await page.$eval("#trell-vyx-note", (n) => n.textContent), "Only Available In VYX Version");
        assert.equal(await panelShown(), false);

        await page.evaluate(() => (document.querySelector("[aria-label='Advanced parameters']").hidden = false));
        assert.equal(await panelShown(), false);
        await page.mouse.click(x, y);
        await page.keyboard.press("Escape");
        assert.equal(await note(), false);
        await closePage(page);
    });

    test("the start page runs no script that the archive does not hold", async () => {
        const page = await openPage({ ready: false });
        const response = await page.request.get(root + "veltane-live.html");
        assert.match(response.headers()["content-security-policy"], /^default-src 'self'; script-src 'self' 'sha256-/);
        const ran = await page.evaluate(async () => {
            const img = document.createElement("img");
            const failed = new Promise((r) => img.addEventListener("error", r));
            img.setAttribute("onerror", "window.injected = 1");
            img.src = "no-such-picture.png";
            document.body.append(img);
            const s = document.createElement("script");
            s.textContent = "window.injected = 2";
            document.body.append(s);
            await failed;
            return window.injected;
        });
        assert.equal(ran, undefined);
        assert.equal(await page.evaluate(() => window.VeltaneTrell), true); // the head script is allowed
        await closePage(page);
    });
});
