"use client";

import type { LegalSlug } from "@/lib/legal-links";

export function LegalDocumentPage({ slug }: { slug: LegalSlug }) {
  return <main className="zarvo-shell" data-slug={slug} />;
}
