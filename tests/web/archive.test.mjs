// The page archive holds exactly the page files that the start page loads: its style sheets and
// scripts, the modules those scripts import, and the data files they fetch by name (the pictures
// under "assets/" come from the art generator and are checked by its own test). A module left out
// of the archive would fail only in the application; a file packed but never loaded is dead weight.
// TRELL_PAGE_ARCHIVE names the built archive.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join, normalize } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const pageFolder = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "web", "page");

/** The member names of a zip archive, from its central directory. */
function members(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = bytes.length - 22;
    while (end >= 0 && view.getUint32(end, true) !== 0x06054b50)
        --end;
    assert.ok(end >= 0, "no end of central directory");
    const count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    const names = [];
    for (let i = 0; i < count; ++i) {
        assert.equal(view.getUint32(at, true), 0x02014b50, "central directory entry");
        const nameLength = view.getUint16(at + 28, true);
        const extraLength = view.getUint16(at + 30, true);
        const commentLength = view.getUint16(at + 32, true);
        names.push(bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8"));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return names;
}

const matches = (text, pattern) => [...text.matchAll(pattern)].map((m) => m[1]);
const isLocal = (path) => !/^[a-z]+:|^\/\//i.test(path);

/** Every page file that loading "veltane-live.html" reaches, as archive paths. */
function loadedFiles() {
    const found = new Set(["veltane-live.html"]);
    const html = readFileSync(join(pageFolder, "veltane-live.html"), "utf8");
    const pending = [
        ...matches(html, /<link\b[^>]*\bhref="([^"]+)"/g),
        ...matches(html, /<script\b[^>]*\bsrc="([^"]+)"/g),
    ].filter(isLocal);
    while (pending.length) {
        const path = normalize(pending.shift());
        if (found.has(path))
            continue;
        found.add(path);
        if (!path.endsWith(".js"))
            continue;
        const script = readFileSync(join(pageFolder, path), "utf8");
        const imported = [
            ...matches(script, /\bimport\s+(?:[^"';]*?\bfrom\s*)?["']([^"']+)["']/g),
            ...matches(script, /\bimport\(\s*["']([^"']+)["']\s*\)/g),
        ].map((p) => join(dirname(path), p));
        // Data is fetched relative to the page, not to the script.
        const fetched = matches(script, /\bfetch\(\s*["']([^"']+)["']/g).filter((p) => !p.startsWith("assets/"));
        pending.push(...imported, ...fetched);
    }
    return [...found].sort();
}

test("the archive's page files are the files the start page loads", () => {
    assert.ok(process.env.TRELL_PAGE_ARCHIVE, "TRELL_PAGE_ARCHIVE must name the page archive");
    const packed = members(readFileSync(process.env.TRELL_PAGE_ARCHIVE)).filter((name) => !name.startsWith("assets/"));
    const loaded = loadedFiles();
    // The bridge's modules and the rack's shared ones are reached only through imports.
    for (const module of ["juce/index.js", "native/bridge.js", "native/element.js", "native/modules.js"])
        assert.ok(loaded.includes(module), `${module} is found through the imports`);
    assert.equal(new Set(packed).size, packed.length, "a member is packed twice");
    assert.deepEqual([...packed].sort(), loaded);
});
