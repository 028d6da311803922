// The job stand-in's editing rule: one LightroomParams record per image, derived only from what the
// service knows of the image (its EXIF record, its proxy and, once uploaded, the proxy's bytes) and
// from the batch context. Any simple, repeatable rule serves a stand-in; this one moves a few
// sliders in the direction a photographer would for the scene and keywords named in the context.
import { createHash } from "node:crypto";

const SCENE_BASE = {
  getting_ready: { exposure: 0.25, temp: 5200, contrast: -8, highlights: -25, shadows: 20 },
  ceremony: { exposure: 0.15, temp: 5400, contrast: 0, highlights: -35, shadows: 15 },
  golden_hour: { exposure: 0.1, temp: 6200, contrast: -10, highlights: -30, shadows: 25 },
  dancefloor: { exposure: 0.35, temp: 4600, contrast: 15, highlights: -15, shadows: 10 },
  portrait: { exposure: 0.2, temp: 5500, contrast: 5, highlights: -20, shadows: 15 },
  reception: { exposure: 0.3, temp: 4900, contrast: 0, highlights: -20, shadows: 20 },
  mixed: { exposure: 0.15, temp: 5300, contrast: 0, highlights: -20, shadows: 15 },
};

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const round2 = (value) => Math.round(value * 100) / 100;

// Reads the scene type and keywords out of the context text the page builds from a preset.
export function readBatchContext(text) {
  const scene = /Scene type: ([a-z_]+)\./.exec(text)?.[1];
  const keywords =
    /Keywords: ([^.]*)\./
      .exec(text)?.[1]
      ?.split(",")
      .map((word) => word.trim().toLowerCase()) ?? [];
  return { sceneType: scene in SCENE_BASE ? scene : "mixed", keywords };
}

// A number in [-1, 1] that stays the same for the same image and differs between images.
function imageVariation(image, proxyDigest) {
  const seed = proxyDigest ?? `${image.perceptualHash ?? ""}|${image.fileName}|${image.proxy.byteSize ?? 0}`;
  const bytes = createHash("sha256").update(seed).digest();
  return bytes.readUInt16BE(0) / 32767.5 - 1;
}

export function deriveLightroomParams(image, context, proxyDigest) {
  const base = SCENE_BASE[context.sceneType];
  const has = (word) => context.keywords.some((keyword) => keyword.includes(word));
  const exif = image.exif ?? {};
  const variation = imageVariation(image, proxyDigest);

  // High ISO means a dark scene: lift a little more and hold back texture.
  const iso = typeof exif.iso === "number" ? exif.iso : 400;
  const isoLift = clamp(Math.log2(Math.max(iso, 50) / 400) * 0.12, -0.3, 0.6);
  let exposure = base.exposure + isoLift + variation * 0.15;
  let temp = base.temp + Math.round(variation * 150);
  let saturation = 0;
  let highlights = base.highlights;
  if (has("warm") || has("candlelight") || has("sunset")) temp += 400;
  if (has("cool") || has("blue hour")) temp -= 600;
  if (has("flash") || has("night") || has("dim") || has("low light")) exposure += 0.2;
  if (has("highlight")) highlights -= 20;
  if (has("moody") || has("overcast")) saturation -= 12;
  if (has("bold color") || has("energy")) saturation += 10;
  exposure = clamp(round2(exposure), -5, 5);

  const lift = Math.round(clamp(10 + variation * 6, 0, 40));
  return {
    treatment: "color",
    exposure,
    contrast: clamp(base.contrast, -100, 100),
    highlights: clamp(highlights, -100, 100),
    shadows: clamp(base.shadows, -100, 100),
    whites: 8,
    blacks: -6,
    texture: clamp(iso >= 3200 ? -10 : 5, -100, 100),
    clarity: context.sceneType === "dancefloor" ? 12 : 4,
    dehaze: 0,
    vibrance: 12,
    saturation: clamp(saturation, -100, 100),
    whiteBalance: { mode: "custom", temp: clamp(temp, 2000, 50000), tint: Math.round(variation * 6) },
    toneCurve: {
      composite: [
        { x: 0, y: lift },
        { x: 64, y: 60 },
        { x: 192, y: 200 },
        { x: 255, y: 250 },
      ],
    },
    hsl: {
      hue: { red: 0, orange: -4, yellow: -6, green: -10, aqua: 0, blue: 0, purple: 0, magenta: 0 },
      saturation: { red: -4, orange: -6, yellow: -10, green: -20, aqua: -8, blue: -6, purple: 0, magenta: 0 },
      luminance: { red: 2, orange: 6, yellow: 0, green: -6, aqua: 0, blue: -4, purple: 0, magenta: 0 },
    },
    colorGrading: {
      shadowsHue: 215,
      shadowsSat: 6,
      midtonesHue: 35,
      midtonesSat: 4,
      highlightsHue: 45,
      highlightsSat: context.sceneType === "golden_hour" ? 14 : 8,
      balance: 0,
    },
  };
}
