// Where a batch is, in the words of the batch card and the job card.
import { fill } from "@/lib/i18n";
import type { DashboardTexts } from "./texts";

export type BatchStep = "preparing" | "uploading" | "creating" | "processing" | "fetching" | "writing";

/**
 * A step and, for the steps that go image by image, how many of how many are done; a total of 0
 * means the count is not known (yet), or the step has none.
 */
export type BatchProgress = { step: BatchStep; done: number; total: number };

const STEP_NAMES = {
  preparing: "stepPreparing",
  uploading: "stepUploading",
  creating: "stepCreating",
  processing: "stepProcessing",
  fetching: "stepFetching",
  writing: "stepWriting",
} as const satisfies Record<BatchStep, keyof DashboardTexts>;

const STEP_COUNTS = {
  preparing: "preparingCount",
  uploading: "uploadingCount",
  writing: "writingCount",
} as const satisfies Partial<Record<BatchStep, keyof DashboardTexts>>;

export function isBatchStep(value: unknown): value is BatchStep {
  return typeof value === "string" && Object.hasOwn(STEP_NAMES, value);
}

export function stepName(step: BatchStep, t: DashboardTexts): string {
  return t[STEP_NAMES[step]];
}

/** The step with its count where it has one: "Uploading 3 of 12 proxies". */
export function progressText(progress: BatchProgress, t: DashboardTexts): string {
  const count = progress.step in STEP_COUNTS ? STEP_COUNTS[progress.step as keyof typeof STEP_COUNTS] : null;
  return count && progress.total > 0 ? fill(t[count], progress.done, progress.total) : stepName(progress.step, t);
}
