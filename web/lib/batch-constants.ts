// Fixed data shared by the batch run and the start page.

/** Most images one batch selection may hold. */
export const MAX_BATCH_IMAGES = 100;

export const SCENE_TYPES = [
  "getting_ready",
  "ceremony",
  "golden_hour",
  "dancefloor",
  "portrait",
  "reception",
  "mixed",
] as const;

export type SceneType = (typeof SCENE_TYPES)[number];

/** The local output artifacts per source format. */
export const OUTPUT_POLICY = {
  raw: ["xmp_sidecar"],
  jpeg: ["xmp_sidecar", "jpeg_export"],
} as const;

export const PLATFORM_SERVICES = ["supabase", "vercel", "cloudflare"] as const;
