"use client";

import { useEffect, useRef } from "react";
import { ScenarioPicker } from "./ScenarioPicker";
import type { SCENARIO_PICKER_TEXTS } from "./ScenarioPicker";
import type { ScenarioChoices } from "./useScenarioChoices";
import { fill } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import { describeFailure } from "@/lib/shell-causes";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import type { Preparation } from "./preparation";
import { progressText, stepName } from "./progress";
import { runSummaryText } from "./runSummary";
import type { BatchProgress } from "./progress";
import type { DashboardTexts } from "./texts";
import type { BatchRun } from "./useBatchRun";

type Props<Source> = {
  preparation: Preparation<Source>;
  batch: BatchRun<Source>;
  preset: BatchScenarioPreset;
  choices: ScenarioChoices;
  locale: AppLocale;
  t: DashboardTexts;
  pickerTexts: (typeof SCENARIO_PICKER_TEXTS)["en"];
};

/** The batch's scenario, its images and the button that runs it. */
export function BatchCard<Source>({ preparation, batch, preset, choices, locale, t, pickerTexts }: Props<Source>) {
  const { BatchPicker } = preparation;
  const errorLine = useRef<HTMLParagraphElement>(null);
  // A failure is often far below the button that was clicked when a long list is shown.
  useEffect(() => {
    if (batch.error) errorLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [batch.error]);
  function chooseScenario(id: string) {
    batch.clearError();
    choices.setBatchScenarioId(id);
  }
  return (
    <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-batch-title" data-testid="batch-card">
      <h2 id="zarvo-batch-title">{t.batchTitle}</h2>
      <ScenarioPicker
        title={pickerTexts.batchScenarioTitle}
        body={pickerTexts.batchScenarioBody}
        selected={preset}
        onChoose={chooseScenario}
        choices={choices}
      />
      <BatchPicker texts={t} busy={batch.busy} onChosen={batch.prepare} onFailed={batch.failToChoose} />
      <p className="zarvo-status" data-testid="prepared-summary">
        {fill(t.preparedSummary, batch.prepared.length, batch.runImages.length)}
      </p>
      {batch.notPrepared.length > 0 ? (
        <div className="zarvo-stack" data-testid="not-prepared">
          <p className="zarvo-message is-error">{fill(t.notPrepared, batch.notPrepared.length)}</p>
          <ul className="zarvo-path-list">
            {batch.notPrepared.map((item, index) => (
              <li key={`${item.fileName}-${index}`} data-testid="not-prepared-photo">
                <strong>{item.fileName}</strong>{" "}
                {describeFailure(item.failure, item.fileName, locale, {
                  otherCause: fill(t.notPreparedCause, item.fileName),
                  noSentence: t[preparation.batchFailureText],
                })}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <BatchProgressLine progress={batch.progress} t={t} />
      <div className="zarvo-actions">
        <button
          className="zarvo-button"
          type="button"
          disabled={batch.busy || batch.runImages.length === 0}
          onClick={batch.run}
          data-testid="run-batch"
        >
          {batch.busy ? t.processing : t.runBatch}
        </button>
      </div>
      {batch.summary && !batch.busy ? (
        <p className="zarvo-message" data-testid="run-summary">
          {runSummaryText(batch.summary, locale)}
        </p>
      ) : null}
      <p className="zarvo-message is-error zarvo-path" role="alert" ref={errorLine} data-testid="batch-error">
        {batch.error}
      </p>
    </section>
  );
}

/**
 * The step under way in words with its bar. The live region holds the step's name only, so a
 * screen reader hears each step once, not every photo of it.
 */
function BatchProgressLine({ progress, t }: { progress: BatchProgress | null; t: DashboardTexts }) {
  return (
    <>
      <span className="zarvo-visually-hidden" role="status" aria-live="polite" data-testid="batch-step-announcement">
        {progress ? stepName(progress.step, t) : ""}
      </span>
      {progress ? (
        <>
          <progress
            className="zarvo-progress"
            aria-label={t.batchProgress}
            aria-valuetext={progressText(progress, t)}
            {...(progress.total > 0 ? { value: progress.done, max: progress.total } : {})}
            data-testid="batch-progress"
          />
          <p className="zarvo-muted" data-testid="batch-step">
            {progressText(progress, t)}
          </p>
        </>
      ) : null}
    </>
  );
}
