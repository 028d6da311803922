import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
// The page loads its shell bridge on first use. In a test that first load is a module transform
// by Vitest's server, which on a busy machine outlasts the one second a `vi.waitFor` gives the
// commands to arrive; loaded here, it is done before any test waits.
import "@/lib/shell-bridge";

// jsdom lays nothing out, so it has no ResizeObserver; the floating tools observe their own box.
if (typeof globalThis.ResizeObserver === "undefined") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.localStorage.clear();
  document.cookie = "zarvo.locale=; max-age=0; path=/";
  document.documentElement.setAttribute("lang", "de");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("style");
});
