import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.localStorage.clear();
  document.cookie = "zarvo.locale=; max-age=0; path=/";
  document.documentElement.setAttribute("lang", "de");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("style");
});
