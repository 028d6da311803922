import { LEGAL_LINKS } from "./legal-links";
import { MAKER_BRAND_LINE, MAKER_CONTACT_EMAIL, MAKER_NAME, OTHER_PRODUCT_NAME, OTHER_PRODUCT_URL } from "./site";
import { pickTexts, textLocale } from "./i18n";

export type FooterLink = { href: string; label: string };

export type FooterContent = {
  brandTitle: string;
  brandText: string;
  productTitle: string;
  productLinks: FooterLink[];
  legalTitle: string;
  legalLinks: FooterLink[];
  companyTitle: string;
  companyLinks: FooterLink[];
  legalNotice: string;
};

const de: FooterContent = {
  brandTitle: MAKER_BRAND_LINE,
  brandText:
    `${MAKER_NAME} baut fokussierte KI-Produkte für Teams, die klare, wiederholbare Workflows brauchen. ` +
    "Zarvo Photo Studio bringt diesen Ansatz in die Hochzeitsfotografie: proxy-only, nachvollziehbar und nah an der Produktion.",
  productTitle: "Produkt",
  productLinks: [
    { href: "/", label: "Startseite" },
    { href: "/login", label: "Login" },
    { href: "/dashboard", label: "Dashboard" },
    { href: "/faq", label: "FAQ" },
  ],
  legalTitle: "Rechtliches",
  legalLinks: LEGAL_LINKS.map((link) => ({ href: link.href, label: link.label.de })),
  companyTitle: MAKER_NAME,
  companyLinks: [
    { href: "/ueber-uns", label: "Über uns" },
    { href: OTHER_PRODUCT_URL, label: OTHER_PRODUCT_NAME },
    { href: `mailto:${MAKER_CONTACT_EMAIL}`, label: MAKER_CONTACT_EMAIL },
  ],
  legalNotice:
    "Stand: 13. März 2026. Bitte lasse Impressum, AGB, Datenschutz und AVV vor Produktivbetrieb juristisch final prüfen.",
};

const en: FooterContent = {
  brandTitle: MAKER_BRAND_LINE,
  brandText:
    `${MAKER_NAME} builds focused AI products for teams that need clear, repeatable workflows. ` +
    "Zarvo Photo Studio brings that approach to wedding photography: proxy-only, traceable and close to production.",
  productTitle: "Product",
  productLinks: [
    { href: "/", label: "Home" },
    { href: "/login", label: "Login" },
    { href: "/dashboard", label: "Dashboard" },
    { href: "/faq", label: "FAQ" },
  ],
  legalTitle: "Legal",
  legalLinks: LEGAL_LINKS.map((link) => ({ href: link.href, label: link.label.en })),
  companyTitle: MAKER_NAME,
  companyLinks: [
    { href: "/ueber-uns", label: "About" },
    { href: OTHER_PRODUCT_URL, label: OTHER_PRODUCT_NAME },
    { href: `mailto:${MAKER_CONTACT_EMAIL}`, label: MAKER_CONTACT_EMAIL },
  ],
  legalNotice:
    "Last updated: March 13, 2026. Please have the imprint, privacy policy, terms, and DPA reviewed by counsel before production launch.",
};

export function getFooterContent(locale: string): FooterContent {
  return pickTexts({ de, en }, textLocale(locale));
}

/** Links that leave the page: they open in a new browsing context without a referrer. */
export function isExternalHref(href: string): boolean {
  return href.startsWith("http") || href.startsWith("mailto:");
}
