import type { AppLocale } from "./i18n";
import { pickTexts, textLocale } from "./i18n";

export type LegalSlug =
  | "ueber-uns"
  | "faq"
  | "impressum"
  | "datenschutz"
  | "agb"
  | "nutzungsbedingungen"
  | "avv"
  | "unterauftragsverarbeiter";

export type LegalLink = { slug: LegalSlug; href: string; label: Record<AppLocale, string> };

export const LEGAL_LINKS: readonly LegalLink[] = [
  { slug: "ueber-uns", href: "/ueber-uns", label: { de: "Über uns", en: "About" } },
  { slug: "faq", href: "/faq", label: { de: "FAQ", en: "FAQ" } },
  { slug: "impressum", href: "/impressum", label: { de: "Impressum", en: "Imprint" } },
  { slug: "datenschutz", href: "/datenschutz", label: { de: "Datenschutz", en: "Privacy" } },
  { slug: "agb", href: "/agb", label: { de: "AGB", en: "Terms" } },
  {
    slug: "nutzungsbedingungen",
    href: "/nutzungsbedingungen",
    label: { de: "Nutzungsbedingungen", en: "Usage policy" },
  },
  { slug: "avv", href: "/avv", label: { de: "AVV", en: "DPA" } },
  {
    slug: "unterauftragsverarbeiter",
    href: "/unterauftragsverarbeiter",
    label: { de: "Unterauftragsverarbeiter", en: "Subprocessors" },
  },
];

/** The link's label in the locale (German for "de", English otherwise); an unknown slug as is. */
export function getLegalLinkLabel(slug: string, locale: string): string {
  const link = LEGAL_LINKS.find((entry) => entry.slug === slug);
  if (!link) return slug;
  return pickTexts(link.label, textLocale(locale));
}
