import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";
import { LegalDocumentPage } from "@/components/LegalDocumentPage";
import { getLegalDocument } from "@/lib/legal-documents";
import type { LegalSection } from "@/lib/legal-documents";
import { LEGAL_LINKS } from "@/lib/legal-links";
import type { LegalSlug } from "@/lib/legal-links";

// Per page: eyebrow and title [de, en], whether it has a notice, and its sections as
// [German title, English title, kind and count ("p2", "b4", "e3", "e3n" with a note)].
const EXPECTED: Record<
  LegalSlug,
  { eyebrow: [string, string]; title?: [string, string]; notice: boolean; sections: [string, string, string][] }
> = {
  "ueber-uns": {
    eyebrow: ["Über Zarvo", "About Zarvo"],
    notice: false,
    sections: [
      ["Positionierung", "Positioning", "p2"],
      ["Wofür Photo Studio gebaut ist", "What Photo Studio is built for", "b4"],
      ["Kontakt", "Contact", "e3"],
    ],
  },
  faq: {
    eyebrow: ["FAQ", "FAQ"],
    title: ["Häufige Fragen", "Frequently asked questions"],
    notice: false,
    sections: [
      ["Produkt und Workflow", "Product and workflow", "e3"],
      ["AI und Qualitätssicherung", "AI and quality control", "e3"],
    ],
  },
  impressum: {
    eyebrow: ["Impressum", "Imprint"],
    title: ["Anbieterkennzeichnung", "Provider notice"],
    notice: true,
    sections: [
      ["Produkt und Marke", "Product and brand", "e3"],
      ["Kontakt", "Contact", "e2"],
      ["Noch zu ergänzen", "Still to complete", "b5"],
    ],
  },
  datenschutz: {
    eyebrow: ["Datenschutz", "Privacy"],
    title: ["Datenschutzerklärung", "Privacy policy"],
    notice: true,
    sections: [
      ["Verantwortliche Stelle", "Controller", "e3n"],
      ["Welche Daten wir verarbeiten", "What we process", "b6"],
      ["Wofür wir Daten verarbeiten", "Why we process data", "b5"],
      ["Architektur und Empfänger", "Architecture and recipients", "p2"],
      ["Deine Rechte", "Your rights", "p2"],
    ],
  },
  agb: {
    eyebrow: ["AGB", "Terms"],
    title: ["Allgemeine Geschäftsbedingungen", "General terms and conditions"],
    notice: true,
    sections: [
      ["Leistungsumfang", "Scope of service", "b4"],
      ["Account und Zugang", "Accounts and access", "p2"],
      ["Kundeninhalte und AI-Ausgaben", "Customer content and AI output", "p2"],
    ],
  },
  nutzungsbedingungen: {
    eyebrow: ["Nutzungsbedingungen", "Usage policy"],
    title: ["Regeln für die Nutzung der App", "Rules for using the app"],
    notice: false,
    sections: [
      ["Erlaubte Nutzung", "Allowed use", "b3"],
      ["Nicht erlaubte Nutzung", "Not allowed", "b4"],
      ["Verantwortung für Ergebnisse", "Responsibility for results", "p2"],
    ],
  },
  avv: {
    eyebrow: ["AVV", "DPA"],
    title: ["Auftragsverarbeitungsvertrag", "Data processing agreement"],
    notice: true,
    sections: [
      ["Gegenstand der Verarbeitung", "Subject matter", "p1"],
      ["Kategorien von Daten", "Categories of data", "b5"],
      ["Technische und organisatorische Maßnahmen", "Technical and organizational measures", "b4"],
      ["Unterauftragsverarbeiter", "Subprocessors", "e5"],
    ],
  },
  unterauftragsverarbeiter: {
    eyebrow: ["Unterauftragsverarbeiter", "Subprocessors"],
    title: ["Eingesetzte Subprozessoren", "Current subprocessors"],
    notice: true,
    sections: [["Aktueller Stand", "Current stack", "e5"]],
  },
};

function shape(section: LegalSection): string {
  const kinds = [
    section.paragraphs ? `p${section.paragraphs.length}` : "",
    section.bullets ? `b${section.bullets.length}` : "",
    section.entries ? `e${section.entries.length}` : "",
  ].join("");
  return kinds + (section.note ? "n" : "");
}

const slugs = LEGAL_LINKS.map((link) => link.slug);

describe("legal documents", () => {
  it.each(
    slugs.flatMap(
      (slug) =>
        [
          [slug, "de"],
          [slug, "en"],
        ] as const,
    ),
  )("%s in %s has its headings, counts and notice", (slug, locale) => {
    const index = locale === "de" ? 0 : 1;
    const expected = EXPECTED[slug];
    const document = getLegalDocument(slug, locale);
    expect(document.eyebrow).toBe(expected.eyebrow[index]);
    if (expected.title) expect(document.title).toBe(expected.title[index]);
    expect(document.lastUpdated).toBe(locale === "de" ? "13. März 2026" : "March 13, 2026");
    expect(Boolean(document.notice)).toBe(expected.notice);
    expect(document.sections.map((section) => [section.title, shape(section)])).toEqual(
      expected.sections.map((section) => [section[index], section[2]]),
    );
  });

  it("shows the same five sub-processors in the same order on two pages", () => {
    for (const locale of ["de", "en"]) {
      const dpa = getLegalDocument("avv", locale).sections.at(-1)!.entries;
      const list = getLegalDocument("unterauftragsverarbeiter", locale).sections[0].entries;
      expect(dpa).toEqual(list);
      expect(list!.map((entry) => entry.title)).toEqual([
        "OpenAI",
        "Supabase",
        "Vercel",
        "Cloudflare R2",
        "Redis / BullMQ",
      ]);
    }
  });

  it("keeps the fixed statements word for word", () => {
    const faq = getLegalDocument("faq", "de").sections.flatMap((section) => section.entries!);
    expect(faq.find((entry) => entry.title === "Werden RAW-Dateien hochgeladen?")!.body).toBe(
      "Nein. RAW-Dateien bleiben lokal. In die Cloud gehen nur komprimierte Proxys, EXIF und strukturierte Jobdaten.",
    );
    const privacy = getLegalDocument("datenschutz", "en").sections[3].paragraphs![0];
    expect(privacy).toBe(
      "RAW files do not leave the local device. Only proxies, EXIF, and structured job payloads are sent to the cloud.",
    );
    expect(getLegalDocument("agb", "en").sections[0].bullets![3]).toBe("Optional local JPEG export for JPEG sources");
  });
});

function renderPage(slug: LegalSlug, locale: "de" | "en") {
  window.localStorage.setItem("zarvo.locale", locale);
  return render(
    <I18nProvider>
      <LegalDocumentPage slug={slug} />
    </I18nProvider>,
  );
}

describe("LegalDocumentPage", () => {
  it.each(slugs)("%s marks exactly its own link as current", (slug) => {
    renderPage(slug, "de");
    const nav = screen.getByText("Weitere Seiten").parentElement!;
    const links = within(nav).getAllByRole("link");
    expect(links).toHaveLength(8);
    const current = links.filter((link) => link.getAttribute("aria-current") === "page");
    expect(current.map((link) => link.getAttribute("href"))).toEqual([`/${slug}`]);
    expect(screen.getAllByRole("heading", { level: 1 })).toHaveLength(1);
  });

  it("renders the privacy policy in English with its notice, note and login button", () => {
    const { container } = renderPage("datenschutz", "en");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Privacy policy");
    expect(screen.getByText("March 13, 2026")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to login" }).getAttribute("href")).toBe("/login");
    expect(screen.getByText("More pages")).toBeTruthy();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Controller",
      "What we process",
      "Why we process data",
      "Architecture and recipients",
      "Your rights",
    ]);
    // The document notice plus the controller's note, both in the danger colour.
    expect(container.querySelectorAll("main .zarvo-message.is-error")).toHaveLength(2);
    expect(container.querySelectorAll("dt")).toHaveLength(3);
  });

  it("shows no notice on the about page", () => {
    const { container } = renderPage("ueber-uns", "de");
    expect(container.querySelectorAll(".zarvo-message.is-error")).toHaveLength(0);
    expect(screen.getByRole("link", { name: "Zum Login" })).toBeTruthy();
  });
});
