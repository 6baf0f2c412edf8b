// The start page from the embedded archive, through the bridge, in Debian's chromium, against the
// test host's real processor. TRELL_TEST_HOST names the host program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { snapshotUntil, startHost, stopHost, veltane } from "./harness.mjs";

let running, home, root, browser, page;

before(async () => {
    running = await startHost("page");
    ({ home, root, browser } = running);
    page = await browser.newPage();
});

after(() => stopHost(running));

test("the start page loads from the archive with every script it names", async () => {
    const failed = [];
    page.on("response", (r) => { if (/\.(js|css)$/.test(new URL(r.url()).pathname) && r.status() !== 200) failed.push(r.url()); });
    const response = await page.goto(root + "veltane-live.html?design=3");
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"], "text/html");
    await page.waitForFunction(() => window.VeltaneView && window.VeltaneArt && window.HeritageKnob);
    assert.equal(await page.title(), "Veltane · Pedalboard Atelier");
    assert.deepEqual(failed, []);
});

test("the edition's class and flag are set before the page's own scripts run", async () => {
    const seen = await page.evaluate(() => {
        const scripts = [...document.querySelectorAll("script")];
        return {
            firstInHead: document.head.firstElementChild === scripts[0],
            first: scripts[0].textContent,
            hasClass: document.documentElement.classList.contains("veltane-trell"),
            flag: window.VeltaneTrell,
        };
    });
    // Classic inline scripts run in document order, so the first one runs before all the others.
    assert.equal(seen.firstInHead, true);
    assert.equal(seen.first,
        "document.documentElement.classList.add('veltane-trell');window.VeltaneTrell=true;");
    assert.equal(seen.hasClass, true);
    assert.equal(seen.flag, true);
});

test("getNativeFunction('veltane')('init') resolves with the state object", async () => {
    const state = await page.evaluate(async () => {
        const { getNativeFunction } = await import("./juce/index.js");
        return getNativeFunction("veltane")("init");
    });
    assert.deepEqual(Object.keys(state), ["values", "texts", "preset", "name", "generation", "level", "held",
        "bend", "mod", "parameters", "presets", "moduleLabels", "effects"]);
    assert.equal(Object.keys(state.values).length, 155);
    assert.equal(state.parameters.length, 155);
    assert.equal(state.effects[0].name, "none");
    assert.deepEqual(state.held, []);
});

test("calls made without waiting reach the processor in call order", async () => {
    const events = await page.evaluate(async () => {
        const { getNativeFunction } = await import("./juce/index.js");
        const veltane = getNativeFunction("veltane");
        await getNativeFunction("testHost")("events");
        const calls = [veltane("begin", "mDriveA")];
        for (let i = 1; i <= 10; ++i)
            calls.push(veltane("set", "mDriveA", i / 10));
        calls.push(veltane("end", "mDriveA"), veltane("set", "volume", NaN));
        await Promise.all(calls);
        return getNativeFunction("testHost")("events");
    });
    const expected = ["begin mDriveA"];
    for (let i = 1; i <= 10; ++i)
        expected.push(`change mDriveA ${(i / 10).toFixed(3)}`);
    expected.push("end mDriveA"); // and the NaN, sent as null, changed nothing
    assert.deepEqual(events, expected);
});

test("a failed call rejects without stopping the calls behind it", async () => {
    const outcome = await page.evaluate(async () => {
        const { getNativeFunction } = await import("./juce/index.js");
        const failed = getNativeFunction("noSuchFunction")().then(() => "resolved", () => "rejected");
        const next = getNativeFunction("veltane")("snapshot");
        return { failed: await failed, next: Object.keys(await next).length };
    });
    assert.deepEqual(outcome, { failed: "rejected", next: 9 });
});

test("a page of another origin cannot call the native function", async () => {
    const other = await browser.newPage();
    await other.goto("about:blank");
    const status = await other.evaluate(async (url) => {
        try {
            const r = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" },
                body: JSON.stringify({ name: "veltane", params: ["set", "volume", 0.3] }), mode: "no-cors" });
            return r.type === "opaque" ? "opaque" : r.status;
        } catch {
            return "blocked";
        }
    }, root + "__native");
    await other.close();
    const events = await page.evaluate(async () => {
        const { getNativeFunction } = await import("./juce/index.js");
        return getNativeFunction("testHost")("events");
    });
    assert.notEqual(status, 200);
    assert.deepEqual(events, []);
});

// The host plays a block about every 11 ms, so a few dozen state objects are enough for a change to
// show (the bound only ends a broken run).
const snapshotTries = 5000;

test("a key from the page is held after the next audio block and ends at a release", async () => {
    const start = await veltane(page, "snapshot");
    assert.deepEqual([start.held, start.bend, start.mod], [[], 8192, 0]);

    await veltane(page, "midi", 144, 64, 100);
    await veltane(page, "midi", 144, 60, 100);
    await veltane(page, "midi", 176, 1, 90);
    const held = await snapshotUntil(page, (s) => s.held.length === 2 && s.mod === 90, snapshotTries);
    assert.deepEqual(held?.held, [60, 64]);

    await veltane(page, "release");
    const released = await snapshotUntil(page, (s) => s.held.length === 0, snapshotTries);
    assert.deepEqual([released?.held, released?.bend], [[], 8192]);
});

test("a preset chosen by the page shows in later state objects", async () => {
    const { presets, generation } = await veltane(page, "init");
    assert.equal(await veltane(page, "preset", 3), null);
    const loaded = await snapshotUntil(page, (s) => s.preset === 3, snapshotTries);
    assert.equal(loaded?.name, presets[3].name);
    assert.equal(loaded?.generation, generation + 1);
});

test("a rating from the page is stored in the ratings file", async () => {
    const before = await veltane(page, "snapshot");
    await veltane(page, "rate", 1);
    const { presets } = await veltane(page, "init");
    assert.equal(presets[before.preset].rating, 1);
    const file = readFileSync(join(home, ".config", "VELTANE Trell", "ratings.tsv"), "utf8");
    assert.equal(file, `${before.name}\t+1\r\n`);
});
