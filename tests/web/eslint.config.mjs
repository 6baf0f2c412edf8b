// ESLint over the page's scripts: the recommended rules, browser globals, classic scripts except
// the module scripts. Run from the source root with --config pointing here.
//
// The page's scripts meet only through the globals of web/page/globals.mjs: touching any other
// capitalised member of `window`, or setting a global from a script that does not own it, fails.
import js from "@eslint/js";
import globals from "globals";
import { pageGlobals } from "../../web/page/globals.mjs";

const names = Object.keys(pageGlobals);
const either = (list) => `/^(${list.join("|")})$/`;
const contract = "the page's globals are those of web/page/globals.mjs";
const unknownGlobal = {
    selector: `MemberExpression[object.name='window'][property.name=/^[A-Z]/]:not([property.name=${either(names)}])`,
    message: `Not a page global: ${contract}.`,
};
const setting = (list) => ({
    selector: `AssignmentExpression > MemberExpression.left[object.name='window'][property.name=${either(list)}]`,
    message: `This script does not own that global: ${contract}.`,
});
const restrictions = (file) => {
    const others = names.filter((name) => !pageGlobals[name].includes(file));
    return { "no-restricted-syntax": ["error", unknownGlobal, ...(others.length ? [setting(others)] : [])] };
};
const setters = [...new Set(Object.values(pageGlobals).flat())];

export default [
    js.configs.recommended,
    {
        files: ["web/page/**/*.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "script", globals: { ...globals.browser } },
        rules: {
            "no-implicit-globals": "error",
            "no-restricted-globals": ["error", "globalThis", "self", "top", "parent", "frames"],
            ...restrictions(""),
        },
    },
    ...setters.map((file) => ({ files: [`web/page/${file}`], rules: restrictions(file) })),
    {
        files: ["web/page/native.js", "web/page/native/**/*.js", "web/page/module-redesign.js", "web/page/juce/index.js"],
        languageOptions: { sourceType: "module" },
    },
    {
        files: ["tests/web/**/*.mjs", "bench/*.mjs", "web/page/globals.mjs"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.node, ...globals.browser } },
    },
];
