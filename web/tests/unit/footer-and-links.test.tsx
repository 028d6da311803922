import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";
import { PublicFooter } from "@/components/PublicFooter";
import { getFooterContent } from "@/lib/footer";
import { LEGAL_LINKS, getLegalLinkLabel } from "@/lib/legal-links";

describe("getLegalLinkLabel", () => {
  it.each([
    ["ueber-uns", "Über uns", "About"],
    ["impressum", "Impressum", "Imprint"],
    ["nutzungsbedingungen", "Nutzungsbedingungen", "Usage policy"],
    ["avv", "AVV", "DPA"],
    ["unterauftragsverarbeiter", "Unterauftragsverarbeiter", "Subprocessors"],
    ["kontakt", "kontakt", "kontakt"],
    ["", "", ""],
  ])("%j", (slug, german, english) => {
    expect(getLegalLinkLabel(slug, "de")).toBe(german);
    expect(getLegalLinkLabel(slug, "en")).toBe(english);
    expect(getLegalLinkLabel(slug, "fr")).toBe(english);
  });

  it("every legal link points at the route of its slug", () => {
    expect(LEGAL_LINKS.map((link) => link.href)).toEqual(LEGAL_LINKS.map((link) => `/${link.slug}`));
  });
});

function renderFooter(locale: "de" | "en") {
  window.localStorage.setItem("zarvo.locale", locale);
  render(
    <I18nProvider>
      <PublicFooter />
    </I18nProvider>,
  );
  return screen.getByRole("contentinfo");
}

const groupLinks = (footer: HTMLElement, title: string) =>
  within(within(footer).getByText(title).parentElement!)
    .getAllByRole("link")
    .map((link) => [link.textContent, link.getAttribute("href")]);

describe("PublicFooter", () => {
  it.each([
    [
      "de",
      "Produkt",
      ["Startseite", "Login", "Dashboard", "FAQ"],
      "Rechtliches",
      ["Über uns", "FAQ", "Impressum", "Datenschutz", "AGB", "Nutzungsbedingungen", "AVV", "Unterauftragsverarbeiter"],
      "Stand: 13. März 2026. Bitte lasse Impressum, AGB, Datenschutz und AVV vor Produktivbetrieb juristisch final prüfen.",
    ],
    [
      "en",
      "Product",
      ["Home", "Login", "Dashboard", "FAQ"],
      "Legal",
      ["About", "FAQ", "Imprint", "Privacy", "Terms", "Usage policy", "DPA", "Subprocessors"],
      "Last updated: March 13, 2026. Please have the imprint, privacy policy, terms, and DPA reviewed by counsel before production launch.",
    ],
  ] as const)("in %s", (locale, productTitle, productLabels, legalTitle, legalLabels, notice) => {
    const footer = renderFooter(locale);
    expect(groupLinks(footer, productTitle)).toEqual(
      productLabels.map((label, index) => [label, ["/", "/login", "/dashboard", "/faq"][index]]),
    );
    expect(groupLinks(footer, legalTitle)).toEqual(legalLabels.map((label, index) => [label, LEGAL_LINKS[index].href]));
    expect(within(footer).getByText(notice)).toBeTruthy();
    const content = getFooterContent(locale);
    expect(within(footer).getByText(content.brandTitle)).toBeTruthy();
  });

  it("opens only the external company links in a new browsing context without a referrer", () => {
    const footer = renderFooter("en");
    const company = within(within(footer).getByText(getFooterContent("en").companyTitle).parentElement!);
    const [about, product, mail] = company.getAllByRole("link");
    expect(about.getAttribute("href")).toBe("/ueber-uns");
    expect(about.hasAttribute("target")).toBe(false);
    for (const link of [product, mail]) {
      expect(link.getAttribute("target")).toBe("_blank");
      expect(link.getAttribute("rel")?.split(" ")).toContain("noreferrer");
    }
    expect(product.getAttribute("href")).toMatch(/^https:\/\//);
    expect(mail.getAttribute("href")).toMatch(/^mailto:/);
    const inPage = within(footer)
      .getAllByRole("link")
      .filter((link) => link.getAttribute("href")!.startsWith("/"));
    expect(inPage.every((link) => !link.hasAttribute("target"))).toBe(true);
  });
});
