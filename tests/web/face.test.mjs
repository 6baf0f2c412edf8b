// The face from the embedded archive, served by the test host, in Debian's chromium. The bridge
// script is replaced by an empty module so the face runs alone; where a test needs the bridge, a
// stub window.Engine records every call the face makes and shows each set value back, as the
// bridge does. TRELL_TEST_HOST names the host program.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startHost, stopHost } from "./harness.mjs";

let running, root, browser;

before(async () => {
    running = await startHost("face");
    ({ root, browser } = running);
});

after(() => stopHost(running));

// The stub bridge: records calls as strings and echoes set values to the face like the real one.
function stubEngine() {
    window.engineCalls = [];
    window.Engine = {
        set(name, value) {
            window.engineCalls.push(`set ${name} ${Math.round(value * 1000) / 1000}`);
            window.VeltaneView.apply({ [name]: value });
        },
        readout: () => undefined,
        noteOn: (source, note) => window.engineCalls.push(`noteOn ${source} ${note}`),
        noteOff: (source) => window.engineCalls.push(`noteOff ${source}`),
        release: () => window.engineCalls.push("release"),
        preset: (index) => window.engineCalls.push(`preset ${index}`),
    };
}

// A fresh page on the face. options: width, engine (install the stub), storage (the stored face
// state to start from), init (extra script run before the page's own), touch, keyBedBudget (the key
// bed's frame budget in milliseconds).
async function openFace(options = {}) {
    const context = await browser.newContext({
        viewport: { width: options.width ?? 1280, height: 600 },
        hasTouch: Boolean(options.touch),
    });
    const page = await context.newPage();
    await page.route(/\/native\.js$/, (route) => route.fulfill({ contentType: "text/javascript", body: "export {};" }));
    if (options.storage !== undefined) {
        await page.addInitScript((value) => {
            if (!sessionStorage.getItem("seeded")) {
                localStorage.setItem("veltane-live-state-v1", value);
                sessionStorage.setItem("seeded", "1");
            }
        }, options.storage);
    }
    if (options.init) await page.addInitScript(options.init);
    // Chromium here draws WebGL in software, far slower than the bed's frame budget.
    if (options.keyBedBudget !== undefined)
        await page.addInitScript((ms) => { window.VeltaneKeyBedBudgetMs = ms; }, options.keyBedBudget);
    if (options.engine) await page.addInitScript(stubEngine);
    const response = await page.goto(root + "veltane-live.html?design=3");
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => window.VeltaneView && window.HeritageKnob);
    return { page, close: () => context.close() };
}

const value = (page, name) => page.evaluate((n) => window.VeltaneView.value(n), name);
const calls = (page) => page.evaluate(() => window.engineCalls.splice(0));
const centreOf = async (page, selector) => {
    const box = await page.locator(selector).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};
const control = (name) => `[data-control="${name}"].control`;
const key = (note) => `.key[data-note="${note}"]`;

describe("layout and scaling", () => {
    test("the plane is scaled by the view's width and keeps its aspect", async () => {
        for (const [width, scale] of [[1280, 0.625], [1024, 0.5], [2048, 1]]) {
            const { page, close } = await openFace({ width });
            const seen = await page.evaluate(() => ({
                transform: document.getElementById("instrument").style.transform,
                height: document.getElementById("stage").getBoundingClientRect().height,
                title: document.title,
            }));
            assert.equal(seen.transform, `scale(${scale})`);
            assert.equal(seen.height, 765 * scale);
            assert.equal(seen.title, "Veltane · Pedalboard Atelier");
            await close();
        }
    });

    test("fifteen named layouts, the shipped one as its table gives it", async () => {
        const { page, close } = await openFace();
        const seen = await page.evaluate(() => {
            const layouts = window.VeltaneLayouts;
            const atelier = layouts[2];
            const byId = Object.fromEntries(atelier.controls.map((c) => [c.id, c]));
            const names = Object.keys(window.VeltaneView.nodes);
            return {
                names: layouts.map((l) => l.name),
                look: [atelier.metal, atelier.accent],
                grain: byId.Grain, spaceMix: byId["Space mix"], preset: byId.Preset, output: byId.Output,
                moduleButtons: names.filter((n) => n.startsWith("Module")),
                controls: names.length,
                advanced: document.querySelector('[data-control="Advanced"]').style.cssText,
            };
        });
        assert.deepEqual(seen.names, ["Copper Relic", "Walnut Original", "Pedalboard Atelier", "Tape Salon",
            "Orange Works", "Polar Studio", "Midnight Coachwork", "Olive Field", "Bordeaux Piano", "Space Age Pearl",
            "Graphite Architecture", "Teak Broadcast", "Indigo Ceramic", "Amber Laboratory", "Silver Ribbon"]);
        assert.deepEqual(seen.look, ["silver", "#ffd698"]);
        assert.deepEqual(seen.grain, { id: "Grain", kind: "knob", x: 648.5, y: 109.5, w: 103, h: 103 });
        assert.deepEqual(seen.spaceMix, { id: "Space mix", kind: "knob", x: 1890.5, y: 269.5, w: 47, h: 47 });
        assert.deepEqual(seen.output, { id: "Output", kind: "knob", x: 1056.5, y: 263.5, w: 77, h: 77 });
        assert.deepEqual(seen.preset, { id: "Preset", kind: "preset", x: 818, y: 175, w: 406, h: 66 });
        // 8 + 16 knobs, time, output, glide, two wheels, the preset box and Advanced; no module buttons.
        assert.equal(seen.controls, 31);
        assert.deepEqual(seen.moduleButtons, []);
        assert.match(seen.advanced, /left: 99px; top: 429px; width: 132px; height: 37px; transform: rotate\(6deg\)/);
        await close();
    });

    test("the design query picks a layout, clamped, layout 1 when missing", async () => {
        const { page, close } = await openFace();
        for (const [query, title] of [["", "Copper Relic"], ["?design=x", "Copper Relic"], ["?design=15", "Silver Ribbon"],
            ["?design=99", "Silver Ribbon"], ["?design=-4", "Copper Relic"], ["?design=3", "Pedalboard Atelier"]]) {
            await page.goto(root + "veltane-live.html" + query);
            assert.equal(await page.title(), "Veltane · " + title, query);
        }
        await close();
    });

    test("captions: module words dropped, frequency shortened, names under the wheels", async () => {
        const { page, close } = await openFace();
        const captions = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll(".caption")]
            .map((c) => [c.dataset.control, c.textContent])));
        assert.equal(captions["Scan frequency"], "FREQ");
        assert.equal(captions["Delay feedback"], "FEEDBACK");
        assert.equal(captions.Drive, "DRIVE");
        assert.equal(captions["Pitch wheel"], "PITCH");
        assert.equal(captions["Modulation wheel"], "MOD");
        assert.equal(captions.Advanced, undefined); // the view switch carries its own lettering
        await close();
    });
});

describe("controls", () => {
    test("a knob dragged past its end stops at 100 and comes back at once", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Output"));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 100, { steps: 5 }); // 65 + 62 would be 127
        assert.equal(await value(page, "Output"), 100);
        await page.mouse.move(at.x, at.y - 90);
        // No wind-up: ten pixels down from the top is 100 - 6.2 at once.
        assert.equal(await value(page, "Output"), 93.8);
        await page.mouse.up();
        const sent = await calls(page);
        assert.equal(sent.at(-1), "set Output 93.8");
        assert.ok(sent.includes("set Output 100"));
        await close();
    });

    test("Shift slows a drag to 0.12 per pixel; arrows, Home and End step the focused knob", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Drive"));
        await page.keyboard.down("Shift");
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 50, { steps: 4 });
        await page.mouse.up();
        await page.keyboard.up("Shift");
        assert.ok(Math.abs((await value(page, "Drive")) - (28 + 6)) < 1e-9);

        await page.focus(control("Drive"));
        const steps = [["ArrowUp", 39], ["Shift+ArrowDown", 38], ["ArrowLeft", 33], ["End", 100], ["ArrowRight", 100], ["Home", 0]];
        for (const [press, expected] of steps) {
            await page.keyboard.press(press);
            assert.ok(Math.abs((await value(page, "Drive")) - expected) < 1e-9, press);
        }
        await close();
    });

    test("a double click gives a control its rest value", async () => {
        const { page, close } = await openFace({ engine: true });
        for (const [name, rest] of [["Output", 65], ["Drive tone", 50], ["Space", 35]]) {
            await page.focus(control(name));
            await page.keyboard.press("End");
            await page.dblclick(control(name));
            assert.equal(await value(page, name), rest, name);
            assert.equal((await calls(page)).at(-1), `set ${name} ${rest}`);
        }
        await close();
    });

    test("the pitch wheel springs back to 50 after a drag, an arrow key and a lost capture", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Pitch wheel"));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 20);
        assert.equal(await value(page, "Pitch wheel"), 62.4);
        await page.mouse.up();
        assert.equal(await value(page, "Pitch wheel"), 50);
        assert.equal((await calls(page)).at(-1), "set Pitch wheel 50");

        await page.keyboard.down("ArrowUp");
        assert.equal(await value(page, "Pitch wheel"), 55);
        await page.keyboard.up("ArrowUp");
        assert.equal(await value(page, "Pitch wheel"), 50);

        // Capture lost without a pointer up (another window took the pointer) ends the drag too.
        await calls(page);
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 30);
        await page.evaluate(() => {
            const wheel = document.querySelector('[data-control="Pitch wheel"].control');
            wheel.dispatchEvent(new PointerEvent("lostpointercapture", { pointerId: 1, bubbles: true }));
        });
        assert.equal(await value(page, "Pitch wheel"), 50);
        await page.mouse.move(at.x, at.y - 60);
        assert.equal(await value(page, "Pitch wheel"), 50); // the drag is over
        await page.mouse.up();
        await close();
    });

    test("the modulation wheel stays where it is let go", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Modulation wheel"));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 50);
        await page.mouse.up();
        assert.equal(await value(page, "Modulation wheel"), 31);
        await close();
    });

    test("the glide switch asks for 100 when off and 0 when on, Enter as a click, Space does nothing", async () => {
        const { page, close } = await openFace({ engine: true });
        await page.click(control("Glide"));
        assert.deepEqual(await calls(page), ["set Glide 100"]);
        await page.focus(control("Glide"));
        await page.keyboard.press("Enter");
        await page.keyboard.press(" ");
        assert.deepEqual(await calls(page), ["set Glide 0"]);
        await close();
    });

    test("the tooltip names the control and its value, above it", async () => {
        const { page, close } = await openFace({ engine: true });
        await page.hover(control("Output"));
        const tip = await page.evaluate(() => {
            const t = document.getElementById("tooltip");
            return { text: t.textContent, hidden: t.hidden, left: t.style.left, top: t.style.top };
        });
        assert.deepEqual(tip, { text: "Output · 65%", hidden: false, left: "1095px", top: "226.5px" });
        await page.evaluate(() => { window.Engine.readout = (name, v) => `${v} dB`; });
        await page.hover(control("Space mix"));
        assert.equal(await page.textContent("#tooltip"), "Space mix · 50 dB");
        // The right-most controls keep their tip inside the plane.
        assert.equal(await page.evaluate(() => document.getElementById("tooltip").style.left), "1840px");
        await close();
    });
});

describe("keyboard", () => {
    test("49 keys labelled C3 to C7, white keys 1/29 of the bed, black keys 0.63 wide and 56 % tall", async () => {
        const { page, close } = await openFace();
        const keys = await page.evaluate(() => {
            const bed = document.getElementById("keyboard");
            return {
                bed: [bed.offsetWidth, bed.offsetHeight],
                keys: [...bed.querySelectorAll(".key")].map((k) => ({
                    label: k.getAttribute("aria-label"), black: k.classList.contains("black"),
                    left: k.offsetLeft, width: k.offsetWidth, height: k.offsetHeight,
                })),
            };
        });
        const [width, height] = keys.bed;
        const white = width / 29;
        assert.equal(keys.keys.length, 49);
        assert.equal(keys.keys.filter((k) => !k.black).length, 29);
        assert.equal(keys.keys[0].label, "C3");
        assert.equal(keys.keys[1].label, "C sharp3");
        assert.equal(keys.keys[12].label, "C4");
        assert.equal(keys.keys[48].label, "C7");
        // Layout sizes are whole pixels; a pixel either way is the browser's rounding.
        for (const k of keys.keys.filter((k) => !k.black)) assert.ok(Math.abs(k.width - white) <= 1);
        const cSharp = keys.keys[1], fSharp = keys.keys[6];
        assert.ok(Math.abs(cSharp.width - 0.63 * white) <= 1);
        assert.ok(Math.abs(cSharp.height - 0.56 * height) <= 1);
        assert.ok(Math.abs(cSharp.left - 0.68 * white) <= 1); // 0.32 before the first boundary
        assert.ok(Math.abs(fSharp.left - (4 - 0.32) * white) <= 1); // after C, D, E and F
        await close();
    });

    test("a pointer plays a key, a glissando re-strikes each key, Enter plays the focused key", async () => {
        const { page, close } = await openFace({ engine: true });
        const c4 = await centreOf(page, key(60));
        // Low on the white keys, below the black ones, so the slide crosses C4 then D4.
        const box = await page.locator(key(62)).boundingBox();
        const low = box.y + box.height * 0.85;
        await page.mouse.move(c4.x, low);
        await page.mouse.down();
        const pressed = await page.evaluate(() => document.querySelector('.key[data-note="60"]').classList.contains("pressed"));
        await page.mouse.move(box.x + box.width / 2, low, { steps: 3 });
        await page.mouse.up();
        const sent = await calls(page);
        assert.equal(pressed, true);
        assert.deepEqual(sent.map((c) => c.replace(/p\d+/, "p")), ["noteOn p 60", "noteOff p", "noteOn p 62", "noteOff p"]);

        await page.focus(key(60));
        await page.keyboard.down("Enter");
        await page.keyboard.down("Enter"); // a key repeat strikes nothing more
        await page.keyboard.up("Enter");
        assert.deepEqual(await calls(page), ["noteOn enter 60", "noteOff enter"]);
        await close();
    });

    test("two pointers on one key each play it as their own source", async () => {
        const { page, close } = await openFace({ engine: true, touch: true });
        const c4 = await centreOf(page, key(64));
        const cdp = await page.context().newCDPSession(page);
        const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
        await touch("touchStart", [{ x: c4.x, y: c4.y, id: 1 }]);
        await touch("touchStart", [{ x: c4.x, y: c4.y, id: 1 }, { x: c4.x + 2, y: c4.y, id: 2 }]);
        await touch("touchEnd", [{ x: c4.x + 2, y: c4.y, id: 2 }]);
        const oneLifted = await page.evaluate(() => document.querySelector('.key[data-note="64"]').classList.contains("pressed"));
        await touch("touchEnd", []);
        const sent = await calls(page);
        const sources = new Set(sent.map((c) => c.split(" ")[1]));
        assert.equal(sent.filter((c) => c.startsWith("noteOn")).length, 2);
        assert.ok(sent.every((c) => c.startsWith("noteOff") || c.endsWith(" 64")));
        assert.equal(sent.filter((c) => c.startsWith("noteOff")).length, 2);
        assert.equal(sources.size, 2);
        assert.equal(oneLifted, true);
        await close();
    });

    test("a key whose pointer capture is lost without a pointer up ends its note", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, key(72));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.evaluate(() => {
            const held = document.querySelector('.key[data-note="72"]');
            held.dispatchEvent(new PointerEvent("lostpointercapture", { pointerId: 1, bubbles: true }));
        });
        const sent = (await calls(page)).map((c) => c.replace(/p\d+/, "p"));
        const pressed = await page.evaluate(() => document.querySelectorAll(".key.pressed").length);
        await page.mouse.up();
        assert.deepEqual(sent, ["noteOn p 72", "noteOff p"]);
        assert.equal(pressed, 0);
        assert.deepEqual(await calls(page), []); // the pointer up finds nothing left to end
        await close();
    });

    test("typing letters plays nothing", async () => {
        const { page, close } = await openFace({ engine: true });
        await page.focus(key(60));
        await page.keyboard.type("asdfghjkl");
        await page.mouse.click(5, 5);
        await page.keyboard.type("asdf zxcv");
        assert.deepEqual(await calls(page), []);
        await close();
    });

    test("losing the window releases every note and drag; Escape does too", async () => {
        const { page, close } = await openFace({ engine: true });
        for (const trigger of ["blur", "Escape"]) {
            const at = await centreOf(page, key(67));
            await page.mouse.move(at.x, at.y);
            await page.mouse.down();
            await page.focus(key(60));
            await page.keyboard.down("Enter");
            if (trigger === "blur") await page.evaluate(() => window.dispatchEvent(new Event("blur")));
            else await page.keyboard.press("Escape");
            const down = await page.evaluate(() => [...document.querySelectorAll(".key.pressed")].length);
            assert.equal(down, 0, trigger);
            assert.ok((await calls(page)).includes("release"), trigger);
            await page.keyboard.up("Enter");
            await page.mouse.up();
            // Nothing was left to end once everything was released.
            assert.deepEqual(await calls(page), [], trigger);
        }
        await close();
    });
});

describe("no browser in the instrument", () => {
    test("a right-click opens no menu of the view on the face; a text field keeps its own", async () => {
        const { page, close } = await openFace({ engine: true });
        await page.evaluate(() => {
            for (const [id, type] of [["field", "text"], ["box", "checkbox"]]) {
                const input = Object.assign(document.createElement("input"), { id, type });
                document.body.append(input);
            }
            // Runs after the face's own listener on the window, so it sees the face's decision.
            window.addEventListener("contextmenu", (event) => { window.menuRefused = event.defaultPrevented; });
        });
        for (const [selector, refused] of [[control("Drive"), true], [key(60), true], [".preset-select", true],
            ["#instrument", true], ["#box", true], ["#field", false]]) {
            const at = await centreOf(page, selector);
            await page.mouse.click(at.x, at.y, { button: "right" });
            assert.equal(await page.evaluate(() => window.menuRefused), refused, selector);
        }
        await close();
    });

    test("a file dragged onto the face is refused, so the view never opens it", async () => {
        const { page, close } = await openFace();
        const refused = await page.evaluate(() => {
            const target = document.getElementById("instrument");
            return ["dragover", "drop"].map((type) => {
                const data = new DataTransfer();
                data.items.add(new File(["<VELTANE/>"], "preset.xml", { type: "text/xml" }));
                const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
                target.dispatchEvent(event);
                return event.defaultPrevented;
            });
        });
        assert.deepEqual(refused, [true, true]);
        await close();
    });

    test("a captured drag outlives the window's focus, which the view drops as the pointer leaves it", async () => {
        const { page, close } = await openFace({ engine: true });
        const leaveWindow = () => page.evaluate(() => {
            document.hasFocus = () => false;
            document.activeElement.dispatchEvent(new FocusEvent("blur"));
            window.dispatchEvent(new Event("blur"));
        });
        for (const [name, atRelease] of [["Drive", 24.8], ["Pitch wheel", 50]]) {
            const at = await centreOf(page, control(name));
            await page.focus(control(name));
            await page.keyboard.press("Home");
            await page.mouse.move(at.x, at.y);
            await page.mouse.down();
            await page.mouse.move(at.x, at.y - 20);
            await leaveWindow();
            await page.mouse.move(at.x, at.y - 40);
            assert.equal(await value(page, name), 24.8, name);
            assert.equal(await page.locator("#tooltip").isVisible(), true, name);
            await page.mouse.up();
            assert.equal(await value(page, name), atRelease, name);
            await page.mouse.move(at.x, at.y - 60);
            assert.equal(await value(page, name), atRelease, name); // the drag ended at its up
            await page.evaluate(() => delete document.hasFocus);
        }
        await close();
    });

    test("a drag whose release went to another window ends at the first move without the button", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Drive"));
        await page.focus(control("Drive"));
        await page.keyboard.press("Home");
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 20);
        await page.evaluate(() => {
            document.hasFocus = () => false;
            window.dispatchEvent(new Event("blur"));
        });
        // The release is lost: the next move arrives with no button held.
        await page.evaluate(({ selector, x, y }) => {
            document.querySelector(selector).dispatchEvent(new PointerEvent("pointermove",
                { pointerId: 1, pointerType: "mouse", isPrimary: true, buttons: 0, clientX: x, clientY: y, bubbles: true }));
        }, { selector: control("Drive"), x: at.x, y: at.y - 60 });
        assert.equal(await value(page, "Drive"), 12.4);
        assert.equal(await page.locator("#tooltip").isVisible(), false);
        await page.mouse.move(at.x, at.y - 80);
        assert.equal(await value(page, "Drive"), 12.4); // the drag is over
        await page.mouse.up();
        await page.evaluate(() => delete document.hasFocus);
        await close();
    });

    test("a drag still ends when the focus moves to another control within the page", async () => {
        const { page, close } = await openFace({ engine: true });
        const at = await centreOf(page, control("Pitch wheel"));
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.move(at.x, at.y - 20);
        await page.focus(control("Modulation wheel"));
        assert.equal(await value(page, "Pitch wheel"), 50);
        await page.mouse.move(at.x, at.y - 40);
        assert.equal(await value(page, "Pitch wheel"), 50);
        await page.mouse.up();
        await close();
    });
});

describe("stored face state", () => {
    const rest = { Drive: 28, Output: 65, "Pitch wheel": 50, "Drive tone": 50 };
    const cases = [
        { name: "corrupt", stored: "{\"Drive\": 40,", expect: rest },
        { name: "hostile", stored: '{"__proto__": {"polluted": true, "Drive": 99}, "constructor": {"prototype": {"polluted": true}}, "Drive": "90", "Output": null, "toString": 3}', expect: rest },
        { name: "not an object", stored: "[1, 2, 3]", expect: rest },
        { name: "good", stored: JSON.stringify({ Drive: 40, Output: 250, "Pitch wheel": 10, "Drive tone": -3, Nonsense: 7 }),
            expect: { Drive: 40, Output: 100, "Pitch wheel": 50, "Drive tone": 0 } },
    ];
    for (const c of cases) {
        test(`a ${c.name} stored state`, async () => {
            const { page, close } = await openFace({ storage: c.stored });
            const seen = await page.evaluate((names) => ({
                values: Object.fromEntries(names.map((n) => [n, window.VeltaneView.value(n)])),
                polluted: [({}).polluted, Object.prototype.polluted, window.VeltaneView.nodes.polluted],
            }), Object.keys(c.expect));
            assert.deepEqual(seen.values, c.expect);
            assert.deepEqual(seen.polluted, [undefined, undefined, undefined]);
            await close();
        });
    }

    test("the silent study keeps its values across a reload", async () => {
        const { page, close } = await openFace();
        await page.focus(control("Lofi"));
        await page.keyboard.press("End");
        await page.focus(control("Pitch wheel"));
        await page.keyboard.down("ArrowUp");
        await page.waitForFunction(() => JSON.parse(localStorage.getItem("veltane-live-state-v1") || "{}").Lofi === 100);
        await page.reload();
        await page.waitForFunction(() => window.VeltaneView);
        assert.equal(await value(page, "Lofi"), 100);
        assert.equal(await value(page, "Pitch wheel"), 50);
        await close();
    });
});

describe("rendering", () => {
    test("with WebGL2 the key bed draws under transparent keys; without it the DOM keys draw", async () => {
        const withGl = await openFace({ keyBedBudget: 1e9 });
        await withGl.page.waitForFunction(() => document.getElementById("instrument").dataset.keyBed);
        const solid = await withGl.page.evaluate(() => ({
            solid: document.getElementById("instrument").classList.contains("solid-lower-section"),
            bed: Boolean(document.querySelector("canvas.key-bed")),
            key: getComputedStyle(document.querySelector(".key.white")).backgroundImage,
        }));
        await withGl.close();
        assert.deepEqual(solid, { solid: true, bed: true, key: "none" });

        const noGl = await openFace({
            init: () => {
                const original = HTMLCanvasElement.prototype.getContext;
                HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                    return kind === "webgl2" ? null : original.call(this, kind, ...rest);
                };
            },
        });
        await noGl.page.waitForFunction(() => document.getElementById("instrument").dataset.keyBed);
        const dom = await noGl.page.evaluate(() => ({
            solid: document.getElementById("instrument").classList.contains("solid-lower-section"),
            bed: Boolean(document.querySelector("canvas.key-bed")),
            key: getComputedStyle(document.querySelector(".key.white")).backgroundImage,
        }));
        await noGl.close();
        assert.equal(dom.solid, false);
        assert.equal(dom.bed, false);
        assert.match(dom.key, /key-ivory\.png/);

        // A bed whose first frame misses the budget gives way to the DOM keys.
        const slow = await openFace({ keyBedBudget: 1e-6 });
        await slow.page.waitForFunction(() => document.getElementById("instrument").dataset.keyBed);
        const slowSeen = await slow.page.evaluate(() => ({
            bed: document.getElementById("instrument").dataset.keyBed,
            solid: document.getElementById("instrument").classList.contains("solid-lower-section"),
            canvas: Boolean(document.querySelector("canvas.key-bed")),
        }));
        await slow.close();
        assert.deepEqual(slowSeen, { bed: "dom-slow", solid: false, canvas: false });
    });

    test("the key bed draws while a key moves, then stops", async () => {
        const { page, close } = await openFace({ engine: true, keyBedBudget: 1e9 });
        await page.waitForFunction(() => Number(document.querySelector("canvas.key-bed")?.dataset.frames) >= 1);
        const frames = () => page.evaluate(() => Number(document.querySelector("canvas.key-bed").dataset.frames));
        const before = await frames();
        await page.focus(key(60));
        await page.keyboard.down("Enter");
        await page.waitForFunction((n) => Number(document.querySelector("canvas.key-bed").dataset.frames) > n + 3, before);
        await page.keyboard.up("Enter");
        // Software rendering is slow: wait until the count holds still (the bound ends a broken run).
        let settled = await frames();
        for (let i = 0; i < 100; ++i) {
            await page.waitForTimeout(400);
            const now = await frames();
            if (now === settled) break;
            settled = now;
        }
        // Two changes, at most 20 frames each.
        assert.ok(settled - before <= 40, `${settled - before} frames`);
        await page.waitForTimeout(600);
        assert.equal(await frames(), settled);
        await close();
    });

    test("nothing draws while the face is idle", async () => {
        const { page, close } = await openFace({
            keyBedBudget: 1e9,
            init: () => {
                window.frameCalls = 0;
                const request = window.requestAnimationFrame.bind(window);
                window.requestAnimationFrame = (fn) => request((t) => { window.frameCalls++; fn(t); });
            },
        });
        // Settled: the knobs are drawn from the filmstrip and the key bed has made its first frame.
        await page.evaluate(() => window.HeritageKnob.ready.catch(() => undefined));
        await page.waitForFunction(() => document.getElementById("instrument").dataset.keyBed);
        await page.waitForTimeout(1000);
        const settled = await page.evaluate(() => window.frameCalls);
        // The bridge's polls bring the same values and held keys again and again: nothing to draw.
        await page.evaluate(() => {
            window.polls = setInterval(() => {
                window.VeltaneView.apply({ Drive: 28, Output: 65, "Pitch wheel": 50 });
                window.VeltaneView.showHeld([]);
            }, 70);
        });
        await page.waitForTimeout(1500);
        await page.evaluate(() => clearInterval(window.polls));
        assert.equal(await page.evaluate(() => window.frameCalls), settled);
        // And a knob turned by the bridge redraws once, however many values arrive in one frame.
        const drawn = await page.evaluate(async () => {
            const start = window.frameCalls;
            for (let v = 0; v <= 100; v += 10) window.VeltaneView.apply({ Drive: v, Space: 100 - v });
            await new Promise((r) => setTimeout(r, 300));
            return window.frameCalls - start;
        });
        assert.ok(drawn >= 1 && drawn <= 3, `${drawn} frames`);
        await close();
    });

    test("a screenshot of the face at 1280 x 478 for review", async () => {
        const { page, close } = await openFace({ width: 1280, keyBedBudget: 1e9 });
        await page.setViewportSize({ width: 1280, height: 478 });
        await page.evaluate(() => window.HeritageKnob.ready.catch(() => undefined));
        await page.waitForFunction(() => document.getElementById("instrument").dataset.keyBed);
        await page.waitForTimeout(500);
        const folder = process.env.TRELL_ARTIFACTS ?? join(process.cwd(), "artifacts");
        mkdirSync(folder, { recursive: true });
        const shot = await page.screenshot({ path: join(folder, "face-chromium-1280.png") });
        assert.ok(shot.length > 50000); // a drawn face, not a blank page
        await close();
    });
});
