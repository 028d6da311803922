// The dashboard in an ordinary browser: the page decodes the chosen files, draws the proxies on a
// canvas, hashes and analyses them itself and uploads the proxy data with its own requests.
import type { ImageAnalysis } from "./bridge";
import { findUploadTarget, requestUploadTargets } from "./api";
import type { ProxyDescriptor } from "./api";
import {
  PROXY_MAX_EDGE,
  batchProxyObjectKey,
  outputArtifactsOf,
  prepareEach,
  proxyDescriptor,
  sourceFormatOf,
} from "./batch";
import type { PreparedImage } from "./batch";

export const BROWSER_ACCEPT = ".jpg,.jpeg,.png,.webp";
const BROWSER_PROXY_QUALITY = 0.62;

/** The proxy's size: fitted into 1080 pixels, never enlarged, at least one pixel per side. */
export function browserProxySize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PROXY_MAX_EDGE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** 64 characters, row by row: "1" where a pixel's (R + G + B) / 3 is at least the mean. */
export function averageHashOfPixels(rgba: ArrayLike<number>): string {
  const values: number[] = [];
  for (let i = 0; i + 3 < rgba.length && values.length < 64; i += 4)
    values.push((rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3);
  const mean = values.reduce((sum, value) => sum + value, 0) / 64;
  return values.map((value) => (value >= mean ? "1" : "0")).join("");
}

const fourPlaces = (value: number) => Number(value.toFixed(4));

/** Tone and colour figures over RGBA pixel data, alpha ignored. */
export function analyzeCanvasPixels(rgba: ArrayLike<number>): ImageAnalysis {
  const count = Math.floor(rgba.length / 4);
  const lums: number[] = [];
  let saturation = 0;
  let warmth = 0;
  let tint = 0;
  let shadows = 0;
  let highlights = 0;
  for (let i = 0; i < count; i++) {
    const r = rgba[i * 4] / 255;
    const g = rgba[i * 4 + 1] / 255;
    const b = rgba[i * 4 + 2] / 255;
    const lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    saturation += max === 0 ? 0 : (max - min) / max;
    warmth += r - b;
    tint += g - (r + b) / 2;
    if (lum <= 0.18) shadows += 1;
    if (lum >= 0.82) highlights += 1;
    lums.push(lum);
  }
  const n = Math.max(1, count);
  const mean = lums.reduce((sum, lum) => sum + lum, 0) / n;
  const variance = lums.reduce((sum, lum) => sum + (lum - mean) ** 2, 0) / n;
  return {
    averageLuminance: fourPlaces(mean),
    contrast: fourPlaces(Math.sqrt(variance)),
    averageSaturation: fourPlaces(saturation / n),
    warmth: fourPlaces(warmth / n),
    tintBias: fourPlaces(tint / n),
    shadowRatio: fourPlaces(shadows / n),
    highlightRatio: fourPlaces(highlights / n),
  };
}

type DrawnCanvas = { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D };

function drawOnCanvas(image: ImageBitmap, width: number, height: number, noContextMessage: string): DrawnCanvas {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(noContextMessage);
  context.drawImage(image, 0, 0, width, height);
  return { canvas, context };
}

function canvasToWebp(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) =>
        blob && blob.size > 0 ? resolve(blob) : reject(new Error("Canvas conversion returned an empty blob.")),
      "image/webp",
      BROWSER_PROXY_QUALITY,
    ),
  );
}

export type BrowserProxy = { blob: Blob; width: number; height: number; analysis?: ImageAnalysis };

/** The WebP proxy of a decoded image; a pair image also gets its analysis from the same canvas. */
export async function buildBrowserProxy(image: ImageBitmap, forTraining: boolean): Promise<BrowserProxy> {
  const size = browserProxySize(image.width, image.height);
  const message = forTraining
    ? "Failed to create canvas context for training proxy generation."
    : "Failed to create canvas context for proxy generation.";
  const { canvas, context } = drawOnCanvas(image, size.width, size.height, message);
  const analysis = forTraining
    ? analyzeCanvasPixels(context.getImageData(0, 0, size.width, size.height).data)
    : undefined;
  const blob = await canvasToWebp(canvas);
  return { blob, ...size, ...(analysis ? { analysis } : {}) };
}

/** The 8 by 8 average hash of the decoded source image (not of its proxy). */
export function averageHash64(image: ImageBitmap): string {
  const { context } = drawOnCanvas(image, 8, 8, "Failed to create canvas context for perceptual hashing.");
  return averageHashOfPixels(context.getImageData(0, 0, 8, 8).data);
}

/** The browser's decoding of a chosen file; its own error text names neither the file nor the page's language. */
async function decodeFile(file: File): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file);
  } catch {
    throw new Error(`The image ${file.name} could not be decoded.`);
  }
}

async function prepareBrowserImage(
  file: File,
  position: number,
  userId: string,
  batchKey: string,
): Promise<PreparedImage> {
  const image = await decodeFile(file);
  try {
    const proxy = await buildBrowserProxy(image, false);
    const perceptualHash = averageHash64(image);
    const sourceFormat = sourceFormatOf(file.name);
    const descriptor = proxyDescriptor(batchProxyObjectKey(userId, batchKey, position, file.name), {
      maxEdge: PROXY_MAX_EDGE,
      width: proxy.width,
      height: proxy.height,
      byteSize: proxy.blob.size,
    });
    return {
      previewUrl: URL.createObjectURL(proxy.blob),
      proxyBlob: proxy.blob,
      proxyDescriptor: descriptor,
      requestImage: {
        clientImageId: crypto.randomUUID(),
        fileName: file.name,
        sourceFormat,
        proxy: descriptor,
        perceptualHash,
        exif: { width: image.width, height: image.height },
        outputArtifacts: outputArtifactsOf(sourceFormat),
      },
    };
  } finally {
    image.close();
  }
}

/** Every file at once, each decoded, proxied and hashed, then duplicates marked. */
export function prepareBrowserBatch(
  files: readonly File[],
  userId: string,
  batchKey: string,
  onSettled?: (settled: number) => void,
) {
  return prepareEach(
    files,
    (file, position) => prepareBrowserImage(file, position, userId, batchKey),
    (file) => file.name,
    onSettled,
  );
}

export function revokePreviewUrls(images: readonly { previewUrl: string }[]): void {
  for (const image of images) if (image.previewUrl.startsWith("blob:")) URL.revokeObjectURL(image.previewUrl);
}

/** One pair image: decoded, proxied and analysed, the decoded image released either way. */
export async function prepareBrowserPairImage(file: File) {
  const image = await decodeFile(file);
  try {
    const proxy = await buildBrowserProxy(image, true);
    return { proxy, exif: { width: image.width, height: image.height } };
  } finally {
    image.close();
  }
}

/** One target request, then every proxy at once with the target's method and headers. */
export async function uploadProxiesBrowser(
  proxies: readonly { proxyDescriptor: ProxyDescriptor; proxyBlob: Blob }[],
  accessToken: string,
  locale: string,
): Promise<void> {
  if (proxies.length === 0) return;
  const { uploads } = await requestUploadTargets(
    proxies.map((proxy) => proxy.proxyDescriptor),
    accessToken,
    locale,
  );
  const sent: Promise<void>[] = [];
  for (const proxy of proxies) {
    // A missing target stops here; the uploads already started run on and their outcome is dropped.
    let target;
    try {
      target = findUploadTarget(uploads, proxy.proxyDescriptor);
    } catch (failure) {
      for (const upload of sent) upload.catch(() => {});
      throw failure;
    }
    sent.push(
      fetch(target.uploadUrl, {
        method: target.uploadMethod,
        headers: target.uploadHeaders,
        body: proxy.proxyBlob,
      }).then((response) => {
        if (!response.ok) {
          throw new Error(`Proxy upload failed for ${proxy.proxyDescriptor.objectKey} with status ${response.status}.`);
        }
      }),
    );
  }
  await Promise.all(sent);
}
