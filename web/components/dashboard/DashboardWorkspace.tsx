"use client";

import { useState } from "react";
import { useI18n } from "@/components/I18nProvider";
import { SCENARIO_PICKER_TEXTS } from "@/components/dashboard/ScenarioPicker";
import type { ScenarioChoices } from "@/components/dashboard/useScenarioChoices";
import { BatchCard } from "@/components/dashboard/BatchCard";
import { JobStatusCard } from "@/components/dashboard/JobStatusCard";
import { LocalOutputsCard } from "@/components/dashboard/LocalOutputsCard";
import { ParametersCard } from "@/components/dashboard/ParametersCard";
import { PreparedImagesCard } from "@/components/dashboard/PreparedImagesCard";
import { TrainingCard } from "@/components/dashboard/TrainingCard";
import { stepName } from "@/components/dashboard/progress";
import { browserPreparation } from "@/components/dashboard/browserPreparation";
import { desktopPreparation } from "@/components/dashboard/desktopPreparation";
import type { Preparation } from "@/components/dashboard/preparation";
import { DASHBOARD_TEXTS } from "@/components/dashboard/texts";
import { useBatchRun } from "@/components/dashboard/useBatchRun";
import { isDesktopShell } from "@/lib/bridge";
import { pickTexts } from "@/lib/i18n";
import { DEFAULT_BATCH_SCENARIO_ID, DEFAULT_TRAINING_SCENARIO_ID, resolveSelectedPreset } from "@/lib/scenarios";

// The shell defines its bridge before any page script runs, and the dashboard is shown only
// once the page runs, so the answer holds for as long as the dashboard is shown. The cards never
// look inside a chosen source (a path or a file), so either implementation serves them as one of
// sources of an unknown kind.
function choosePreparation(): Preparation<unknown> {
  return (isDesktopShell() ? desktopPreparation : browserPreparation) as Preparation<unknown>;
}

/** The dashboard's cards below its header: style references, the batch run and its results. */
export function DashboardWorkspace({ choices }: { choices: ScenarioChoices }) {
  const [preparation] = useState(choosePreparation);
  const { locale } = useI18n();
  const t = pickTexts(DASHBOARD_TEXTS, locale);
  const pickerTexts = pickTexts(SCENARIO_PICKER_TEXTS, locale);
  const batchPreset = resolveSelectedPreset(choices.batchScenarioId, DEFAULT_BATCH_SCENARIO_ID);
  const trainingPreset = resolveSelectedPreset(choices.trainingScenarioId, DEFAULT_TRAINING_SCENARIO_ID);
  const batch = useBatchRun(preparation, batchPreset, locale, t);
  // Once this run's job exists the job card tells its step; before that it still shows the last
  // run's job, which the new run does not concern.
  const step = batch.progress?.step;
  const runStep = step === "processing" || step === "fetching" || step === "writing" ? stepName(step, t) : null;

  return (
    <>
      <div className="zarvo-grid zarvo-two-up">
        <TrainingCard
          preparation={preparation}
          preset={trainingPreset}
          choices={choices}
          locale={locale}
          t={t}
          pickerTexts={pickerTexts}
        />
        <BatchCard
          preparation={preparation}
          batch={batch}
          preset={batchPreset}
          choices={choices}
          locale={locale}
          t={t}
          pickerTexts={pickerTexts}
        />
      </div>
      <PreparedImagesCard prepared={batch.prepared} t={t} />
      <div className="zarvo-grid zarvo-two-up">
        <JobStatusCard job={batch.job} runStep={runStep} locale={locale} t={t} />
        <ParametersCard parameters={batch.parameters} fileNames={batch.parameterNames} locale={locale} t={t} />
      </div>
      <LocalOutputsCard outputs={batch.outputs} locale={locale} t={t} />
    </>
  );
}
