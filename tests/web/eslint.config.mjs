// ESLint over the page's scripts: the recommended rules, browser globals, classic scripts except
// the module scripts. Run from the source root with --config pointing here.
import js from "@eslint/js";
import globals from "globals";

export default [
    js.configs.recommended,
    {
        files: ["web/page/**/*.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "script", globals: { ...globals.browser } },
    },
    {
        files: ["web/page/native.js", "web/page/native/**/*.js", "web/page/module-redesign.js", "web/page/juce/index.js"],
        languageOptions: { sourceType: "module" },
    },
    {
        files: ["tests/web/**/*.mjs", "bench/*.mjs"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.node, ...globals.browser } },
    },
];
