// What the browser tests share: the test host with a home of its own (its ratings and user presets
// never touch the user's), Debian's chromium, and calls to the host from a page.
// TRELL_TEST_HOST names the host program.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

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

/** Starts the test host and chromium; resolves with { host, home, root, browser }. */
export async function startHost(name) {
    assert.ok(process.env.TRELL_TEST_HOST, "TRELL_TEST_HOST must name the test host");
    const home = mkdtempSync(join(tmpdir(), `trell-${name}-home-`));
    const host = spawn(process.env.TRELL_TEST_HOST, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, HOME: home } });
    const root = await firstLine(host.stdout);
    assert.match(root, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32,}\/$/);
    // Chromium's sandbox cannot run as root; playwright then adds --no-sandbox itself.
    const isRoot = process.getuid?.() === 0;
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, chromiumSandbox: !isRoot });
    return { host, home, root, browser };
}

/** Closes what startHost started; safe after a start that failed half-way. */
export async function stopHost({ host, home, browser } = {}) {
    await browser?.close();
    if (host && host.exitCode === null) {
        host.stdin.end();
        await once(host, "exit");
    }
    if (home)
        rmSync(home, { recursive: true, force: true });
}

/** Calls the page's "veltane" native function with args on the page's lane; resolves with its reply. */
export function veltane(page, ...args) {
    return veltaneOn(page, "", ...args);
}

/** The same on one of the page's lanes of calls ("" the page's own, "notes" the notes'). */
export function veltaneOn(page, lane, ...args) {
    return page.evaluate(async ([lane, args]) => {
        const { getNativeFunction } = await import("./juce/index.js");
        return getNativeFunction("veltane", lane)(...args);
    }, [lane, args]);
}

/** Asks for state objects until one passes check, at most tries of them; resolves with it, or null. */
export async function snapshotUntil(page, check, tries) {
    for (let i = 0; i < tries; ++i) {
        const state = await veltane(page, "snapshot");
        if (check(state))
            return state;
    }
    return null;
}
