import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";
import { ThemeToggle } from "@/components/ThemeToggle";
import { EARLY_SCRIPT } from "@/lib/theme";

const root = document.documentElement;

function runEarlyScript() {
  // The script runs as inline document script; here it runs in the test window's scope.
  new Function(EARLY_SCRIPT)();
}

describe("early script", () => {
  it.each([
    ["warm", "warm", "light"],
    ["atelier", "warm", "light"],
    ["darkroom", "darkroom", "dark"],
    ["lightroom", "darkroom", "dark"],
    ["Warm", "darkroom", "dark"],
    [null, "darkroom", "dark"],
  ])("stored theme %j gives %s", (stored, theme, scheme) => {
    if (stored !== null) window.localStorage.setItem("zarvo.theme", stored);
    runEarlyScript();
    expect(root.getAttribute("data-theme")).toBe(theme);
    expect(root.style.colorScheme).toBe(scheme);
  });

  it.each([
    ["en", "en"],
    ["de", "de"],
    ["EN", "de"],
    ["fr", "de"],
  ])("stored locale %j leaves lang %s", (stored, lang) => {
    window.localStorage.setItem("zarvo.locale", stored);
    runEarlyScript();
    expect(root.getAttribute("lang")).toBe(lang);
  });

  it("ignores a storage failure and leaves the document German and dark", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(runEarlyScript).not.toThrow();
    expect(root.getAttribute("lang")).toBe("de");
    expect(root.hasAttribute("data-theme")).toBe(false);
  });
});

function renderToggle() {
  return render(
    <I18nProvider>
      <ThemeToggle />
    </I18nProvider>,
  );
}

describe("ThemeToggle", () => {
  it("applies an old stored name without writing it back until a theme is picked", () => {
    window.localStorage.setItem("zarvo.theme", "atelier");
    renderToggle();
    expect(root.getAttribute("data-theme")).toBe("warm");
    expect(root.style.colorScheme).toBe("light");
    expect(window.localStorage.getItem("zarvo.theme")).toBe("atelier");
    expect(screen.getByRole("button", { name: "Soft Warm" }).className).toContain("is-active");

    act(() => screen.getByRole("button", { name: "Studio Dark" }).click());
    expect(window.localStorage.getItem("zarvo.theme")).toBe("darkroom");
    expect(root.getAttribute("data-theme")).toBe("darkroom");
    expect(root.style.colorScheme).toBe("dark");
    expect(screen.getByRole("button", { name: "Studio Dark" }).className).toContain("is-active");
  });

  it("switches the language and relabels both toggles", () => {
    renderToggle();
    expect(screen.getByRole("group", { name: "Sprache wechseln" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "DE" }).className).toContain("is-active");
    act(() => screen.getByRole("button", { name: "EN" }).click());
    expect(screen.getByRole("group", { name: "Switch language" })).toBeTruthy();
    expect(screen.getByRole("group", { name: "Switch color theme" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "EN" }).className).toContain("is-active");
    expect(screen.getByRole("button", { name: "DE" }).className).not.toContain("is-active");
  });
});
