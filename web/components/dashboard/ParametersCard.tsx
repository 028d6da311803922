import { memo } from "react";
import type { ParameterSet } from "@/lib/api";
import { fill } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import type { DashboardTexts } from "./texts";

/** A value in the page's locale ("0,29" in German), every digit the service sent kept. */
export function localNumber(value: unknown, locale: AppLocale): string {
  if (typeof value !== "number") return "–";
  return value.toLocaleString(locale, { maximumFractionDigits: 20, useGrouping: false });
}

/** The parameter sets the job returned, each by its photo and id, two values of each shown. */
function ParametersCardView({
  parameters,
  fileNames,
  locale,
  t,
}: {
  parameters: readonly ParameterSet[] | null;
  /** The photo's file name for each image id of the job. */
  fileNames: ReadonlyMap<string, string>;
  locale: AppLocale;
  t: DashboardTexts;
}) {
  return (
    <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-parameters-title" data-testid="parameters-card">
      <h2 id="zarvo-parameters-title">{t.parametersTitle}</h2>
      {parameters ? (
        <>
          <p className="zarvo-message" data-testid="parameter-count">
            {fill(t.returnedParameterSets, parameters.length)}
          </p>
          {parameters.map((set, index) => (
            <div className="zarvo-subcard zarvo-stack" key={`${set.imageId}-${index}`}>
              <strong className="zarvo-path" data-testid="parameter-photo">
                {fileNames.get(set.imageId) ?? set.imageId}
              </strong>
              {fileNames.has(set.imageId) ? <span className="zarvo-muted zarvo-path">{set.imageId}</span> : null}
              <span className="zarvo-muted">{fill(t.exposure, localNumber(set.params?.exposure, locale))}</span>
              <span className="zarvo-muted">
                {fill(t.whiteBalanceTemp, localNumber(set.params?.whiteBalance?.temp, locale))}
              </span>
            </div>
          ))}
        </>
      ) : (
        <p className="zarvo-muted">{t.parametersPending}</p>
      )}
    </section>
  );
}

// Renders again only when its own data changes, not with every step of a running batch.
export const ParametersCard = memo(ParametersCardView);
