// Platform workaround: the framework's Linux web view has no script library of its own; this
// module stands in for its juce/index.js (see web/Bridge.h, which serves it).
//
// The page's side of the editor's native functions. Each call is one POST to the editor's
// loopback bridge. Calls bound to the same lane leave one after another in the order they were
// made (one promise chain per lane), so "begin", "set" and "end" reach the editor in order even
// when nobody awaits them; a call on another lane does not wait for them.

const endpoint = new URL("../__native", import.meta.url);
const lanes = new Map();

async function send(name, params) {
    const response = await fetch(endpoint, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ name, params }),
        cache: "no-store",
        credentials: "omit",
    });
    if (!response.ok)
        throw new Error(`native function "${name}" failed: ${response.status}`);
    return response.json();
}

/**
 * A function whose calls reach the editor's native function `name` and resolve with its reply.
 * Without a lane, calls share the page's one lane, as the framework's own library does.
 */
export function getNativeFunction(name, lane = "") {
    return (...params) => {
        const result = (lanes.get(lane) ?? Promise.resolve()).then(() => send(name, params));
        // A failed call must not stop the ones queued behind it.
        lanes.set(lane, result.catch(() => undefined));
        return result;
    };
}
