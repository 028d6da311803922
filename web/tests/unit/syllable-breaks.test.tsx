import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "@/components/I18nProvider";
import { PublicFooter } from "@/components/PublicFooter";
import { SyllableBreaksProvider } from "@/components/SyllableBreaks";
import { germanSyllableBreaks } from "@/lib/german-syllable-breaks";
import { SOFT_HYPHEN, applySyllableBreaks, longWordsOf } from "@/lib/syllable-breaks";

const visible = (text: string) => text.replaceAll(SOFT_HYPHEN, "|");

describe("syllable breaks", () => {
  const breaks = germanSyllableBreaks();

  it("break the long German words of legal titles and footer labels at syllables", () => {
    expect(visible(breaks.Auftragsverarbeitungsvertrag)).toBe("Auf|trags|ver|ar|bei|tungs|ver|trag");
    expect(visible(breaks.Unterauftragsverarbeiter)).toBe("Un|ter|auf|trags|ver|ar|bei|ter");
    expect(visible(breaks.Nutzungsbedingungen)).toBe("Nut|zungs|be|din|gun|gen");
    // Every entry is its word plus soft hyphens, and only long words are listed.
    for (const [word, broken] of Object.entries(breaks)) {
      expect(broken.replaceAll(SOFT_HYPHEN, "")).toBe(word);
      expect(word.length).toBeGreaterThanOrEqual(12);
    }
  });

  it("leave the contact address, short words and unknown words alone", () => {
    expect(Object.keys(breaks).some((word) => word.includes("velmora"))).toBe(false);
    expect(applySyllableBreaks("Datenschutz", breaks)).toBe("Datenschutz");
    const text = "Der Nutzungsbedingungenkatalog, nicht die Nutzungsbedingungen.";
    expect(visible(applySyllableBreaks(text, breaks))).toBe(
      "Der Nutzungsbedingungenkatalog, nicht die Nut|zungs|be|din|gun|gen.",
    );
    expect(longWordsOf(["Über uns", "Geschäftsbedingungen und Geschäftsbedingungen", "elf Zeichen!"])).toEqual([
      "Geschäftsbedingungen",
    ]);
  });

  it("apply to German only: the footer's English labels stay as they are", () => {
    let switchLocale: (locale: "de" | "en") => void = () => {};
    function LocaleSwitch() {
      switchLocale = useI18n().setLocale;
      return null;
    }
    render(
      <I18nProvider>
        <SyllableBreaksProvider breaks={breaks}>
          <LocaleSwitch />
          <PublicFooter />
        </SyllableBreaksProvider>
      </I18nProvider>,
    );
    const labels = screen.getAllByRole("link").map((link) => visible(link.textContent ?? ""));
    expect(labels).toContain("Nut|zungs|be|din|gun|gen");
    expect(labels).toContain("hello@velmora.example");
    act(() => switchLocale("en"));
    expect(screen.getByRole("link", { name: "Usage policy" }).textContent).toBe("Usage policy");
  });
});
