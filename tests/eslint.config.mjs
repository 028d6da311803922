// Lint rules of the stand-ins and the end-to-end harness: the recommended JavaScript set, with the
// globals of Node and of the page scripts the tests run in the web view.
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["node_modules/", "e2e/artifacts/"] },
  js.configs.recommended,
  {
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { "no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }] },
  },
];
