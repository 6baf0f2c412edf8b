// The start page from the embedded archive, through the bridge, in Debian's chromium, against the
// test host's real processor. TRELL_TEST_HOST names the host program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chromium } from "playwright-core";

let host, root, browser, page;

function firstLine(stream) {
    return new Promise((resolve, reject) => {
        let text = "";
        stream.setEncoding("utf8");
        stream.on("data", (chunk) => {
            text += chunk;
            const end = text.indexOf("\n");
            if (end >= 0) resolve(text.slice(0, end).trim());
        });
        stream.on("end", () => reject(new Error("the test host printed no root")));
    });
}

before(async () => {
    assert.ok(process.env.TRELL_TEST_HOST, "TRELL_TEST_HOST must name the test host");
    host = spawn(process.env.TRELL_TEST_HOST, [], { stdio: ["pipe", "pipe", "inherit"] });
    root = await firstLine(host.stdout);
    assert.match(root, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32,}\/$/);

    // Chromium's sandbox cannot run as root; playwright then adds --no-sandbox itself.
    const isRoot = process.getuid?.() === 0;
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, chromiumSandbox: !isRoot });
    page = await browser.newPage();
});

after(async () => {
    await browser?.close();
    if (host && host.exitCode === null) {
        host.stdin.end();
        await once(host, "exit");
    }
});

test("the start page loads from the archive and asks for init", async () => {
    const response = await page.goto(root + "veltane-live.html?design=3");
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"], "text/html");
    await page.waitForSelector("body[data-ready='true']");
    assert.equal(await page.textContent("#preset"), "Floating Choir");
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
        const failed = getNativeFunction("noSuchFunction")().then(() => "resolved", (e) => "rejected");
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
        } catch (e) {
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
