"use client";

import { ScenarioPicker } from "./ScenarioPicker";
import type { SCENARIO_PICKER_TEXTS } from "./ScenarioPicker";
import type { ScenarioChoices } from "./useScenarioChoices";
import { fill } from "@/lib/i18n";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import type { Preparation } from "./preparation";
import type { DashboardTexts } from "./texts";
import type { BatchRun } from "./useBatchRun";

type Props<Source> = {
  preparation: Preparation<Source>;
  batch: BatchRun<Source>;
  preset: BatchScenarioPreset;
  choices: ScenarioChoices;
  t: DashboardTexts;
  pickerTexts: (typeof SCENARIO_PICKER_TEXTS)["en"];
};

/** The batch's scenario, its images and the button that runs it. */
export function BatchCard<Source>({ preparation, batch, preset, choices, t, pickerTexts }: Props<Source>) {
  const { BatchPicker } = preparation;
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
      <p className="zarvo-message is-error" data-testid="batch-error">
        {batch.error}
      </p>
    </section>
  );
}
