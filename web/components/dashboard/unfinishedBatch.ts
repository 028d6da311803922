// A batch under way is noted in the page's storage, with its step, until it ends. A page that
// comes back while a batch is noted was closed or shown again in the middle of it (the window
// shows the page again when the page's process dies), so it can say where that batch stopped
// rather than show an empty dashboard as if nothing had run.
import { isDesktopShell } from "@/lib/bridge";
import { isBatchStep } from "./progress";
import type { BatchStep } from "./progress";

const UNFINISHED_BATCH_STORAGE_KEY = "zarvo.unfinished-batch";

// The program has one window, and its storage outlives the program; in a browser every tab runs
// batches of its own, so there the note stays with its tab.
function noteStorage(): Storage | null {
  try {
    return isDesktopShell() ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

// Leaving the page cancels the batch's requests as the navigation starts, and their failures still
// reach the batch's end before the page is gone: that end is not noted, as the batch did not end
// but stopped.
let leaving = false;
if (typeof window !== "undefined") {
  for (const event of ["beforeunload", "pagehide"]) window.addEventListener(event, () => (leaving = true));
  window.addEventListener("pageshow", () => (leaving = false));
}

/** Notes the step a batch has reached; null once the batch has ended, however it ended. */
export function noteBatchStep(step: BatchStep | null) {
  if (leaving) return;
  try {
    if (step) noteStorage()?.setItem(UNFINISHED_BATCH_STORAGE_KEY, step);
    else noteStorage()?.removeItem(UNFINISHED_BATCH_STORAGE_KEY);
  } catch {
    // A page without storage says nothing after a reload; the batch itself is not affected.
  }
}

/** The step a batch of an earlier page stopped at, told once. */
export function takeUnfinishedBatch(): BatchStep | null {
  try {
    const storage = noteStorage();
    const step = storage?.getItem(UNFINISHED_BATCH_STORAGE_KEY);
    storage?.removeItem(UNFINISHED_BATCH_STORAGE_KEY);
    return isBatchStep(step) ? step : null;
  } catch {
    return null;
  }
}
