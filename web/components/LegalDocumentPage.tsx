"use client";

import Link from "next/link";
import { useI18n } from "./I18nProvider";
import { PublicFooter } from "./PublicFooter";
import { useSyllableBreaks } from "./SyllableBreaks";
import { getLegalDocument } from "@/lib/legal-documents";
import { LEGAL_LINKS, getLegalLinkLabel } from "@/lib/legal-links";
import type { LegalSlug } from "@/lib/legal-links";
import { pickTexts } from "@/lib/i18n";

const texts = {
  de: { toLogin: "Zum Login", morePages: "Weitere Seiten" },
  en: { toLogin: "Go to login", morePages: "More pages" },
};

export function LegalDocumentPage({ slug }: { slug: LegalSlug }) {
  const { locale } = useI18n();
  const t = pickTexts(texts, locale);
  const document = getLegalDocument(slug, locale);
  const breakable = useSyllableBreaks();

  return (
    <main className="zarvo-shell zarvo-legal">
      <section className="zarvo-card zarvo-legal-hero">
        <p className="zarvo-home-eyebrow">{breakable(document.eyebrow)}</p>
        <h1 className="zarvo-legal-title">{breakable(document.title)}</h1>
        <p className="zarvo-muted zarvo-legal-summary">{document.summary}</p>
        <div className="zarvo-inline-meta">
          <span className="zarvo-home-chip">{document.lastUpdated}</span>
          <Link className="zarvo-button secondary" href="/login">
            {t.toLogin}
          </Link>
        </div>
        {document.notice ? <p className="zarvo-message is-error">{breakable(document.notice)}</p> : null}
      </section>

      <div className="zarvo-legal-layout">
        <nav className="zarvo-card zarvo-legal-nav" aria-labelledby="zarvo-legal-nav-title">
          <strong id="zarvo-legal-nav-title">{t.morePages}</strong>
          <ul>
            {LEGAL_LINKS.map((link) => {
              const current = link.slug === slug;
              return (
                <li key={link.slug}>
                  <Link
                    href={link.href}
                    className={current ? "is-current" : undefined}
                    aria-current={current ? "page" : undefined}
                  >
                    {breakable(getLegalLinkLabel(link.slug, locale))}
                  </Link>
                </li>
              );
            })}
          </ul>
        </nav>

        <div className="zarvo-legal-sections">
          {document.sections.map((section) => (
            <section key={section.title} className="zarvo-card zarvo-legal-section">
              <h2>{breakable(section.title)}</h2>
              {section.paragraphs?.map((paragraph) => (
                <p key={paragraph} className="zarvo-muted">
                  {paragraph}
                </p>
              ))}
              {section.bullets ? (
                <ul>
                  {section.bullets.map((bullet) => (
                    <li key={bullet}>{bullet}</li>
                  ))}
                </ul>
              ) : null}
              {section.entries ? (
                <dl>
                  {section.entries.map((entry) => (
                    <div key={entry.title}>
                      <dt>{entry.title}</dt>
                      <dd className="zarvo-muted">{entry.body}</dd>
                    </div>
                  ))}
                </dl>
              ) : null}
              {section.note ? <p className="zarvo-message is-error">{breakable(section.note)}</p> : null}
            </section>
          ))}
        </div>
      </div>

      <PublicFooter />
    </main>
  );
}
