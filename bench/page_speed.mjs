// Speed of the page as the editor, against the test host's real processor in Debian's chromium:
// how many "set" calls a fast knob drag sends per animation frame, the page's own script time per
// poll, and the message thread's share of a core while the page polls. Prints the figures; not a test.
// Usage: node bench/page_speed.mjs build/tests/web/web_test_host   (from the source root, after the
// page tests' npm packages are installed).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "../tests/web/node_modules/playwright-core/index.mjs";

const hostProgram = process.argv[2];
const home = mkdtempSync(join(tmpdir(), "trell-page-speed-"));
const host = spawn(hostProgram, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, HOME: home } });
const root = await new Promise((resolve) => host.stdout.once("data", (d) => resolve(String(d).split("\n")[0].trim())));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, chromiumSandbox: process.getuid?.() !== 0 });
const page = await browser.newPage({ viewport: { width: 1280, height: 478 } });
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");

async function hostCall(...params) {
    const r = await fetch(root + "__native", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ name: "testHost", params }) });
    return r.json();
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// CPU seconds of the host's message thread (the main thread: its task id is the process id).
function messageThreadSeconds() {
    const fields = readFileSync(`/proc/${host.pid}/task/${host.pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime in clock ticks of 1/100 s
}
const scriptSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ScriptDuration").value;

await page.goto(root + "veltane-live.html?design=3");
await page.waitForFunction(() => window.Engine !== undefined);
await sleep(1000);

// Polling: script time and message-thread time over 10 s of polls (nothing else happening).
await hostCall("calls");
const script0 = await scriptSeconds(), thread0 = messageThreadSeconds(), t0 = Date.now();
await sleep(10000);
const script1 = await scriptSeconds(), thread1 = messageThreadSeconds(), seconds = (Date.now() - t0) / 1000;
const polls = (await hostCall("calls")).filter((c) => c[0] === "snapshot").length;
console.log(`polls: ${polls} in ${seconds.toFixed(1)} s`);
console.log(`page script time per poll: ${((1000 * (script1 - script0)) / polls).toFixed(3)} ms`);
console.log(`message thread while polling: ${((100 * (thread1 - thread0)) / seconds).toFixed(2)} % of a core`);

// A fast drag of "Output": 240 pointer moves over about 2 s; count frames and "set" calls.
const box = await page.$eval("[data-control='Output']", (e) => { const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
await page.evaluate(() => { window.frameCount = 0; const count = () => { ++window.frameCount; requestAnimationFrame(count); }; requestAnimationFrame(count); });
await page.mouse.move(box.x, box.y);
await page.mouse.down();
await hostCall("calls");
const f0 = await page.evaluate(() => window.frameCount);
for (let i = 0; i < 240; ++i) {
    await page.mouse.move(box.x, box.y + (i % 120 < 60 ? -(i % 60) : (i % 60) - 60));
    await sleep(8);
}
const f1 = await page.evaluate(() => window.frameCount);
await page.mouse.up();
await sleep(200);
const sets = (await hostCall("calls")).filter((c) => c[0] === "set" && c[1] === "volume").length;
console.log(`drag: 240 pointer moves, ${f1 - f0} animation frames, ${sets} "set" calls (${(sets / (f1 - f0)).toFixed(2)} per frame)`);

await browser.close();
host.stdin.end();
rmSync(home, { recursive: true, force: true });
