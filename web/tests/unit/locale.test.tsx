import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n } from "@/components/I18nProvider";
import { getJobStatusLabel, normalizeAppLocale } from "@/lib/i18n";

describe("normalizeAppLocale", () => {
  it.each([
    ["en", "en"],
    ["de", "de"],
    ["EN", "de"],
    [" en", "de"],
    ["fr", "de"],
    [null, "de"],
    [undefined, "de"],
    [1, "de"],
  ])("%j gives %s", (value, expected) => {
    expect(normalizeAppLocale(value)).toBe(expected);
  });
});

describe("getJobStatusLabel", () => {
  it.each([
    ["queued", "Warteschlange", "Queued"],
    ["processing", "In Bearbeitung", "Processing"],
    ["completed", "Abgeschlossen", "Completed"],
    ["failed", "Fehlgeschlagen", "Failed"],
    ["partial", "Teilweise abgeschlossen", "Partially completed"],
    ["archived", "archived", "archived"],
    ["toString", "toString", "toString"],
  ])("%s", (status, german, english) => {
    expect(getJobStatusLabel(status, "de")).toBe(german);
    expect(getJobStatusLabel(status, "en")).toBe(english);
  });
});

// Records every cookie string the page writes, attributes included (reading the cookie drops them).
function spyOnCookieWrites(): string[] {
  const writes: string[] = [];
  const descriptor = Object.getOwnPropertyDescriptor(Document.prototype, "cookie")!;
  vi.spyOn(document, "cookie", "set").mockImplementation((value: string) => {
    writes.push(value);
    descriptor.set!.call(document, value);
  });
  return writes;
}

const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider>{children}</I18nProvider>;

describe("I18nProvider", () => {
  it("starts in German and writes the locale to storage, cookie and the document", () => {
    const writes = spyOnCookieWrites();
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe("de");
    expect(window.localStorage.getItem("zarvo.locale")).toBe("de");
    expect(writes).toEqual(["zarvo.locale=de; path=/; max-age=31536000; samesite=lax"]);
    expect(document.documentElement.lang).toBe("de");
  });

  it("restores a stored English locale without writing German first", () => {
    window.localStorage.setItem("zarvo.locale", "en");
    const writes = spyOnCookieWrites();
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe("en");
    expect(writes).toEqual(["zarvo.locale=en; path=/; max-age=31536000; samesite=lax"]);
    expect(document.documentElement.lang).toBe("en");
  });

  it("treats an upper-case stored value as German and overwrites it", () => {
    window.localStorage.setItem("zarvo.locale", "EN");
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe("de");
    expect(window.localStorage.getItem("zarvo.locale")).toBe("de");
  });

  it("switches at once and re-renders its consumers", () => {
    function Probe() {
      const { locale, setLocale } = useI18n();
      return (
        <button type="button" onClick={() => setLocale(locale === "de" ? "en" : "de")}>
          {locale}
        </button>
      );
    }
    const writes = spyOnCookieWrites();
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("en");
    expect(window.localStorage.getItem("zarvo.locale")).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(writes.at(-1)).toBe("zarvo.locale=en; path=/; max-age=31536000; samesite=lax");
  });

  it("keeps working when storage refuses access", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe("de");
  });

  it("useI18n outside the provider fails with its own message", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useI18n())).toThrow("useI18n must be used inside I18nProvider.");
  });
});
