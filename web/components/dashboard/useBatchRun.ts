// The batch: its prepared images, then the run through uploads, job, parameters and local outputs.
import { useEffect, useRef, useState } from "react";
import { createBatchJob, fetchJobParameters, processBatchJob } from "@/lib/api";
import type { JobStatusResponseDto, ParameterSet } from "@/lib/api";
import { maxImagesError, newJobKey } from "@/lib/batch";
import type { LocalOutputRow, PreparedImage } from "@/lib/batch";
import { revokePreviewUrls } from "@/lib/browser-prep";
import { failureMessage } from "@/lib/bridge";
import type { AppLocale } from "@/lib/i18n";
import { MAX_BATCH_IMAGES, buildBatchContext } from "@/lib/scenarios";
import type { BatchScenarioPreset } from "@/lib/scenarios";
import { getUserIdForKeys, resolveAccessToken } from "@/lib/session";
import type { Preparation } from "./preparation";
import type { DashboardTexts } from "./texts";

export function useBatchRun<Source>(
  preparation: Preparation<Source>,
  preset: BatchScenarioPreset,
  locale: AppLocale,
  t: DashboardTexts,
) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [prepared, setPrepared] = useState<PreparedImage[]>([]);
  const [job, setJob] = useState<JobStatusResponseDto | null>(null);
  const [parameters, setParameters] = useState<ParameterSet[] | null>(null);
  const [outputs, setOutputs] = useState<LocalOutputRow[]>([]);

  // Object URLs of browser previews are released when the dashboard is left.
  const preparedRef = useRef(prepared);
  preparedRef.current = prepared;
  useEffect(() => () => revokePreviewUrls(preparedRef.current), []);

  const runImages = prepared.filter((image) => !image.duplicateOf);
  const fail = (failure: unknown, genericMessage: string) => setError(failureMessage(failure, locale, genericMessage));

  async function prepare(sources: Source[]) {
    setBusy(true);
    setError("");
    try {
      if (sources.length > MAX_BATCH_IMAGES) throw maxImagesError();
      const userId = await getUserIdForKeys();
      const batchKey = newJobKey();
      revokePreviewUrls(preparedRef.current);
      setPrepared(await preparation.prepareBatch(sources, userId, batchKey));
    } catch (failure) {
      fail(failure, t[preparation.batchFailureText]);
    } finally {
      setBusy(false);
    }
  }

  async function run() {
    setBusy(true);
    setError("");
    const images = runImages;
    try {
      const accessToken = await resolveAccessToken();
      await preparation.uploadProxies(images, accessToken, locale);
      const created = await createBatchJob(
        { idempotencyKey: newJobKey(), images: images.map((image) => image.requestImage) },
        accessToken,
        locale,
      );
      setJob(created);
      setJob(await processBatchJob(created.job.id, buildBatchContext(preset), accessToken, locale));
      const answer = await fetchJobParameters(created.job.id, accessToken, locale);
      setParameters(answer.parameters);
      setOutputs(await preparation.writeOutputs(answer.parameters, created, images, locale, t));
    } catch (failure) {
      fail(failure, t.batchPipelineFailed);
    } finally {
      setBusy(false);
    }
  }

  return {
    busy,
    error,
    prepared,
    runImages,
    job,
    parameters,
    outputs,
    prepare,
    run,
    failToChoose: (failure: unknown) => fail(failure, t[preparation.batchFailureText]),
    clearError: () => setError(""),
  };
}

export type BatchRun<Source> = ReturnType<typeof useBatchRun<Source>>;
