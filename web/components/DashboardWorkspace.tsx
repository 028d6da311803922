"use client";

import { useEffect, useRef, useState } from "react";
import type { ChangeEvent } from "react";
import { useI18n } from "@/components/I18nProvider";
import { ImageCompare } from "@/components/ImageCompare";
import { SCENARIO_PICKER_TEXTS, ScenarioPicker } from "@/components/ScenarioPicker";
import type { ScenarioChoices } from "@/components/useScenarioChoices";
import { createBatchJob, fetchJobParameters, processBatchJob, storeTrainingSet } from "@/lib/api";
import type { JobStatusResponseDto, ParameterSet, TrainingPair } from "@/lib/api";
import {
  PROXY_MAX_EDGE,
  buildTrainingVersion,
  browserTrainingObjectKey,
  desktopTrainingObjectKey,
  maxImagesError,
  newJobKey,
  prepareDesktopPair,
  prepareDesktopSelection,
  proxyDescriptor,
  uploadProxiesNative,
  writeLocalOutputs,
} from "@/lib/batch";
import type { LocalOutputRow, PreparedImage } from "@/lib/batch";
import {
  BROWSER_ACCEPT,
  prepareBrowserBatch,
  prepareBrowserPairImage,
  revokePreviewUrls,
  uploadProxiesBrowser,
} from "@/lib/browser-prep";
import {
  failureMessage,
  imageDialogOptions,
  isDesktopShell,
  openFileDialog,
  resolvePreviewSrc,
  toPathList,
} from "@/lib/bridge";
import { getJobStatusLabel } from "@/lib/i18n";
import {
  DEFAULT_BATCH_SCENARIO_ID,
  DEFAULT_TRAINING_SCENARIO_ID,
  MAX_BATCH_IMAGES,
  buildBatchContext,
  getLocalizedBatchScenarioPreset,
  resolveSelectedPreset,
} from "@/lib/scenarios";
import { getUserIdForKeys, resolveAccessToken } from "@/lib/session";
import { DESKTOP_SHELL_NAME } from "@/lib/site";

export const DASHBOARD_TEXTS = {
  de: {
    trainingTitle: "Training",
    selectBefore: "Vorher wählen",
    selectAfter: "Nachher wählen",
    beforeStatus: "Vorher: {}",
    afterStatus: "Nachher: {}",
    notSelected: "nicht ausgewählt",
    saveTraining: "Training speichern",
    saving: "Wird gespeichert...",
    selectBothReferences: "Bitte wähle sowohl ein Vorher- als auch ein Nachher-Referenzbild.",
    storedStyles: "{} Stilreferenz(en) in Version {} gespeichert.",
    trainingIngestionFailed: "Das Training konnte nicht gespeichert werden.",
    batchTitle: "Batch",
    selectLocalFiles: "Lokale Dateien wählen",
    maxImages: "Bitte wähle höchstens {} Bilder pro Batch.",
    preparedSummary: "Vorbereitet: {} Bilder, deduplizierte Upload-Menge: {}",
    runBatch: "Batch starten",
    processing: "Wird verarbeitet...",
    failedSelectDesktopFiles: "Desktop-Dateien konnten nicht geladen werden.",
    batchPipelineFailed: "Der Batch-Lauf ist fehlgeschlagen.",
    preparedImagesTitle: "Vorbereitete Bilder",
    noImagesSelected: "Noch keine Bilder ausgewählt.",
    format: "Format: {}",
    artifacts: "Artefakte: {}",
    duplicateOf: "Status: Duplikat von {}",
    readyForUpload: "Status: bereit für den Upload",
    path: "Pfad: {}",
    jobStatusTitle: "Job-Status",
    jobId: "Job: {}",
    jobStatus: "Status: {}",
    jobImages: "Bilder: {}",
    noJobStarted: "Es wurde noch kein Job gestartet.",
    parametersTitle: "Parameter",
    returnedParameterSets: "Zurückgegebene Parametersätze: {}",
    exposure: "Belichtung: {}",
    whiteBalanceTemp: "WB Temp: {}",
    parametersPending: "Die Parameter erscheinen nach der Verarbeitung.",
    localOutputsTitle: "Lokale Ausgaben",
    jpegExport: "JPEG-Export",
    xmpSidecar: "XMP-Sidecar",
    localCompareRange: "Vorher und Nachher verschieben",
    beforeEditedAlt: "{} vor der Bearbeitung",
    afterEditedAlt: "{} nach der Bearbeitung",
    xmpPath: "XMP: {}",
    jpegPath: "JPEG: {}",
    rawOnlyHint:
      "RAW-Quellen schreiben nur XMP-Sidecars. Den finalen Look siehst du nach dem Import in Lightroom.",
    missingLocalSourcePath: "Lokaler Quellpfad für die Ausgabe fehlt.",
    unknownLocalOutputError: "Unbekannter Fehler bei der lokalen Ausgabe.",
    noLocalOutputs: `Lokale XMP-Sidecars und JPEG-Exporte erscheinen hier nach einem Batch-Lauf in ${DESKTOP_SHELL_NAME}.`,
    chooseBrowserFiles: "Browser-Dateien auswählen",
    beforeReference: "Vorher-Referenz",
    afterReference: "Nachher-Referenz",
    failedPrepareBrowserBatchFiles: "Browser-Dateien konnten nicht vorbereitet werden.",
    chooseBothBrowserFiles: "Bitte wähle sowohl die Vorher- als auch die Nachher-Datei im Browser aus.",
  },
  en: {
    trainingTitle: "Training",
    selectBefore: "Select before",
    selectAfter: "Select after",
    beforeStatus: "Before: {}",
    afterStatus: "After: {}",
    notSelected: "not selected",
    saveTraining: "Store training pair",
    saving: "Saving...",
    selectBothReferences: "Select both before and after reference images.",
    storedStyles: "Stored {} style reference(s) in version {}.",
    trainingIngestionFailed: "Training ingestion failed.",
    batchTitle: "Batch",
    selectLocalFiles: "Select local files",
    maxImages: "Select at most {} images per batch.",
    preparedSummary: "Prepared: {} images, deduplicated upload set: {}",
    runBatch: "Run batch",
    processing: "Processing...",
    failedSelectDesktopFiles: "Failed to select desktop files.",
    batchPipelineFailed: "Batch pipeline failed.",
    preparedImagesTitle: "Prepared images",
    noImagesSelected: "No images selected yet.",
    format: "Format: {}",
    artifacts: "Artifacts: {}",
    duplicateOf: "Status: duplicate of {}",
    readyForUpload: "Status: ready for upload",
    path: "Path: {}",
    jobStatusTitle: "Job status",
    jobId: "Job: {}",
    jobStatus: "Status: {}",
    jobImages: "Images: {}",
    noJobStarted: "No job started yet.",
    parametersTitle: "Parameters",
    returnedParameterSets: "Returned parameter sets: {}",
    exposure: "Exposure: {}",
    whiteBalanceTemp: "WB temp: {}",
    parametersPending: "Parameters will appear after processing.",
    localOutputsTitle: "Local outputs",
    jpegExport: "JPEG export",
    xmpSidecar: "XMP sidecar",
    localCompareRange: "Slide before and after",
    beforeEditedAlt: "{} before edit",
    afterEditedAlt: "{} after edit",
    xmpPath: "XMP: {}",
    jpegPath: "JPEG: {}",
    rawOnlyHint: "RAW sources only write XMP sidecars. You will see the final look after import into Lightroom.",
    missingLocalSourcePath: "Missing local source path for desktop output generation.",
    unknownLocalOutputError: "Unknown local output error.",
    noLocalOutputs: `Local XMP sidecars and JPEG exports appear here after a batch run in ${DESKTOP_SHELL_NAME}.`,
    chooseBrowserFiles: "Choose browser files",
    beforeReference: "Before reference",
    afterReference: "After reference",
    failedPrepareBrowserBatchFiles: "Failed to prepare browser batch files.",
    chooseBothBrowserFiles: "Choose both before and after browser files.",
  },
};

/** Fills the {} placeholders in order. */
export function fill(text: string, ...values: (string | number)[]): string {
  let index = 0;
  return text.replace(/\{\}/g, () => String(values[index++] ?? ""));
}

const plainNumber = (value: unknown) => (typeof value === "number" ? String(value) : "–");

/** The dashboard's cards below its header: style references, the batch run and its results. */
export function DashboardWorkspace({ choices }: { choices: ScenarioChoices }) {
  const { locale } = useI18n();
  const t = locale === "de" ? DASHBOARD_TEXTS.de : DASHBOARD_TEXTS.en;
  const pickerTexts = locale === "de" ? SCENARIO_PICKER_TEXTS.de : SCENARIO_PICKER_TEXTS.en;
  // Asked on every render: the shell defines its bridge before any page script runs.
  const desktop = isDesktopShell();
  const batchPreset = resolveSelectedPreset(choices.batchScenarioId, DEFAULT_BATCH_SCENARIO_ID);
  const trainingPreset = resolveSelectedPreset(choices.trainingScenarioId, DEFAULT_TRAINING_SCENARIO_ID);

  const [batchBusy, setBatchBusy] = useState(false);
  const [batchError, setBatchError] = useState("");
  const [prepared, setPrepared] = useState<PreparedImage[]>([]);
  const [job, setJob] = useState<JobStatusResponseDto | null>(null);
  const [parameters, setParameters] = useState<ParameterSet[] | null>(null);
  const [outputs, setOutputs] = useState<LocalOutputRow[]>([]);

  const [trainingBusy, setTrainingBusy] = useState(false);
  const [trainingMessage, setTrainingMessage] = useState("");
  const [beforePath, setBeforePath] = useState<string | null>(null);
  const [afterPath, setAfterPath] = useState<string | null>(null);
  const [beforeFile, setBeforeFile] = useState<File | null>(null);
  const [afterFile, setAfterFile] = useState<File | null>(null);

  // Object URLs of browser previews are released when the dashboard is left.
  const preparedRef = useRef(prepared);
  preparedRef.current = prepared;
  useEffect(() => () => revokePreviewUrls(preparedRef.current), []);

  const runImages = prepared.filter((image) => !image.duplicateOf);

  function chooseBatchScenario(id: string) {
    setBatchError("");
    choices.setBatchScenarioId(id);
  }

  async function selectLocalFiles() {
    try {
      const paths = toPathList(await openFileDialog(imageDialogOptions(true, locale)));
      if (paths.length === 0) return;
      if (paths.length > MAX_BATCH_IMAGES) throw maxImagesError();
      setBatchBusy(true);
      setBatchError("");
      try {
        const batchKey = newJobKey();
        const userId = await getUserIdForKeys();
        setPrepared(await prepareDesktopSelection(paths, userId, batchKey));
      } finally {
        setBatchBusy(false);
      }
    } catch (failure) {
      setBatchError(failureMessage(failure, locale, t.failedSelectDesktopFiles));
    }
  }

  async function chooseBrowserFiles(event: ChangeEvent<HTMLInputElement>) {
    const files = Array.from(event.target.files ?? []);
    setBatchBusy(true);
    setBatchError("");
    try {
      if (files.length > MAX_BATCH_IMAGES) throw maxImagesError();
      const userId = await getUserIdForKeys();
      const batchKey = newJobKey();
      revokePreviewUrls(preparedRef.current);
      setPrepared(await prepareBrowserBatch(files, userId, batchKey));
    } catch (failure) {
      setBatchError(failureMessage(failure, locale, t.failedPrepareBrowserBatchFiles));
    } finally {
      setBatchBusy(false);
    }
  }

  async function runBatch() {
    setBatchBusy(true);
    setBatchError("");
    const images = runImages;
    try {
      const accessToken = await resolveAccessToken();
      if (desktop) {
        await uploadProxiesNative(
          images.map((image) => ({ proxyDescriptor: image.proxyDescriptor, proxyPath: image.proxyPath ?? "" })),
          accessToken,
          locale,
        );
      } else {
        await uploadProxiesBrowser(
          images.map((image) => ({ proxyDescriptor: image.proxyDescriptor, proxyBlob: image.proxyBlob as Blob })),
          accessToken,
          locale,
        );
      }
      const created = await createBatchJob(
        { idempotencyKey: newJobKey(), images: images.map((image) => image.requestImage) },
        accessToken,
        locale,
      );
      setJob(created);
      setJob(await processBatchJob(created.job.id, buildBatchContext(batchPreset), accessToken, locale));
      const answer = await fetchJobParameters(created.job.id, accessToken, locale);
      setParameters(answer.parameters);
      if (desktop) setOutputs(await writeLocalOutputs(answer.parameters, created, images, locale, t));
    } catch (failure) {
      setBatchError(failureMessage(failure, locale, t.batchPipelineFailed));
    } finally {
      setBatchBusy(false);
    }
  }

  async function choosePairImage(side: "before" | "after") {
    try {
      const [first] = toPathList(await openFileDialog(imageDialogOptions(false, locale)));
      if (first === undefined) return;
      if (side === "before") setBeforePath(first);
      else setAfterPath(first);
    } catch {
      // The choice stays as it was; a refused dialog has nothing to tell the user here.
    }
  }

  async function saveTraining() {
    // The choices as they stand now; a choice made while storing belongs to the next store.
    const chosen = desktop ? { before: beforePath, after: afterPath } : { before: beforeFile, after: afterFile };
    setTrainingBusy(true);
    setTrainingMessage("");
    try {
      const accessToken = await resolveAccessToken();
      const userId = await getUserIdForKeys();
      if (!chosen.before || !chosen.after) {
        throw new Error(desktop ? t.selectBothReferences : t.chooseBothBrowserFiles);
      }
      const localized = getLocalizedBatchScenarioPreset(trainingPreset, locale);
      const { versionLabel, referenceLabel } = buildTrainingVersion(trainingPreset.id, localized.label);
      let pair: TrainingPair;
      if (typeof chosen.before === "string" && typeof chosen.after === "string") {
        const prep = await prepareDesktopPair(chosen.before, chosen.after);
        const beforeProxy = proxyDescriptor(desktopTrainingObjectKey(userId, versionLabel, "before", chosen.before), prep.beforeProxy);
        const afterProxy = proxyDescriptor(desktopTrainingObjectKey(userId, versionLabel, "after", chosen.after), prep.afterProxy);
        pair = {
          pairId: crypto.randomUUID(),
          label: referenceLabel,
          sceneType: trainingPreset.sceneType,
          beforeProxy,
          afterProxy,
          beforeExif: prep.beforeExif,
          afterExif: prep.afterExif,
          beforeAnalysis: prep.beforeProxy.analysis,
          afterAnalysis: prep.afterProxy.analysis,
        };
        await uploadProxiesNative(
          [
            { proxyDescriptor: beforeProxy, proxyPath: prep.beforeProxy.path },
            { proxyDescriptor: afterProxy, proxyPath: prep.afterProxy.path },
          ],
          accessToken,
          locale,
        );
      } else {
        const beforeFileChosen = chosen.before as File;
        const afterFileChosen = chosen.after as File;
        const before = await prepareBrowserPairImage(beforeFileChosen);
        const after = await prepareBrowserPairImage(afterFileChosen);
        const descriptor = (side: "before" | "after", file: File, proxy: typeof before.proxy) =>
          proxyDescriptor(browserTrainingObjectKey(userId, versionLabel, 1, side, file.name), {
            maxEdge: PROXY_MAX_EDGE,
            width: proxy.width,
            height: proxy.height,
            byteSize: proxy.blob.size,
          });
        const beforeProxy = descriptor("before", beforeFileChosen, before.proxy);
        const afterProxy = descriptor("after", afterFileChosen, after.proxy);
        pair = {
          pairId: crypto.randomUUID(),
          label: referenceLabel,
          sceneType: trainingPreset.sceneType,
          beforeProxy,
          afterProxy,
          beforeExif: before.exif,
          afterExif: after.exif,
          beforeAnalysis: before.proxy.analysis!,
          afterAnalysis: after.proxy.analysis!,
        };
        await uploadProxiesBrowser(
          [
            { proxyDescriptor: beforeProxy, proxyBlob: before.proxy.blob },
            { proxyDescriptor: afterProxy, proxyBlob: after.proxy.blob },
          ],
          accessToken,
          locale,
        );
      }
      const stored = await storeTrainingSet({ versionLabel, pairs: [pair] }, accessToken, locale);
      setTrainingMessage(fill(t.storedStyles, stored.createdStyles, stored.version));
    } catch (failure) {
      setTrainingMessage(failureMessage(failure, locale, t.trainingIngestionFailed));
    } finally {
      setTrainingBusy(false);
    }
  }

  const pairStatus = (chosenPath: string | null, chosenFile: File | null) =>
    desktop ? (chosenPath ?? t.notSelected) : (chosenFile?.name ?? t.notSelected);

  return (
    <>
      <div className="zarvo-grid zarvo-two-up">
        <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-training-title" data-testid="training-card">
          <h2 id="zarvo-training-title">{t.trainingTitle}</h2>
          <ScenarioPicker
            title={pickerTexts.trainingScenarioTitle}
            body={pickerTexts.trainingScenarioBody}
            selected={trainingPreset}
            onChoose={choices.chooseTrainingScenario}
            choices={choices}
          />
          {desktop ? (
            <div className="zarvo-actions">
              <button className="zarvo-button secondary" type="button" onClick={() => choosePairImage("before")}>
                {t.selectBefore}
              </button>
              <button className="zarvo-button secondary" type="button" onClick={() => choosePairImage("after")}>
                {t.selectAfter}
              </button>
            </div>
          ) : (
            <div className="zarvo-grid zarvo-two-up">
              <label className="zarvo-label">
                {t.beforeReference}
                <input
                  className="zarvo-input"
                  type="file"
                  accept={BROWSER_ACCEPT}
                  data-testid="before-reference"
                  onChange={(event) => setBeforeFile(event.target.files?.[0] ?? null)}
                />
              </label>
              <label className="zarvo-label">
                {t.afterReference}
                <input
                  className="zarvo-input"
                  type="file"
                  accept={BROWSER_ACCEPT}
                  data-testid="after-reference"
                  onChange={(event) => setAfterFile(event.target.files?.[0] ?? null)}
                />
              </label>
            </div>
          )}
          <p className="zarvo-muted" data-testid="before-status">
            {fill(t.beforeStatus, pairStatus(beforePath, beforeFile))}
          </p>
          <p className="zarvo-muted" data-testid="after-status">
            {fill(t.afterStatus, pairStatus(afterPath, afterFile))}
          </p>
          <div className="zarvo-actions">
            <button className="zarvo-button" type="button" disabled={trainingBusy} onClick={saveTraining}>
              {trainingBusy ? t.saving : t.saveTraining}
            </button>
          </div>
          <p className="zarvo-message zarvo-muted" data-testid="training-message">
            {trainingMessage}
          </p>
        </section>
        <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-batch-title" data-testid="batch-card">
          <h2 id="zarvo-batch-title">{t.batchTitle}</h2>
          <ScenarioPicker
            title={pickerTexts.batchScenarioTitle}
            body={pickerTexts.batchScenarioBody}
            selected={batchPreset}
            onChoose={chooseBatchScenario}
            choices={choices}
          />
          {desktop ? (
            <div className="zarvo-actions">
              <button className="zarvo-button secondary" type="button" disabled={batchBusy} onClick={selectLocalFiles}>
                {t.selectLocalFiles}
              </button>
            </div>
          ) : (
            <label className="zarvo-label">
              {t.chooseBrowserFiles}
              <input
                className="zarvo-input"
                type="file"
                accept={BROWSER_ACCEPT}
                multiple
                data-testid="browser-files"
                onChange={chooseBrowserFiles}
              />
            </label>
          )}
          <p className="zarvo-status" data-testid="prepared-summary">
            {fill(t.preparedSummary, prepared.length, runImages.length)}
          </p>
          <div className="zarvo-actions">
            <button
              className="zarvo-button"
              type="button"
              disabled={batchBusy || runImages.length === 0}
              onClick={runBatch}
              data-testid="run-batch"
            >
              {batchBusy ? t.processing : t.runBatch}
            </button>
          </div>
          <p className="zarvo-message is-error" data-testid="batch-error">
            {batchError}
          </p>
        </section>
      </div>

      <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-prepared-title" data-testid="prepared-card">
        <h2 id="zarvo-prepared-title">{t.preparedImagesTitle}</h2>
        {prepared.length === 0 ? (
          <p className="zarvo-muted">{t.noImagesSelected}</p>
        ) : (
          <div className="zarvo-grid zarvo-two-up">
            {prepared.map((image) => (
              <article className="zarvo-subcard zarvo-stack" key={image.requestImage.clientImageId} data-testid="prepared-image">
                <strong>{image.requestImage.fileName}</strong>
                <span className="zarvo-muted">{fill(t.format, image.requestImage.sourceFormat)}</span>
                <span className="zarvo-muted">{fill(t.artifacts, image.requestImage.outputArtifacts.join(", "))}</span>
                <span className="zarvo-muted" data-testid="prepared-status">
                  {image.duplicateOf ? fill(t.duplicateOf, image.duplicateOf) : t.readyForUpload}
                </span>
                {image.localPath ? <span className="zarvo-muted">{fill(t.path, image.localPath)}</span> : null}
              </article>
            ))}
          </div>
        )}
      </section>

      <div className="zarvo-grid zarvo-two-up">
        <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-job-title" data-testid="job-card">
          <h2 id="zarvo-job-title">{t.jobStatusTitle}</h2>
          {job ? (
            <>
              <p className="zarvo-message" data-testid="job-id">{fill(t.jobId, job.job.id)}</p>
              <p className="zarvo-message" data-testid="job-status">
                {fill(t.jobStatus, getJobStatusLabel(job.job.status, locale))}
              </p>
              <p className="zarvo-message">{fill(t.jobImages, job.images.length)}</p>
            </>
          ) : (
            <p className="zarvo-muted">{t.noJobStarted}</p>
          )}
        </section>
        <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-parameters-title" data-testid="parameters-card">
          <h2 id="zarvo-parameters-title">{t.parametersTitle}</h2>
          {parameters ? (
            <>
              <p className="zarvo-message" data-testid="parameter-count">
                {fill(t.returnedParameterSets, parameters.length)}
              </p>
              {parameters.map((set, index) => (
                <div className="zarvo-subcard zarvo-stack" key={`${set.imageId}-${index}`}>
                  <strong>{set.imageId}</strong>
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
      </div>

      <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-outputs-title" data-testid="outputs-card">
        <h2 id="zarvo-outputs-title">{t.localOutputsTitle}</h2>
        {outputs.length === 0 ? (
          <p className="zarvo-muted">{t.noLocalOutputs}</p>
        ) : (
          <div className="zarvo-grid zarvo-two-up">
            {outputs.map((row, index) => {
              const title = row.fileName ?? row.imageId;
              return (
                <article className="zarvo-subcard zarvo-stack" key={`${row.imageId}-${index}`} data-testid="output-row">
                  <strong data-testid="output-title">{title}</strong>
                  <span className="zarvo-home-chip zarvo-output-chip">{row.sourceFormat === "jpeg" ? t.jpegExport : t.xmpSidecar}</span>
                  {row.error ? (
                    <p className="zarvo-message is-error" data-testid="output-error">
                      {row.error}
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
                    />
                  ) : null}
                  {row.xmpPath ? <span className="zarvo-muted">{fill(t.xmpPath, row.xmpPath)}</span> : null}
                  {row.jpegPath ? <span className="zarvo-muted">{fill(t.jpegPath, row.jpegPath)}</span> : null}
                  {!row.jpegPath && row.sourceFormat !== "jpeg" ? <p className="zarvo-muted">{t.rawOnlyHint}</p> : null}
                </article>
              );
            })}
          </div>
        )}
      </section>
    </>
  );
}
