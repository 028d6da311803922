// The batch: its prepared images, then the run through uploads, job, parameters and local outputs.
import { useEffect, useRef, useState } from "react";
import { createBatchJob, fetchJobParameters, processBatchJob } from "@/lib/api";
import type { JobStatusResponseDto, ParameterSet } from "@/lib/api";
import { imagesByImageId, maxImagesError, newJobKey, summarizeRun } from "@/lib/batch";
import type { LocalOutputRow, PreparedImage, RunSummary } from "@/lib/batch";
import { revokePreviewUrls } from "@/lib/browser-prep";
import { failureDetail, failureMessage } from "@/lib/bridge";
import { fill } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import { MAX_BATCH_IMAGES, buildBatchContext } from "@/lib/scenarios";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import { getUserIdForKeys, resolveAccessToken } from "@/lib/session";
import type { Preparation } from "./preparation";
import { stepName } from "./progress";
import type { BatchProgress, BatchStep } from "./progress";
import type { DashboardTexts } from "./texts";
import { noteBatchStep, takeUnfinishedBatch } from "./unfinishedBatch";
import { nextPaint, useFrameState } from "./useFrameState";

/**
 * A picked photo that was left out of the batch, and its failure as it came, so that what the page
 * says about it follows the page's language.
 */
export type NotPrepared = { fileName: string; failure: unknown };

/**
 * A failure of the batch as it happened: the text is made when it is shown, so it follows a switch
 * of language. `step` is the run's step under way, null for a failure before or outside a run.
 * `interruptedAt` is the step at which a batch of an earlier page stopped, the page gone under it.
 */
type BatchFailure =
  { failure: unknown; generic: keyof DashboardTexts; step: BatchStep | null } | { interruptedAt: BatchStep };

function batchFailureText(failed: BatchFailure, locale: AppLocale, t: DashboardTexts): string {
  if ("interruptedAt" in failed) return fill(t.batchInterrupted, stepName(failed.interruptedAt, t));
  const { failure, generic, step } = failed;
  if (step === null) return failureMessage(failure, locale, t[generic]);
  return `${fill(t.stepFailed, stepName(step, t))} ${failureDetail(failure, locale) || t[generic]}`;
}

export function useBatchRun<Source>(
  preparation: Preparation<Source>,
  preset: BatchScenarioPreset,
  locale: AppLocale,
  t: DashboardTexts,
) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState<BatchFailure | null>(null);
  const [prepared, setPrepared] = useState<PreparedImage[]>([]);
  const [notPrepared, setNotPrepared] = useState<NotPrepared[]>([]);
  const [job, setJob] = useState<JobStatusResponseDto | null>(null);
  const [parameters, setParameters] = useState<ParameterSet[] | null>(null);
  const [parameterNames, setParameterNames] = useState<ReadonlyMap<string, string>>(new Map());
  const [outputs, setOutputs] = useState<LocalOutputRow[]>([]);
  const [summary, setSummary] = useState<RunSummary | null>(null);
  const [progress, setProgressSoon, setProgressNow] = useFrameState<BatchProgress | null>(null);

  // Object URLs of browser previews are released when the dashboard is left.
  const preparedRef = useRef(prepared);
  preparedRef.current = prepared;
  useEffect(() => () => revokePreviewUrls(preparedRef.current), []);

  useEffect(() => {
    const interruptedAt = takeUnfinishedBatch();
    if (interruptedAt) setFailed({ interruptedAt });
  }, []);

  const runImages = prepared.filter((image) => !image.duplicateOf);
  const fail = (failure: unknown, generic: keyof DashboardTexts) => setFailed({ failure, generic, step: null });

  /** A counted step shown with all its items done, painted, before the next step replaces it. */
  async function showAllDone(step: BatchStep, total: number) {
    if (total === 0) return;
    setProgressNow({ step, done: total, total });
    await nextPaint();
  }

  // A new selection is another batch: nothing of the last one stays on screen beside it.
  function forgetLastBatch() {
    revokePreviewUrls(preparedRef.current);
    setPrepared([]);
    setNotPrepared([]);
    setJob(null);
    setParameters(null);
    setParameterNames(new Map());
    setOutputs([]);
    setSummary(null);
  }

  async function prepare(sources: Source[]) {
    setBusy(true);
    setFailed(null);
    try {
      if (sources.length > MAX_BATCH_IMAGES) throw maxImagesError();
      forgetLastBatch();
      noteBatchStep("preparing");
      const total = sources.length;
      setProgressNow({ step: "preparing", done: 0, total });
      const userId = await getUserIdForKeys();
      const batchKey = newJobKey();
      const selection = await preparation.prepareBatch(sources, userId, batchKey, (done) =>
        setProgressSoon({ step: "preparing", done, total }),
      );
      await showAllDone("preparing", total);
      setPrepared(selection.images);
      setNotPrepared(selection.failed);
    } catch (failure) {
      fail(failure, preparation.batchFailureText);
    } finally {
      noteBatchStep(null);
      setProgressNow(null);
      setBusy(false);
    }
  }

  async function run() {
    setBusy(true);
    setFailed(null);
    setSummary(null);
    const images = runImages;
    const all = prepared;
    const leftOut = notPrepared.length;
    // The step under way, so that a failure can say which one failed.
    const at: { step: BatchStep | null } = { step: null };
    const enter = (step: BatchStep, total = 0) => {
      at.step = step;
      noteBatchStep(step);
      setProgressNow({ step, done: 0, total });
    };
    try {
      const accessToken = await resolveAccessToken();
      enter("uploading", images.length);
      await preparation.uploadProxies(images, accessToken, locale, (done) =>
        setProgressSoon({ step: "uploading", done, total: images.length }),
      );
      await showAllDone("uploading", images.length);
      enter("creating");
      const created = await createBatchJob(
        { idempotencyKey: newJobKey(), images: images.map((image) => image.requestImage) },
        accessToken,
        locale,
      );
      setJob(created);
      enter("processing");
      setJob(await processBatchJob(created.job.id, buildBatchContext(preset), accessToken, locale));
      enter("fetching");
      const answer = await fetchJobParameters(created.job.id, accessToken, locale);
      setParameters(answer.parameters);
      const names = new Map<string, string>();
      for (const [imageId, image] of imagesByImageId(created, images)) names.set(imageId, image.requestImage.fileName);
      setParameterNames(names);
      // The outputs' own failures become their rows; nothing below throws for one image. The
      // count is known once the tasks are, with the first report.
      enter("writing");
      let writing = 0;
      const rows = await preparation.writeOutputs(answer.parameters, created, all, (done, total) => {
        writing = total;
        setProgressSoon({ step: "writing", done, total });
      });
      await showAllDone("writing", writing);
      setOutputs(rows);
      setSummary(summarizeRun(rows, { prepared: all.length, notPrepared: leftOut }));
    } catch (failure) {
      setFailed({ failure, generic: "batchPipelineFailed", step: at.step });
    } finally {
      noteBatchStep(null);
      setProgressNow(null);
      setBusy(false);
    }
  }

  return {
    busy,
    error: failed ? batchFailureText(failed, locale, t) : "",
    progress,
    prepared,
    notPrepared,
    runImages,
    job,
    parameters,
    parameterNames,
    outputs,
    summary,
    prepare,
    run,
    failToChoose: (failure: unknown) => fail(failure, preparation.batchFailureText),
    clearError: () => setFailed(null),
  };
}

export type BatchRun<Source> = ReturnType<typeof useBatchRun<Source>>;
