// Client of the remote job service: proxy upload targets, batch jobs, their parameters and style
// references. Every request goes through `apiRequest`, which carries the bearer token.
import type { ExifResult, ImageAnalysis } from "./bridge";
import { pickTexts, textLocale } from "./i18n";

export type ProxyDescriptor = {
  provider: "cloudflare_r2";
  bucket: string;
  objectKey: string;
  contentType: "image/webp" | "image/jpeg";
  maxEdge: number;
  width?: number;
  height?: number;
  byteSize?: number;
};

export type UploadTarget = {
  bucket: string;
  objectKey: string;
  uploadUrl: string;
  uploadMethod: string;
  uploadHeaders: Record<string, string>;
};

export type SourceFormat = "raw" | "jpeg";
export type OutputArtifact = "xmp_sidecar" | "jpeg_export";
export type ExifRecord = Partial<ExifResult> | { width: number; height: number };

export type BatchImageRequest = {
  clientImageId: string;
  fileName: string;
  sourceFormat: SourceFormat;
  proxy: ProxyDescriptor;
  perceptualHash?: string;
  exif: ExifRecord;
  outputArtifacts: OutputArtifact[];
};

export type CreateBatchJobRequestDto = { idempotencyKey: string; images: BatchImageRequest[] };

export type JobStatus = "queued" | "processing" | "completed" | "failed" | "partial";

export type JobStatusResponseDto = {
  job: {
    id: string;
    userId: string;
    status: JobStatus;
    totalImages: number;
    deduplicatedImages: number;
    sourceFormats: SourceFormat[];
    createdAt: string;
    completedAt?: string;
  };
  images: {
    imageId: string;
    clientImageId: string;
    sourceFormat: SourceFormat;
    proxy: ProxyDescriptor;
    sceneType?: string;
    outputArtifacts: OutputArtifact[];
    status: string;
  }[];
};

export type LightroomParams = {
  treatment: "color" | "blackAndWhite";
  exposure: number;
  whiteBalance: { mode: "auto" | "custom" | "as_shot"; temp: number; tint: number };
  [field: string]: unknown;
};

export type ParameterSet = { imageId: string; params: LightroomParams };

export type TrainingPair = {
  pairId: string;
  label: string;
  sceneType: string;
  beforeProxy: ProxyDescriptor;
  afterProxy: ProxyDescriptor;
  beforeExif: ExifRecord;
  afterExif: ExifRecord;
  beforeAnalysis: ImageAnalysis;
  afterAnalysis: ImageAnalysis;
};

// The job service on this machine. The release build's setting holds it too, so every request of
// that build goes there whatever the page's own address.
const DEVELOPMENT_API_BASE_URL = "http://127.0.0.1:4000";

const stripTrailingSlashes = (text: string) => text.replace(/\/+$/, "");

/** The job service's base address; computed for every request from the build setting and the page's address. */
export function getApiBaseUrl(): string {
  const setting = stripTrailingSlashes((process.env.NEXT_PUBLIC_API_BASE_URL ?? DEVELOPMENT_API_BASE_URL).trim());
  if (setting !== "") return setting;
  // An IPv6 loopback page ("[::1]") is not counted: only the name and the IPv4 address are.
  const host = window.location.hostname;
  if (host === "localhost" || host === "127.0.0.1") return DEVELOPMENT_API_BASE_URL;
  return stripTrailingSlashes(window.location.origin);
}

const WRONG_ENDPOINT = {
  en: "The web client did not reach a valid API endpoint. Please verify NEXT_PUBLIC_API_BASE_URL instead of calling the Vercel frontend directly.",
  de: "Der Web-Client hat keinen gültigen API-Endpunkt erreicht. Bitte prüfe NEXT_PUBLIC_API_BASE_URL, statt das Vercel-Frontend direkt anzusprechen.",
};

const STATUS_FAILED = {
  en: (status: number) => `API request failed with status ${status}.`,
  de: (status: number) => `Die Anfrage an den Job-Dienst ist mit Status ${status} fehlgeschlagen.`,
};

/**
 * The message of a refused request: the status in the page's language, then the service's own
 * text when it sent one, so a user of the German page is not left with a bare English sentence.
 */
function apiFailureMessage(status: number, body: string, contentType: string, locale: string): string {
  const language = textLocale(locale);
  if (status === 404 && contentType.includes("text/html")) return pickTexts(WRONG_ENDPOINT, language);
  const sentence = STATUS_FAILED[language](status);
  return body.trim() === "" ? sentence : `${sentence} ${body.trim()}`;
}

export async function apiRequest<T>(
  path: string,
  options: { method: "GET" | "POST"; accessToken: string; locale: string; body?: unknown },
): Promise<T> {
  const response = await fetch(`${getApiBaseUrl()}${path}`, {
    method: options.method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${options.accessToken}` },
    body: options.method === "POST" ? JSON.stringify(options.body) : undefined,
  });
  if (!response.ok) {
    const text = await response.text();
    const contentType = response.headers.get("content-type") ?? "";
    throw new Error(apiFailureMessage(response.status, text, contentType, options.locale));
  }
  return (await response.json()) as T;
}

const jobPath = (jobId: string) => `/api/jobs/${encodeURIComponent(jobId)}`;

export const requestUploadTargets = (assets: ProxyDescriptor[], accessToken: string, locale: string) =>
  apiRequest<{ uploads: UploadTarget[] }>("/api/uploads/proxy-targets", {
    method: "POST",
    accessToken,
    locale,
    body: { assets },
  });

export const createBatchJob = (request: CreateBatchJobRequestDto, accessToken: string, locale: string) =>
  apiRequest<JobStatusResponseDto>("/api/jobs", { method: "POST", accessToken, locale, body: request });

export const processBatchJob = (jobId: string, batchContext: string, accessToken: string, locale: string) =>
  apiRequest<JobStatusResponseDto>(`${jobPath(jobId)}/process`, {
    method: "POST",
    accessToken,
    locale,
    body: { batchContext },
  });

export const fetchJobParameters = (jobId: string, accessToken: string, locale: string) =>
  apiRequest<{ parameters: ParameterSet[] }>(`${jobPath(jobId)}/parameters`, { method: "GET", accessToken, locale });

export const storeTrainingSet = (
  request: { versionLabel: string; pairs: TrainingPair[] },
  accessToken: string,
  locale: string,
) =>
  apiRequest<{ createdStyles: number; version: string }>("/api/styles/training-set", {
    method: "POST",
    accessToken,
    locale,
    body: request,
  });

export function findUploadTarget(uploads: readonly UploadTarget[], proxy: ProxyDescriptor): UploadTarget {
  const target = uploads.find((upload) => upload.bucket === proxy.bucket && upload.objectKey === proxy.objectKey);
  if (!target) throw new Error(`Missing signed upload target for ${proxy.objectKey}.`);
  return target;
}
