// The dashboard's batch run inside the desktop shell: preparing the picked files through the
// native commands, uploading their proxies, and writing sidecars and exports beside the sources.
// The shell reads and converts every image itself; the page only ever passes paths.
import {
  computePhash,
  extractExif,
  failureMessage,
  generateWebp,
  renderJpegExport,
  uploadFileToSignedUrl,
  writeXmp,
} from "./bridge";
import { findUploadTarget, requestUploadTargets } from "./api";
import type {
  BatchImageRequest,
  JobStatusResponseDto,
  OutputArtifact,
  ParameterSet,
  ProxyDescriptor,
  SourceFormat,
} from "./api";
import { MAX_BATCH_IMAGES, OUTPUT_POLICY } from "./scenarios";

export const PROXY_MAX_EDGE = 1080;
export const PROXY_QUALITY = 62;
export const PROXY_PROVIDER = "cloudflare_r2";
export const PROXY_BUCKET = "zarvo-proxies";

export type PreparedImage = {
  /** The path as the dialog returned it; absent in a browser. */
  localPath?: string;
  previewUrl: string;
  /** The proxy beside the source; absent in a browser. */
  proxyPath?: string;
  /** The proxy's WebP data; only in a browser, where the page uploads it itself. */
  proxyBlob?: Blob;
  proxyDescriptor: ProxyDescriptor;
  requestImage: BatchImageRequest;
  duplicateOf?: string;
};

export type LocalOutputRow = {
  imageId: string;
  fileName?: string;
  sourceFormat?: SourceFormat;
  beforePreviewPath?: string;
  xmpPath?: string;
  jpegPath?: string;
  error?: string;
};

/** One "-" per UTF-16 code unit outside A-Z, a-z, 0-9, ".", "_" and "-", then lower case. */
export function sanitizeKeySegment(text: string): string {
  // Without the "u" flag the class matches single code units, so a surrogate pair gives two.
  return text.replace(/[^A-Za-z0-9._-]/g, "-").toLowerCase();
}

export function newJobKey(): string {
  return `job_${crypto.randomUUID()}`;
}

export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

export function sourceFormatOf(fileName: string): SourceFormat {
  const lower = fileName.toLowerCase();
  return lower.endsWith(".jpg") || lower.endsWith(".jpeg") ? "jpeg" : "raw";
}

export function outputArtifactsOf(format: SourceFormat): OutputArtifact[] {
  return [...OUTPUT_POLICY[format]];
}

/** Key of the n-th proxy (from 1) of one selection. */
export function batchProxyObjectKey(userId: string, batchKey: string, position: number, fileName: string): string {
  return `users/${userId}/jobs/${batchKey}/proxies/${position}-${sanitizeKeySegment(fileName)}.webp`;
}

export function proxyDescriptor(
  objectKey: string,
  proxy: { maxEdge: number; width: number; height: number; byteSize: number },
): ProxyDescriptor {
  return {
    provider: PROXY_PROVIDER,
    bucket: PROXY_BUCKET,
    objectKey,
    contentType: "image/webp",
    maxEdge: proxy.maxEdge,
    width: proxy.width,
    height: proxy.height,
    byteSize: proxy.byteSize,
  };
}

export function maxImagesError(): Error {
  return new Error(`Select at most ${MAX_BATCH_IMAGES} images per batch.`);
}

/**
 * Sets `duplicateOf` on every image whose hash text equals an earlier one's; it always names the
 * first image with that hash. Images without a hash are never matched.
 */
export function markDuplicates<T extends { requestImage: { clientImageId: string; perceptualHash?: string } }>(
  images: readonly T[],
): (T & { duplicateOf?: string })[] {
  const firstByHash = new Map<string, string>();
  return images.map((image) => {
    const { duplicateOf: _previous, ...rest } = image as T & { duplicateOf?: string };
    const hash = image.requestImage.perceptualHash;
    if (!hash) return rest as T;
    const first = firstByHash.get(hash);
    if (first !== undefined) return { ...rest, duplicateOf: first } as T & { duplicateOf: string };
    firstByHash.set(hash, image.requestImage.clientImageId);
    return rest as T;
  });
}

/** The three commands of one file, sent together; the first failure decides. */
export async function prepareDesktopImage(
  path: string,
  position: number,
  userId: string,
  batchKey: string,
): Promise<PreparedImage> {
  const [exif, proxy, hash] = await Promise.all([
    extractExif(path),
    generateWebp(path, PROXY_MAX_EDGE, PROXY_QUALITY),
    computePhash(path),
  ]);
  const fileName = fileNameOf(path);
  const sourceFormat = sourceFormatOf(fileName);
  const descriptor = proxyDescriptor(batchProxyObjectKey(userId, batchKey, position, fileName), proxy);
  return {
    localPath: path,
    previewUrl: proxy.path,
    proxyPath: proxy.path,
    proxyDescriptor: descriptor,
    requestImage: {
      clientImageId: crypto.randomUUID(),
      fileName,
      sourceFormat,
      proxy: descriptor,
      perceptualHash: hash.perceptualHash,
      exif,
      outputArtifacts: outputArtifactsOf(sourceFormat),
    },
  };
}

/** Every file at once, and per file its three commands at once, in selection order. */
export async function prepareDesktopSelection(paths: readonly string[], userId: string, batchKey: string) {
  const images = await Promise.all(paths.map((path, index) => prepareDesktopImage(path, index + 1, userId, batchKey)));
  return markDuplicates(images);
}

/** One target request for all proxies, then one native upload after another. */
export async function uploadProxiesNative(
  proxies: readonly { proxyDescriptor: ProxyDescriptor; proxyPath: string }[],
  accessToken: string,
  locale: string,
): Promise<void> {
  if (proxies.length === 0) return;
  const { uploads } = await requestUploadTargets(
    proxies.map((proxy) => proxy.proxyDescriptor),
    accessToken,
    locale,
  );
  for (const proxy of proxies) {
    const target = findUploadTarget(uploads, proxy.proxyDescriptor);
    await uploadFileToSignedUrl(proxy.proxyPath, target.uploadUrl, JSON.stringify(target.uploadHeaders));
  }
}

export type LocalOutputTexts = { missingLocalSourcePath: string; unknownLocalOutputError: string };

/**
 * The sidecar and, for a JPEG, the export of every image that has a parameter set, one image after
 * another. A failure becomes that image's row and the next image follows.
 */
export async function writeLocalOutputs(
  parameters: readonly ParameterSet[],
  job: JobStatusResponseDto,
  runImages: readonly PreparedImage[],
  locale: string,
  texts: LocalOutputTexts,
): Promise<LocalOutputRow[]> {
  const byClientId = new Map(runImages.map((image) => [image.requestImage.clientImageId, image]));
  const byImageId = new Map<string, PreparedImage>();
  for (const jobImage of job.images) {
    const image = byClientId.get(jobImage.clientImageId);
    if (image) byImageId.set(jobImage.imageId, image);
  }
  const rows: LocalOutputRow[] = [];
  for (const set of parameters) {
    const image = byImageId.get(set.imageId);
    if (!image?.localPath) {
      rows.push({ imageId: set.imageId, error: texts.missingLocalSourcePath });
      continue;
    }
    const row: LocalOutputRow = {
      imageId: set.imageId,
      fileName: image.requestImage.fileName,
      sourceFormat: image.requestImage.sourceFormat,
      beforePreviewPath: image.previewUrl,
    };
    try {
      const paramsJson = JSON.stringify(set.params);
      const xmp = await writeXmp(image.localPath, paramsJson);
      let jpegPath: string | undefined;
      if (row.sourceFormat === "jpeg") jpegPath = (await renderJpegExport(image.localPath, paramsJson)).path;
      rows.push({ ...row, xmpPath: xmp.xmpPath, ...(jpegPath !== undefined ? { jpegPath } : {}) });
    } catch (failure) {
      rows.push({ ...row, error: failureMessage(failure, locale, texts.unknownLocalOutputError) });
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Style-reference pairs

/** The version label of a store (slug of the preset id, "-", the time in base 36) and the pair's label. */
export function buildTrainingVersion(presetId: string, localizedLabel: string, now: number = Date.now()) {
  const slug = presetId
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return { versionLabel: `${slug || "training"}-${now.toString(36)}`, referenceLabel: localizedLabel };
}

export function desktopTrainingObjectKey(userId: string, versionLabel: string, side: "before" | "after", path: string) {
  return `users/${userId}/training/${versionLabel}/${side}-${sanitizeKeySegment(path)}.webp`;
}

export function browserTrainingObjectKey(
  userId: string,
  versionLabel: string,
  position: number,
  side: "before" | "after",
  fileName: string,
) {
  return `users/${userId}/training/${versionLabel}/${position}-${side}-${sanitizeKeySegment(fileName)}.webp`;
}

/** The pair's four preparation commands, sent together. */
export async function prepareDesktopPair(beforePath: string, afterPath: string) {
  const [beforeExif, afterExif, beforeProxy, afterProxy] = await Promise.all([
    extractExif(beforePath),
    extractExif(afterPath),
    generateWebp(beforePath, PROXY_MAX_EDGE, PROXY_QUALITY),
    generateWebp(afterPath, PROXY_MAX_EDGE, PROXY_QUALITY),
  ]);
  return { beforeExif, afterExif, beforeProxy, afterProxy };
}
