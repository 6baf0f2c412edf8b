// The test host and Debian's chromium for the page's browser tests and benchmark. The host runs the
// real processor behind the bridge with a HOME of its own and prints its root URL first.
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

/** Starts TRELL_TEST_HOST; resolves with its root URL, its HOME and a stop function. */
export async function startHost(label) {
    if (!process.env.TRELL_TEST_HOST) throw new Error("TRELL_TEST_HOST must name the test host");
    // The host's ratings and user presets go to a home of its own, never the user's.
    const home = mkdtempSync(join(tmpdir(), `trell-${label}-home-`));
    const host = spawn(process.env.TRELL_TEST_HOST, [], {
        stdio: ["pipe", "pipe", "inherit"],
        // No display: the framework would fall back to :0, whose end would take the host with it.
        env: { ...process.env, HOME: home, DISPLAY: ":no-display" },
    });
    const root = await firstLine(host.stdout);
    const stop = async () => {
        if (host.exitCode === null) {
            host.stdin.end();
            await once(host, "exit");
        }
        rmSync(home, { recursive: true, force: true });
    };
    return { root, home, stop };
}

/** Debian's chromium, headless; its sandbox cannot run as root, so playwright drops it there. */
export function launchChromium() {
    const isRoot = process.getuid?.() === 0;
    return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, chromiumSandbox: !isRoot });
}
