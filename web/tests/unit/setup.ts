import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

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
