// The line that sums up a run: every picked photo counted once, then the files written, each count
// with its singular or plural.
import type { RunSummary } from "@/lib/batch";
import { fill, pickTexts, textLocale } from "@/lib/i18n";
import type { LocalizedTexts } from "@/lib/i18n";

type Forms = { one: string; other: string };
type SummaryTexts = {
  photos: Forms;
  done: Forms;
  duplicates: Forms;
  failed: Forms;
  notPrepared: Forms;
  withoutParameters: Forms;
  written: string;
  sidecars: Forms;
  exports: Forms;
};

const SUMMARY_TEXTS: LocalizedTexts<SummaryTexts> = {
  de: {
    photos: { one: "{} Foto", other: "{} Fotos" },
    done: { one: "{} fertig", other: "{} fertig" },
    duplicates: {
      one: "{} Duplikat mit den Parametern seines Originals",
      other: "{} Duplikate mit den Parametern ihrer Originale",
    },
    failed: { one: "{} fehlgeschlagen", other: "{} fehlgeschlagen" },
    notPrepared: { one: "{} nicht vorbereitet", other: "{} nicht vorbereitet" },
    withoutParameters: { one: "{} ohne Parameter", other: "{} ohne Parameter" },
    written: "Geschrieben:",
    sidecars: { one: "{} XMP-Sidecar", other: "{} XMP-Sidecars" },
    exports: { one: "{} JPEG-Export", other: "{} JPEG-Exporte" },
  },
  en: {
    photos: { one: "{} photo", other: "{} photos" },
    done: { one: "{} done", other: "{} done" },
    duplicates: {
      one: "{} duplicate with its original's parameters",
      other: "{} duplicates with their originals' parameters",
    },
    failed: { one: "{} failed", other: "{} failed" },
    notPrepared: { one: "{} not prepared", other: "{} not prepared" },
    withoutParameters: { one: "{} without parameters", other: "{} without parameters" },
    written: "Written:",
    sidecars: { one: "{} XMP sidecar", other: "{} XMP sidecars" },
    exports: { one: "{} JPEG export", other: "{} JPEG exports" },
  },
};

function count(forms: Forms, n: number, locale: string): string {
  return fill(new Intl.PluralRules(locale).select(n) === "one" ? forms.one : forms.other, n);
}

/**
 * "46 photos: 35 done, 1 duplicate with its original's parameters, 2 failed, 8 not prepared.
 * Written: 36 XMP sidecars, 38 JPEG exports." A kind of photo that none became is left out.
 */
export function runSummaryText(summary: RunSummary, locale: string): string {
  const lang = textLocale(locale);
  const t = pickTexts(SUMMARY_TEXTS, lang);
  const kinds = [
    count(t.done, summary.done, lang),
    ...(
      [
        [t.duplicates, summary.duplicates],
        [t.failed, summary.failed],
        [t.notPrepared, summary.notPrepared],
        [t.withoutParameters, summary.withoutParameters],
      ] as const
    )
      .filter(([, n]) => n > 0)
      .map(([forms, n]) => count(forms, n, lang)),
  ];
  const files = `${count(t.sidecars, summary.sidecars, lang)}, ${count(t.exports, summary.exports, lang)}`;
  return `${count(t.photos, summary.picked, lang)}: ${kinds.join(", ")}. ${t.written} ${files}.`;
}
