// The page's own service clients against the local stand-ins of the sign-in and job services:
// the records the flows send must pass the job service's schemas, and its answers must be what
// the flows read.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
// @ts-expect-error: the stand-ins are plain JavaScript modules of the test harness.
import { startStandIns } from "../../../tests/support/start-stand-ins.mjs";

type StandIns = {
  settings: { account: { email: string; password: string; id: string }; anonKey: string };
  auth: { url: string };
  jobs: { url: string };
  close: () => Promise<void>;
};
let standIns: StandIns;

beforeAll(async () => {
  standIns = await startStandIns({ jobPort: 0, authPort: 0 });
  vi.stubEnv("NEXT_PUBLIC_SUPABASE_URL", standIns.auth.url);
  vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", standIns.jobs.url);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await standIns.close();
});

describe("the page's clients against the stand-ins", () => {
  it("signs in, then runs a batch and stores a style reference with the session's token", async () => {
    const { getSupabaseBrowserClient } = await import("@/lib/supabase-browser");
    const { getUserIdForKeys, resolveAccessToken } = await import("@/lib/session");
    const api = await import("@/lib/api");
    const { buildBatchContext, getBatchScenarioPresetById, OUTPUT_POLICY } = await import("@/lib/scenarios");

    const { account } = standIns.settings;
    const { error } = await getSupabaseBrowserClient()!.auth.signInWithPassword({
      email: account.email,
      password: account.password,
    });
    expect(error).toBeNull();
    const token = await resolveAccessToken();
    const userId = await getUserIdForKeys();
    expect(userId).toBe(account.id);

    const proxy: import("@/lib/api").ProxyDescriptor = {
      provider: "cloudflare_r2",
      bucket: "zarvo-proxies",
      objectKey: `users/${userId}/jobs/job_1/proxies/1-img-01.jpg.webp`,
      contentType: "image/webp",
      maxEdge: 1080,
      width: 1080,
      height: 720,
      byteSize: 6,
    };
    const { uploads } = await api.requestUploadTargets([proxy], token, "en");
    const target = api.findUploadTarget(uploads, proxy);
    const put = await fetch(target.uploadUrl, {
      method: target.uploadMethod,
      headers: target.uploadHeaders,
      body: "RIFF\0\0",
    });
    expect(put.status).toBe(200);

    // The desktop EXIF record goes out as the shell read it, nulls included.
    const exif = {
      capturedAt: "2025-06-14T17:42:10",
      iso: 640,
      aperture: 2,
      shutter: "1/500",
      focalLength: 85,
      lens: null,
      width: 6000,
      height: 4000,
    };
    const created = await api.createBatchJob(
      {
        idempotencyKey: `job_${crypto.randomUUID()}`,
        images: [
          {
            clientImageId: crypto.randomUUID(),
            fileName: "IMG 01.JPG",
            sourceFormat: "jpeg",
            proxy,
            perceptualHash: "q83vEjRWeJA=",
            exif,
            outputArtifacts: [...OUTPUT_POLICY.jpeg],
          },
        ],
      },
      token,
      "en",
    );
    const context = buildBatchContext(getBatchScenarioPresetById("golden_hour_couples")!);
    const processed = await api.processBatchJob(created.job.id, context, token, "en");
    expect(processed.job.status).toBe("completed");
    const { parameters } = await api.fetchJobParameters(created.job.id, token, "en");
    expect(parameters.map((set) => set.imageId)).toEqual([created.images[0].imageId]);
    expect(typeof parameters[0].params.exposure).toBe("number");
    expect(Number.isInteger(parameters[0].params.whiteBalance.temp)).toBe(true);

    const analysis = {
      averageLuminance: 0.4,
      contrast: 0.2,
      averageSaturation: 0.3,
      warmth: 0.05,
      tintBias: -0.01,
      shadowRatio: 0.1,
      highlightRatio: 0.02,
    };
    const stored = await api.storeTrainingSet(
      {
        versionLabel: "ceremony-outdoor-bright-mjx1k2",
        pairs: [
          {
            pairId: crypto.randomUUID(),
            label: "Outdoor ceremony bright daylight",
            sceneType: "ceremony",
            beforeProxy: proxy,
            afterProxy: proxy,
            beforeExif: exif,
            afterExif: exif,
            beforeAnalysis: analysis,
            afterAnalysis: analysis,
          },
        ],
      },
      token,
      "en",
    );
    expect(stored).toEqual({ createdStyles: 1, version: "ceremony-outdoor-bright-mjx1k2" });
  });
});
