import { describe, expect, it } from "vitest";
import { runSummaryText } from "@/components/dashboard/runSummary";
import { summarizeRun } from "@/lib/batch";
import type { LocalOutputRow } from "@/lib/batch";

const failed = {
  kind: "failed",
  failures: ["Failed to write /p/x.xmp: No space left on device (os error 28)"],
} as const;
const row = (name: string, fields: Partial<LocalOutputRow> = {}): LocalOutputRow => ({
  imageId: `img-${name}`,
  fileName: name,
  sourceFormat: "jpeg",
  ...fields,
});
const written = (name: string, fields: Partial<LocalOutputRow> = {}) =>
  row(name, { xmpPath: `/p/${name}.xmp`, jpegPath: `/p/${name}.zarvo.jpg`, ...fields });

describe("the run summary", () => {
  it("counts every picked photo once: done, duplicates, failed, not prepared, without parameters", () => {
    const rows: LocalOutputRow[] = [
      written("a"),
      written("b"),
      written("a copy", { parametersOf: "a" }),
      written("b copy", { parametersOf: "b" }),
      // The export was written, the sidecar not: the photo failed, its export still counts.
      row("c", { jpegPath: "/p/c.zarvo.jpg", error: failed }),
      row("d", { error: failed }),
      row("c copy", { parametersOf: "c", error: failed }),
      // A parameter set for an image the page never sent is no picked photo.
      { imageId: "img-unknown", error: { kind: "missingSource" } },
    ];
    // 8 prepared, of which one got no parameter set; 2 more not prepared.
    const summary = summarizeRun(rows, { prepared: 8, notPrepared: 2 });
    expect(summary).toEqual({
      picked: 10,
      done: 2,
      duplicates: 2,
      failed: 3,
      notPrepared: 2,
      withoutParameters: 1,
      sidecars: 4,
      exports: 5,
    });
    expect(summary.done + summary.duplicates + summary.failed + summary.notPrepared + summary.withoutParameters).toBe(
      summary.picked,
    );
  });

  // [rows, prepared, not prepared, English, German]
  it.each([
    [
      [written("a"), written("b"), written("a copy", { parametersOf: "a" }), written("b copy", { parametersOf: "b" })],
      6,
      2,
      "8 photos: 2 done, 2 duplicates with their originals' parameters, 2 not prepared, 2 without parameters. Written: 4 XMP sidecars, 4 JPEG exports.",
      "8 Fotos: 2 fertig, 2 Duplikate mit den Parametern ihrer Originale, 2 nicht vorbereitet, 2 ohne Parameter. Geschrieben: 4 XMP-Sidecars, 4 JPEG-Exporte.",
    ],
    [
      [written("a"), written("a copy", { parametersOf: "a" }), row("b", { xmpPath: "/p/b.xmp", error: failed })],
      3,
      1,
      "4 photos: 1 done, 1 duplicate with its original's parameters, 1 failed, 1 not prepared. Written: 3 XMP sidecars, 2 JPEG exports.",
      "4 Fotos: 1 fertig, 1 Duplikat mit den Parametern seines Originals, 1 fehlgeschlagen, 1 nicht vorbereitet. Geschrieben: 3 XMP-Sidecars, 2 JPEG-Exporte.",
    ],
    [
      [written("a")],
      1,
      0,
      "1 photo: 1 done. Written: 1 XMP sidecar, 1 JPEG export.",
      "1 Foto: 1 fertig. Geschrieben: 1 XMP-Sidecar, 1 JPEG-Export.",
    ],
    [
      [row("a", { error: failed }), row("b", { error: failed })],
      2,
      0,
      "2 photos: 0 done, 2 failed. Written: 0 XMP sidecars, 0 JPEG exports.",
      "2 Fotos: 0 fertig, 2 fehlgeschlagen. Geschrieben: 0 XMP-Sidecars, 0 JPEG-Exporte.",
    ],
  ] as const)("reads in both languages: %#", (rows, prepared, notPrepared, english, german) => {
    const summary = summarizeRun(rows, { prepared, notPrepared });
    expect(runSummaryText(summary, "en")).toBe(english);
    expect(runSummaryText(summary, "de")).toBe(german);
  });
});
