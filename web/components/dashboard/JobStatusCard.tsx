import type { JobStatusResponseDto } from "@/lib/api";
import { fill, getJobStatusLabel } from "@/lib/i18n";
import type { AppLocale } from "@/lib/i18n";
import type { DashboardTexts } from "./texts";

/** The batch job as the job service last answered it, or the run's step while it runs. */
export function JobStatusCard({
  job,
  runStep,
  locale,
  t,
}: {
  job: JobStatusResponseDto | null;
  /** While a run is under way, its step: the service may call the job completed long before
      the last sidecar and export are written. */
  runStep: string | null;
  locale: AppLocale;
  t: DashboardTexts;
}) {
  return (
    <section className="zarvo-card zarvo-stack" aria-labelledby="zarvo-job-title" data-testid="job-card">
      <h2 id="zarvo-job-title">{t.jobStatusTitle}</h2>
      {job ? (
        <>
          <p className="zarvo-message" data-testid="job-id">
            {fill(t.jobId, job.job.id)}
          </p>
          <p className="zarvo-message" data-testid="job-status">
            {fill(t.jobStatus, runStep ?? getJobStatusLabel(job.job.status, locale))}
          </p>
          <p className="zarvo-message">{fill(t.jobImages, job.images.length)}</p>
        </>
      ) : (
        <p className="zarvo-muted">{t.noJobStarted}</p>
      )}
    </section>
  );
}
