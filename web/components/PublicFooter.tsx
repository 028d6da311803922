"use client";

import Link from "next/link";
import { useI18n } from "./I18nProvider";
import { useSyllableBreaks } from "./SyllableBreaks";
import { getFooterContent, isExternalHref } from "@/lib/footer";
import type { FooterLink } from "@/lib/footer";

function FooterGroup({ title, links }: { title: string; links: FooterLink[] }) {
  const breakable = useSyllableBreaks();
  return (
    <div className="zarvo-footer-group">
      <strong>{breakable(title)}</strong>
      <ul>
        {links.map((link) => (
          <li key={link.href}>
            {isExternalHref(link.href) ? (
              <a href={link.href} target="_blank" rel="noopener noreferrer">
                {link.label}
              </a>
            ) : (
              <Link href={link.href}>{breakable(link.label)}</Link>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function PublicFooter() {
  const { locale } = useI18n();
  const content = getFooterContent(locale);
  return (
    <footer className="zarvo-site-footer">
      <div className="zarvo-site-footer-grid">
        <section className="zarvo-card zarvo-footer-brand">
          <p className="zarvo-home-eyebrow">{content.brandTitle}</p>
          <p className="zarvo-muted">{content.brandText}</p>
        </section>
        <nav className="zarvo-card zarvo-footer-links">
          <FooterGroup title={content.productTitle} links={content.productLinks} />
          <FooterGroup title={content.legalTitle} links={content.legalLinks} />
          <FooterGroup title={content.companyTitle} links={content.companyLinks} />
        </nav>
      </div>
      <p className="zarvo-muted zarvo-footer-notice">{content.legalNotice}</p>
    </footer>
  );
}
