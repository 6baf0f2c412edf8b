// The one element builder of the page's module scripts. Every text from outside (preset names from
// user files, captions, the search text) goes in as text or attribute values, never as markup.

/** A new element: "text" sets its text, "class" its class, any other prop an attribute. */
export function element(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
        if (key === "text")
            e.textContent = value;
        else if (key === "class")
            e.className = value;
        else
            e.setAttribute(key, value);
    }
    e.append(...children);
    return e;
}
