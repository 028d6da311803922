// Computed while the page is built: the root layout is rendered only then, so the German
// hyphenation patterns (about 750 kB) never reach the page's scripts; the layout hands the small
// table of broken words to the client through `SyllableBreaksProvider`.
import { hyphenateSync } from "hyphen/de";
import { AUTH_CALLBACK_TEXTS } from "./auth-callback-texts";
import { getFooterContent, isExternalHref } from "./footer";
import { getLegalDocument } from "./legal-documents";
import { LEGAL_LINKS } from "./legal-links";
import { longWordsOf } from "./syllable-breaks";
import type { SyllableBreaks } from "./syllable-breaks";

/** The German texts shown where a long word has no room: the completion page's title, legal
 * eyebrows, headings and warnings, and footer columns. */
export function germanTextsThatBreak(): string[] {
  const footer = getFooterContent("de");
  const footerLinks = [...footer.productLinks, ...footer.legalLinks, ...footer.companyLinks]
    // An address or a product name is never split.
    .filter((link) => !isExternalHref(link.href))
    .map((link) => link.label);
  const documents = LEGAL_LINKS.map((link) => getLegalDocument(link.slug, "de"));
  return [
    footer.productTitle,
    footer.legalTitle,
    ...footerLinks,
    ...LEGAL_LINKS.map((link) => link.label.de),
    AUTH_CALLBACK_TEXTS.de.title,
    ...documents.flatMap((document) => [
      document.eyebrow,
      document.title,
      document.notice ?? "",
      ...document.sections.flatMap((section) => [section.title, section.note ?? ""]),
    ]),
  ];
}

/** Soft hyphens at the German syllable boundaries of every long word in those texts. */
export function germanSyllableBreaks(): SyllableBreaks {
  return Object.fromEntries(longWordsOf(germanTextsThatBreak()).map((word) => [word, hyphenateSync(word)]));
}
