"use client";

import { memo } from "react";
import { ImageCompare } from "@/components/ImageCompare";
import type { LocalOutputRow, OutputError } from "@/lib/batch";
import { resolvePreviewSrc, withDisplaySize } from "@/lib/bridge";
import { fill } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import { describeFailures } from "@/lib/shell-causes";
import type { DashboardTexts } from "./texts";

/** A row's error line, made when it is shown so that it follows the page's language. */
export function outputErrorText(error: OutputError, title: string, locale: AppLocale, t: DashboardTexts): string {
  if (error.kind === "missingSource") return t.missingLocalSourcePath;
  return describeFailures(error.failures, title, locale, {
    otherCause: fill(t.outputsNotWritten, title),
    noSentence: t.unknownLocalOutputError,
  });
}

/**
 * The sidecars and exports written next to the sources, each JPEG beside its source. The pictures
 * are asked for at the size their frame shows them, and only when they come near the view: a
 * full-size export in every row would hold up the window while the web view takes it in. Rows out
 * of view are not laid out or painted either, so a long batch scrolls like a short one.
 */
function LocalOutputsCardView({
  outputs,
  locale,
  t,
}: {
  outputs: readonly LocalOutputRow[];
  locale: AppLocale;
  t: DashboardTexts;
}) {
  return (
    <section
      className="zarvo-card zarvo-stack zarvo-outputs-card"
      aria-labelledby="zarvo-outputs-title"
      data-testid="outputs-card"
    >
      <h2 id="zarvo-outputs-title">{t.localOutputsTitle}</h2>
      {outputs.length === 0 ? (
        <p className="zarvo-muted">{t.noLocalOutputs}</p>
      ) : (
        <div className="zarvo-grid zarvo-two-up">
          {outputs.map((row, index) => {
            const title = row.fileName ?? row.imageId;
            return (
              <article
                className="zarvo-subcard zarvo-stack zarvo-output-row"
                key={`${row.imageId}-${index}`}
                data-testid="output-row"
              >
                <strong className="zarvo-path" data-testid="output-title">
                  {title}
                </strong>
                <span className="zarvo-home-chip zarvo-output-chip">
                  {row.sourceFormat === "jpeg" ? t.jpegExport : t.xmpSidecar}
                </span>
                {row.parametersOf !== undefined ? (
                  <span className="zarvo-muted zarvo-path" data-testid="output-parameters-of">
                    {fill(t.parametersOf, row.parametersOf)}
                  </span>
                ) : null}
                {row.error ? (
                  <p className="zarvo-message is-error zarvo-path" data-testid="output-error">
                    {outputErrorText(row.error, title, locale, t)}
                  </p>
                ) : null}
                {row.beforePreviewPath && row.jpegPath ? (
                  <ImageCompare
                    beforeSrc={resolvePreviewSrc(row.beforePreviewPath)}
                    afterSrc={resolvePreviewSrc(row.jpegPath)}
                    aspectRatio="4 / 5"
                    defaultReveal={50}
                    rangeLabel={t.localCompareRange}
                    beforeAlt={fill(t.beforeEditedAlt, title)}
                    afterAlt={fill(t.afterEditedAlt, title)}
                    stageClassName="zarvo-output-compare"
                    frameClassName="zarvo-output-compare-frame"
                    sizedSrc={withDisplaySize}
                    loading="lazy"
                  />
                ) : null}
                {row.xmpPath ? <span className="zarvo-muted zarvo-path">{fill(t.xmpPath, row.xmpPath)}</span> : null}
                {row.jpegPath ? <span className="zarvo-muted zarvo-path">{fill(t.jpegPath, row.jpegPath)}</span> : null}
                {!row.jpegPath && row.sourceFormat !== "jpeg" ? <p className="zarvo-muted">{t.rawOnlyHint}</p> : null}
              </article>
            );
          })}
        </div>
      )}
    </section>
  );
}

// Renders again only when its own data changes, not with every step of a running batch.
export const LocalOutputsCard = memo(LocalOutputsCardView);
