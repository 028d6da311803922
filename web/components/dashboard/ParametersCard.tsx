import { memo } from "react";
import type { ParameterSet } from "@/lib/api";
import { fill } from "@/lib/i18n";
import type { DashboardTexts } from "./texts";

const plainNumber = (value: unknown) => (typeof value === "number" ? String(value) : "–");

/** The parameter sets the job returned, each by its photo and id, two values of each shown. */
function ParametersCardView({
  parameters,
  fileNames,
  t,
}: {
  parameters: readonly ParameterSet[] | null;
  /** The photo's file name for each image id of the job. */
  fileNames: ReadonlyMap<string, string>;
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
              <span className="zarvo-muted">{fill(t.exposure, plainNumber(set.params?.exposure))}</span>
              <span className="zarvo-muted">
                {fill(t.whiteBalanceTemp, plainNumber(set.params?.whiteBalance?.temp))}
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
