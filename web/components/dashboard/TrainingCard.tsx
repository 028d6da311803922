"use client";

import { useState } from "react";
import { ScenarioPicker } from "./ScenarioPicker";
import type { SCENARIO_PICKER_TEXTS } from "./ScenarioPicker";
import type { ScenarioChoices } from "./useScenarioChoices";
import { storeTrainingSet } from "@/lib/api";
import { buildTrainingVersion } from "@/lib/batch";
import { failureMessage } from "@/lib/bridge";
import { fill } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import { getLocalizedBatchScenarioPreset } from "@/lib/scenarios";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import { getUserIdForKeys, resolveAccessToken } from "@/lib/session";
import type { Preparation } from "./preparation";
import type { DashboardTexts } from "./texts";

type Props<Source> = {
  preparation: Preparation<Source>;
  preset: BatchScenarioPreset;
  choices: ScenarioChoices;
  locale: AppLocale;
  t: DashboardTexts;
  pickerTexts: (typeof SCENARIO_PICKER_TEXTS)["en"];
};

/** One style-reference pair: its scenario, its two images, and storing it with the job service. */
export function TrainingCard<Source>({ preparation, preset, choices, locale, t, pickerTexts }: Props<Source>) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [before, setBefore] = useState<Source | null>(null);
  const [after, setAfter] = useState<Source | null>(null);
  const { PairPicker } = preparation;

  async function save() {
    // The choices as they stand now; a choice made while storing belongs to the next store.
    const chosen = { before, after };
    setBusy(true);
    setMessage("");
    try {
      const accessToken = await resolveAccessToken();
      const userId = await getUserIdForKeys();
      if (!chosen.before || !chosen.after) throw new Error(t[preparation.missingPairText]);
      const localized = getLocalizedBatchScenarioPreset(preset, locale);
      const { versionLabel, referenceLabel } = buildTrainingVersion(preset.id, localized.label);
      const images = await preparation.preparePair(
        chosen.before,
        chosen.after,
        { userId, versionLabel },
        accessToken,
        locale,
      );
      const pair = { pairId: crypto.randomUUID(), label: referenceLabel, sceneType: preset.sceneType, ...images };
      const stored = await storeTrainingSet({ versionLabel, pairs: [pair] }, accessToken, locale);
      setMessage(fill(t.storedStyles, stored.createdStyles, stored.version));
    } catch (failure) {
      setMessage(failureMessage(failure, locale, t.trainingIngestionFailed));
    } finally {
      setBusy(false);
    }
  }

  const status = (source: Source | null) => (source === null ? t.notSelected : preparation.sourceName(source));

  return (
    <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-training-title" data-testid="training-card">
      <h2 id="zarvo-training-title">{t.trainingTitle}</h2>
      <ScenarioPicker
        title={pickerTexts.trainingScenarioTitle}
        body={pickerTexts.trainingScenarioBody}
        selected={preset}
        onChoose={choices.chooseTrainingScenario}
        choices={choices}
      />
      <PairPicker texts={t} onChosen={(side, source) => (side === "before" ? setBefore(source) : setAfter(source))} />
      <p className="zarvo-muted" data-testid="before-status">
        {fill(t.beforeStatus, status(before))}
      </p>
      <p className="zarvo-muted" data-testid="after-status">
        {fill(t.afterStatus, status(after))}
      </p>
      <div className="zarvo-actions">
        <button className="zarvo-button" type="button" disabled={busy} onClick={save}>
          {busy ? t.saving : t.saveTraining}
        </button>
      </div>
      <p className="zarvo-message zarvo-muted" data-testid="training-message">
        {message}
      </p>
    </section>
  );
}
