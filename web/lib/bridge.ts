// How the page reaches the desktop shell: the presence test, the six native commands, the
// file-open dialog and image addresses for local files. The command names, argument keys and
// result types are held to the shell's command table (lib/command-contract.json) by a unit test.
import { localizeClientErrorMessage } from "./i18n";
import pictureFormats from "./picture-formats.json";
import { DESKTOP_SHELL_NAME } from "./site";

export type ExifResult = {
  capturedAt: string | null;
  iso: number | null;
  aperture: number | null;
  shutter: string | null;
  focalLength: number | null;
  lens: string | null;
  width: number | null;
  height: number | null;
};

export type ImageAnalysis = {
  averageLuminance: number;
  contrast: number;
  averageSaturation: number;
  warmth: number;
  tintBias: number;
  shadowRatio: number;
  highlightRatio: number;
};

export type WebpProxyResult = {
  path: string;
  contentType: "image/webp";
  maxEdge: number;
  quality: number;
  width: number;
  height: number;
  byteSize: number;
  analysis: ImageAnalysis;
};

export type PerceptualHashResult = { perceptualHash: string; algorithm: string };
export type XmpWriteResult = { success: boolean; xmpPath: string; byteSize: number };
export type JpegExportResult = { path: string; width: number; height: number; byteSize: number };
export type UploadResult = { status: number; uploadedBytes: number; note: string | null };

/** True exactly when the shell defined its bridge object, whatever its value; asked anew each time. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && "__SHELL_INTERNALS__" in window;
}

export async function invokeDesktopCommand<T>(command: string, args: Record<string, unknown>): Promise<T> {
  if (!isDesktopShell()) {
    throw new Error(`Desktop command ${command} is only available in the ${DESKTOP_SHELL_NAME} runtime.`);
  }
  const bridge = await import("./shell-bridge");
  return bridge.invoke<T>(command, args);
}

export const extractExif = (path: string) => invokeDesktopCommand<ExifResult>("extract_exif", { path });

export const generateWebp = (path: string, maxEdge: number, quality: number) =>
  invokeDesktopCommand<WebpProxyResult>("generate_webp", { path, maxEdge, quality });

export const computePhash = (path: string) => invokeDesktopCommand<PerceptualHashResult>("compute_phash", { path });

export const writeXmp = (rawPath: string, paramsJson: string) =>
  invokeDesktopCommand<XmpWriteResult>("write_xmp", { rawPath, paramsJson });

export const renderJpegExport = (sourcePath: string, paramsJson: string) =>
  invokeDesktopCommand<JpegExportResult>("render_jpeg_export", { sourcePath, paramsJson });

export const uploadFileToSignedUrl = (path: string, url: string, headersJson: string) =>
  invokeDesktopCommand<UploadResult>("upload_file_to_signed_url", { path, url, headersJson });

// Every format the shell reads, as its table of picture formats lists them (lib/picture-formats.json,
// held to the table by a shell unit test): pictures it decodes, and camera raw files through their
// previews.
export const IMAGE_FILE_EXTENSIONS: readonly string[] = pictureFormats.flatMap((format) => format.extensions);

const FILE_FILTER_TEXTS = { de: { fileFilterImages: "Bilder" }, en: { fileFilterImages: "Images" } };

/** Dialog options for picking images: several for a batch, one for each image of a pair. */
export function imageDialogOptions(multiple: boolean, locale: string) {
  const texts = locale === "de" ? FILE_FILTER_TEXTS.de : FILE_FILTER_TEXTS.en;
  return { multiple, filters: [{ name: texts.fileFilterImages, extensions: [...IMAGE_FILE_EXTENSIONS] }] };
}

export async function openFileDialog(options: {
  multiple: boolean;
  filters: { name: string; extensions: string[] }[];
}): Promise<string | string[] | null> {
  const dialog = await import("./dialog-client");
  return dialog.open(options);
}

export function toPathList(answer: string | string[] | null | undefined): string[] {
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// "zarvo:" is the scheme under which the shell serves the page itself.
const PASS_THROUGH_PREFIXES = ["blob:", "data:", "http://", "https://", "asset:", "zarvo:"];

export function resolvePreviewSrc(source: string): string {
  if (PASS_THROUGH_PREFIXES.some((prefix) => source.startsWith(prefix))) return source;
  if (!isDesktopShell()) return source;
  const internals = window.__SHELL_INTERNALS__ as { toLocalFileUrl: (path: string, scheme?: string) => string };
  return internals.toLocalFileUrl(source, "asset");
}

// The shorter sides, in device pixels, a display copy is asked for: few, so that a slightly
// different frame asks for the same address and the web view's cache answers it.
export const DISPLAY_COPY_SIDES = [256, 384, 512, 768, 1024, 1536, 2048] as const;

/**
 * A local-file address that asks the shell for a copy of the picture whose shorter side covers
 * `shownSide` device pixels (the next of DISPLAY_COPY_SIDES, at most the largest); the shell answers
 * a picture that is no larger with the file itself. Any other address is returned unchanged.
 */
export function withDisplaySize(src: string, shownSide: number): string {
  if (!src.startsWith("asset:")) return src;
  const side = DISPLAY_COPY_SIDES.find((s) => s >= shownSide) ?? DISPLAY_COPY_SIDES[DISPLAY_COPY_SIDES.length - 1];
  return `${src}?shortSide=${side}`;
}

/**
 * What a failure itself says: the page's own error objects after localisation, the shell's
 * sentence (which names the file and the reason) as it was sent, nothing for any other value.
 */
export function failureDetail(failure: unknown, locale: string): string {
  if (failure instanceof Error) return localizeClientErrorMessage(failure.message, locale);
  return typeof failure === "string" ? failure.trim() : "";
}

/**
 * The text a flow shows for a failure: the page's own error objects speak for themselves (after
 * localisation); anything else gives the flow's fixed message in the page's language, followed by
 * the shell's sentence when there is one, so the user learns which file failed and why.
 */
export function failureMessage(failure: unknown, locale: string, genericMessage: string): string {
  if (failure instanceof Error) return failureDetail(failure, locale);
  const detail = failureDetail(failure, locale);
  return detail === "" ? genericMessage : `${genericMessage} ${detail}`;
}
