// The dashboard's batch run inside the desktop shell: preparing the picked files through the
// native commands, uploading their proxies, and writing sidecars and exports beside the sources.
// The shell reads and converts every image itself; the page only ever passes paths.
import { computePhash, extractExif, generateWebp, renderJpegExport, uploadFileToSignedUrl, writeXmp } from "./bridge";
import { findUploadTarget, requestUploadTargets } from "./api";
import type {
  BatchImageRequest,
  JobStatusResponseDto,
  OutputArtifact,
  ParameterSet,
  ProxyDescriptor,
  SourceFormat,
} from "./api";
import commandContract from "./command-contract.json";
import { MAX_BATCH_IMAGES, OUTPUT_POLICY } from "./scenarios";

export const PROXY_MAX_EDGE = 1080;
export const PROXY_QUALITY = 62;
export const PROXY_PROVIDER = "cloudflare_r2";
export const PROXY_BUCKET = "zarvo-proxies";
// As many uploads at once as the shell's scheduler runs side by side (the number is its own, in
// the command contract it writes).
export const UPLOAD_CONCURRENCY: number = commandContract.uploadsAtOnce;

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
  /** On a duplicate: why the image it names is the original. */
  originalBy?: OriginalChoice;
};

/** An original is the copy whose name has no copy mark, or else the one picked first. */
export type OriginalChoice = "name" | "order";

export type LocalOutputRow = {
  imageId: string;
  fileName?: string;
  sourceFormat?: SourceFormat;
  beforePreviewPath?: string;
  /** On a duplicate's row: the file name of the original whose parameter set it carries. */
  parametersOf?: string;
  xmpPath?: string;
  jpegPath?: string;
  error?: OutputError;
};

/**
 * Why a row's outputs are not all written: its source is unknown, or the shell's or the page's
 * failures as they came, so that the row's text is made when it is shown, in the page's language.
 */
export type OutputError = { kind: "missingSource" } | { kind: "failed"; failures: readonly unknown[] };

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

// The marks a file manager or a camera import leaves on a copy's name, after its stem or before it.
const WORD_COPY_MARK = /^(?:copy of|kopie von)\s+.+$|^.+?[\s_-]+(?:copy|kopie)(?:\s*\(?\d+\)?)?$/i;
const NUMBER_COPY_MARK = /^(.+?)(?:\s*\(\d+\)|-\d{1,2})$/;

function stemOf(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return (dot > 0 ? fileName.slice(0, dot) : fileName).trim().toLowerCase();
}

/**
 * Whether `fileName` looks like a copy among files with the same picture: it says so in words
 * ("copy", "Kopie"), or it is another one's name with a number added ("(1)", "-1"). A number alone
 * does not make a copy, since cameras number their files too.
 */
export function looksLikeCopy(fileName: string, otherNames: readonly string[]): boolean {
  const stem = stemOf(fileName);
  if (WORD_COPY_MARK.test(stem)) return true;
  const numbered = NUMBER_COPY_MARK.exec(stem);
  return numbered !== null && otherNames.some((other) => stemOf(other) === numbered[1].trim());
}

type Hashed = { requestImage: { clientImageId: string; fileName?: string; perceptualHash?: string } };

/**
 * Among images whose hash texts are equal, takes one as the original and marks every other with
 * `duplicateOf` (its id) and `originalBy`: the first in selection order whose name has no copy
 * mark, or the first of all when every name has one or none does. Images without a hash are never
 * matched.
 */
export function markDuplicates<T extends Hashed>(
  images: readonly T[],
): (T & { duplicateOf?: string; originalBy?: OriginalChoice })[] {
  const byHash = new Map<string, T[]>();
  for (const image of images) {
    const hash = image.requestImage.perceptualHash;
    if (hash) byHash.set(hash, [...(byHash.get(hash) ?? []), image]);
  }
  const originals = new Map<string, { id: string; by: OriginalChoice }>();
  for (const group of byHash.values()) {
    if (group.length < 2) continue;
    const names = group.map((image) => image.requestImage.fileName ?? "");
    const copies = names.map((name, index) =>
      looksLikeCopy(name, [...names.slice(0, index), ...names.slice(index + 1)]),
    );
    const chosen = Math.max(0, copies.indexOf(false));
    const by: OriginalChoice = copies.some(Boolean) && !copies[chosen] ? "name" : "order";
    const id = group[chosen].requestImage.clientImageId;
    for (const image of group) originals.set(image.requestImage.clientImageId, { id, by });
  }
  return images.map((image) => {
    const {
      duplicateOf: _previous,
      originalBy: _previousChoice,
      ...rest
    } = image as T & { duplicateOf?: string; originalBy?: OriginalChoice };
    const original = originals.get(image.requestImage.clientImageId);
    if (!original || original.id === image.requestImage.clientImageId) return rest as T;
    return { ...rest, duplicateOf: original.id, originalBy: original.by } as unknown as T;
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

/** A picked source that could not be prepared, with what failed. */
export type PreparationFailure = { fileName: string; failure: unknown };
export type PreparedSelection = { images: PreparedImage[]; failed: PreparationFailure[] };

/**
 * Every source at once, positions counted in selection order. A source that cannot be prepared is
 * set aside with its failure and the others go on; only when none can be prepared does the
 * selection fail, with the first failure. `onSettled` hears how many are done, failed ones too.
 */
export async function prepareEach<Source>(
  sources: readonly Source[],
  prepareOne: (source: Source, position: number) => Promise<PreparedImage>,
  nameOf: (source: Source) => string,
  onSettled: (settled: number) => void = () => {},
): Promise<PreparedSelection> {
  let settled = 0;
  const outcomes = await Promise.allSettled(
    sources.map(async (source, index) => {
      try {
        return await prepareOne(source, index + 1);
      } finally {
        settled += 1;
        onSettled(settled);
      }
    }),
  );
  const images: PreparedImage[] = [];
  const failed: PreparationFailure[] = [];
  outcomes.forEach((outcome, index) => {
    if (outcome.status === "fulfilled") images.push(outcome.value);
    else failed.push({ fileName: nameOf(sources[index]), failure: outcome.reason });
  });
  if (images.length === 0 && failed.length > 0) throw failed[0].failure;
  return { images: markDuplicates(images), failed };
}

/** Every file at once, and per file its three commands at once, in selection order. */
export function prepareDesktopSelection(
  paths: readonly string[],
  userId: string,
  batchKey: string,
  onSettled?: (settled: number) => void,
): Promise<PreparedSelection> {
  return prepareEach(
    paths,
    (path, position) => prepareDesktopImage(path, position, userId, batchKey),
    fileNameOf,
    onSettled,
  );
}

/**
 * Runs `work` on every item in list order, at most `limit` at once. After a failure no new item
 * starts; those under way run to their end, and then the failure of the earliest item is thrown.
 */
export async function runLimited<T>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  let next = 0;
  const failures: { index: number; failure: unknown }[] = [];
  async function lane() {
    while (failures.length === 0 && next < items.length) {
      const index = next++;
      try {
        await work(items[index]);
      } catch (failure) {
        failures.push({ index, failure });
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  if (failures.length > 0) throw failures.reduce((first, other) => (other.index < first.index ? other : first)).failure;
}

/**
 * One target request for all proxies, every target found before the first upload, then the native
 * uploads UPLOAD_CONCURRENCY at a time. Proxies uploaded before a failure stay uploaded; an upload
 * the server answered before it had the whole proxy counts as a failure.
 */
export async function uploadProxiesNative(
  proxies: readonly { proxyDescriptor: ProxyDescriptor; proxyPath: string }[],
  accessToken: string,
  locale: string,
  onUploaded: (uploaded: number) => void = () => {},
): Promise<void> {
  if (proxies.length === 0) return;
  const { uploads } = await requestUploadTargets(
    proxies.map((proxy) => proxy.proxyDescriptor),
    accessToken,
    locale,
  );
  const sends = proxies.map((proxy) => ({
    path: proxy.proxyPath,
    target: findUploadTarget(uploads, proxy.proxyDescriptor),
  }));
  let uploaded = 0;
  await runLimited(sends, UPLOAD_CONCURRENCY, async ({ path, target }) => {
    const { note } = await uploadFileToSignedUrl(path, target.uploadUrl, JSON.stringify(target.uploadHeaders));
    // A success the server sent before it had the whole proxy may leave it holding part of one:
    // the run stops with the shell's sentence, as for a refused upload.
    if (note) throw note;
    uploaded += 1;
    onUploaded(uploaded);
  });
}

/** The prepared image behind each job image, found through the page's own id. */
export function imagesByImageId(
  job: JobStatusResponseDto,
  images: readonly PreparedImage[],
): Map<string, PreparedImage> {
  const byClientId = new Map(images.map((image) => [image.requestImage.clientImageId, image]));
  const byImageId = new Map<string, PreparedImage>();
  for (const jobImage of job.images) {
    const image = byClientId.get(jobImage.clientImageId);
    if (image) byImageId.set(jobImage.imageId, image);
  }
  return byImageId;
}

/** One image's outputs to write: its parameter set, and on a duplicate, whose set that is. */
type OutputTask = { imageId: string; image?: PreparedImage; params: ParameterSet["params"]; parametersOf?: string };

/**
 * The sidecar and, for a JPEG, the export of every image that has a parameter set, and of each
 * duplicate with its original's set (it was neither uploaded nor sent to the job service). All are
 * sent at once: the shell orders the writes of one file and admits the work by memory. A failure
 * becomes that image's row and touches no other; the rows come in the answer's order, each
 * duplicate after its original, all at once when every image is done. `onWritten` hears how many
 * images are done of how many.
 */
export async function writeLocalOutputs(
  parameters: readonly ParameterSet[],
  job: JobStatusResponseDto,
  images: readonly PreparedImage[],
  onWritten: (written: number, total: number) => void = () => {},
): Promise<LocalOutputRow[]> {
  const byImageId = imagesByImageId(
    job,
    images.filter((image) => !image.duplicateOf),
  );
  const copiesOf = new Map<string, PreparedImage[]>();
  for (const image of images) {
    if (image.duplicateOf) copiesOf.set(image.duplicateOf, [...(copiesOf.get(image.duplicateOf) ?? []), image]);
  }
  const tasks: OutputTask[] = parameters.flatMap((set) => {
    const image = byImageId.get(set.imageId);
    const copies = image ? (copiesOf.get(image.requestImage.clientImageId) ?? []) : [];
    return [
      { imageId: set.imageId, image, params: set.params },
      ...copies.map((copy) => ({
        imageId: set.imageId,
        image: copy,
        params: set.params,
        parametersOf: image!.requestImage.fileName,
      })),
    ];
  });
  let written = 0;
  onWritten(written, tasks.length);
  return Promise.all(
    tasks.map(async (task) => {
      const row = await writeImageOutputs(task);
      written += 1;
      onWritten(written, tasks.length);
      return row;
    }),
  );
}

/** Sidecar and export of one image side by side; a row keeps whatever of the two was written. */
async function writeImageOutputs(task: OutputTask): Promise<LocalOutputRow> {
  const { image } = task;
  if (!image?.localPath) return { imageId: task.imageId, error: { kind: "missingSource" } };
  const row: LocalOutputRow = {
    imageId: task.imageId,
    fileName: image.requestImage.fileName,
    sourceFormat: image.requestImage.sourceFormat,
    beforePreviewPath: image.previewUrl,
    ...(task.parametersOf !== undefined ? { parametersOf: task.parametersOf } : {}),
  };
  const paramsJson = JSON.stringify(task.params);
  const [xmp, jpeg] = await Promise.allSettled([
    writeXmp(image.localPath, paramsJson),
    row.sourceFormat === "jpeg" ? renderJpegExport(image.localPath, paramsJson) : Promise.resolve(null),
  ]);
  if (xmp.status === "fulfilled") row.xmpPath = xmp.value.xmpPath;
  if (jpeg.status === "fulfilled" && jpeg.value) row.jpegPath = jpeg.value.path;
  const failures = [xmp, jpeg].filter((outcome) => outcome.status === "rejected").map((outcome) => outcome.reason);
  if (failures.length > 0) row.error = { kind: "failed", failures };
  return row;
}

/**
 * What became of every photo picked for a run, each counted once: its outputs all written (a
 * duplicate apart, with its original's parameters), a failure, not prepared, or no parameter set
 * from the job; and the files written.
 */
export type RunSummary = {
  picked: number;
  done: number;
  duplicates: number;
  failed: number;
  notPrepared: number;
  withoutParameters: number;
  sidecars: number;
  exports: number;
};

/**
 * The summary of a run over `prepared` photos, `notPrepared` more left out of it, and its rows. A
 * row without a source (a parameter set for an image the page never sent) is no picked photo.
 */
export function summarizeRun(
  rows: readonly LocalOutputRow[],
  picked: { prepared: number; notPrepared: number },
): RunSummary {
  const photos = rows.filter((row) => row.error?.kind !== "missingSource");
  const written = photos.filter((row) => !row.error);
  const done = written.filter((row) => row.parametersOf === undefined).length;
  const duplicates = written.length - done;
  const failed = photos.length - written.length;
  return {
    picked: picked.prepared + picked.notPrepared,
    done,
    duplicates,
    failed,
    notPrepared: picked.notPrepared,
    withoutParameters: Math.max(0, picked.prepared - photos.length),
    sidecars: rows.filter((row) => row.xmpPath).length,
    exports: rows.filter((row) => row.jpegPath).length,
  };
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
