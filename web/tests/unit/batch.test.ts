import { afterEach, describe, expect, it, vi } from "vitest";
import {
  batchProxyObjectKey,
  buildTrainingVersion,
  desktopTrainingObjectKey,
  browserTrainingObjectKey,
  fileNameOf,
  markDuplicates,
  prepareDesktopSelection,
  sanitizeKeySegment,
  sourceFormatOf,
  UPLOAD_CONCURRENCY,
  uploadProxiesNative,
  writeLocalOutputs,
} from "@/lib/batch";
import type { PreparedImage } from "@/lib/batch";
import { analyzeCanvasPixels, averageHashOfPixels, browserProxySize, uploadProxiesBrowser } from "@/lib/browser-prep";
import type { JobStatusResponseDto, ParameterSet, ProxyDescriptor } from "@/lib/api";

type Call = { command: string; args: Record<string, unknown> };

// A shell whose commands answer through `answer`; every request is recorded in order.
function installShell(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    return answer({ command, args });
  });
  Object.defineProperty(window, "__SHELL_INTERNALS__", {
    value: { invoke, toLocalFileUrl: (path: string) => `asset://localhost/${encodeURIComponent(path)}` },
    configurable: true,
    writable: true,
  });
  return calls;
}

afterEach(() => {
  delete (window as { __SHELL_INTERNALS__?: unknown }).__SHELL_INTERNALS__;
});

describe("object keys", () => {
  it.each([
    ["IMG 01.JPG", "img-01.jpg"],
    ["Hochzeit_ä.cr3", "hochzeit_-.cr3"],
    ["C:\\Shoots\\Wedding\\IMG_1.JPG", "c--shoots-wedding-img_1.jpg"],
    // A character outside the basic plane is two UTF-16 units, so two "-".
    ["a😀b", "a--b"],
    ["  keep.all_-", "--keep.all_-"],
  ])("sanitizeKeySegment(%j) = %j", (input, expected) => {
    expect(sanitizeKeySegment(input)).toBe(expected);
  });

  it("names a batch proxy by position and file name, and takes the format from the name", () => {
    const fileName = fileNameOf("C:\\Shoots/day one\\IMG 01.JPG");
    expect(fileName).toBe("IMG 01.JPG");
    expect(sourceFormatOf(fileName)).toBe("jpeg");
    expect(batchProxyObjectKey("u1", "job_k", 3, fileName)).toBe("users/u1/jobs/job_k/proxies/3-img-01.jpg.webp");
    expect(["a.jpeg", "a.JPG", "a.png", "a.cr3", "a.jpg.tif"].map(sourceFormatOf)).toEqual([
      "jpeg",
      "jpeg",
      "raw",
      "raw",
      "raw",
    ]);
  });

  it("names pair proxies from the whole path in the shell and from the file name in a browser", () => {
    expect(desktopTrainingObjectKey("u1", "v-1", "before", "C:\\Shoots\\Wedding\\IMG_1.JPG")).toBe(
      "users/u1/training/v-1/before-c--shoots-wedding-img_1.jpg.webp",
    );
    expect(browserTrainingObjectKey("u1", "v-1", 1, "after", "Edit 1.jpg")).toBe(
      "users/u1/training/v-1/1-after-edit-1.jpg.webp",
    );
  });
});

describe("buildTrainingVersion", () => {
  const now = Date.UTC(2026, 11, 16, 7, 0, 0);
  it.each([
    ["ceremony_outdoor_bright", `ceremony-outdoor-bright-${now.toString(36)}`],
    ["  Golden  Hour__Couples! ", `golden-hour-couples-${now.toString(36)}`],
    ["__", `training-${now.toString(36)}`],
  ])("%j gives %j", (id, expected) => {
    expect(buildTrainingVersion(id, "Label", now)).toEqual({ versionLabel: expected, referenceLabel: "Label" });
  });

  it("writes the time in base 36 (about eight digits today)", () => {
    expect(buildTrainingVersion("x", "", now).versionLabel).toMatch(/^x-[0-9a-z]{8}$/);
  });
});

describe("markDuplicates", () => {
  const image = (id: string, hash?: string) => ({ requestImage: { clientImageId: id, perceptualHash: hash } });

  it("points every other copy at the first image with the same hash text", () => {
    const marked = markDuplicates([
      image("a", "AAAA"),
      image("b", "AAAA"),
      image("c"),
      image("d", ""),
      image("e", "AAAA"),
      image("f", "AAAB"), // one bit apart: not a duplicate
      image("g", ""),
    ]);
    expect(marked.map((m) => m.duplicateOf)).toEqual([undefined, "a", undefined, undefined, "a", undefined, undefined]);
    expect(marked[1].originalBy).toBe("order");
    expect(Object.hasOwn(marked[0], "duplicateOf")).toBe(false);
  });

  // [names of identical files in selection order, the original's name, why it was taken]
  it.each([
    [["IMG_2906 (1).JPG", "IMG_2906.JPG"], "IMG_2906.JPG", "name"],
    [["IMG_2906-1.JPG", "IMG_2906.JPG"], "IMG_2906.JPG", "name"],
    [["IMG_2906 - Kopie.JPG", "IMG_2906.JPG"], "IMG_2906.JPG", "name"],
    [["photo copy 2.jpg", "photo.jpg"], "photo.jpg", "name"],
    [["Copy of photo.jpg", "photo.jpg"], "photo.jpg", "name"],
    [["IMG_2906.JPG", "IMG_2906 (1).JPG"], "IMG_2906.JPG", "name"],
    // Numbers alone are a camera's: without a name they extend, both are originals by name.
    [["DSC-12.JPG", "DSC-13.JPG"], "DSC-12.JPG", "order"],
    [["b.jpg", "a.jpg"], "b.jpg", "order"],
    [["a (1).jpg", "a (2).jpg"], "a (1).jpg", "order"],
  ])("of %j the original is %j, by %s", (names, original, by) => {
    const marked = markDuplicates(
      names.map((fileName, i) => ({ requestImage: { clientImageId: `id${i}`, fileName, perceptualHash: "H" } })),
    );
    const originals = marked.filter((m) => !m.duplicateOf);
    expect(originals.map((m) => m.requestImage.fileName)).toEqual([original]);
    for (const copy of marked.filter((m) => m.duplicateOf)) {
      expect(copy.duplicateOf).toBe(originals[0].requestImage.clientImageId);
      expect(copy.originalBy).toBe(by);
    }
  });

  it("drops a mark that a new walk no longer finds", () => {
    const [only] = markDuplicates([{ ...image("b", "X"), duplicateOf: "a" }]);
    expect(only.duplicateOf).toBeUndefined();
  });
});

describe("browser preparation figures", () => {
  it.each([
    [4000, 3000, 1080, 810],
    [600, 400, 600, 400],
    [1, 5000, 1, 1080],
    [1081, 1081, 1080, 1080],
  ])("a %i x %i image gives a %i x %i proxy", (w, h, pw, ph) => {
    expect(browserProxySize(w, h)).toEqual({ width: pw, height: ph });
  });

  const pixels = (...rgb: [number, number, number][]) =>
    Uint8ClampedArray.from(rgb.flatMap(([r, g, b]) => [r, g, b, 255]));

  it("average hash: uniform grey is all ones; each pixel compares with the mean in row order", () => {
    expect(averageHashOfPixels(pixels(...Array(64).fill([90, 90, 90])))).toBe("1".repeat(64));
    const rows = Array.from({ length: 64 }, (_, i): [number, number, number] => (i < 8 ? [255, 255, 255] : [0, 0, 30]));
    expect(averageHashOfPixels(pixels(...rows))).toBe("1".repeat(8) + "0".repeat(56));
  });

  it("analysis of black and white, and of one pure red pixel", () => {
    expect(analyzeCanvasPixels(pixels([0, 0, 0], [255, 255, 255]))).toEqual({
      averageLuminance: 0.5,
      contrast: 0.5,
      averageSaturation: 0,
      warmth: 0,
      tintBias: 0,
      shadowRatio: 0.5,
      highlightRatio: 0.5,
    });
    const red = analyzeCanvasPixels(pixels([255, 0, 0]));
    expect(red).toEqual({
      averageLuminance: 0.2126,
      contrast: 0,
      averageSaturation: 1,
      warmth: 1,
      tintBias: -0.5,
      shadowRatio: 0,
      highlightRatio: 0,
    });
    expect(Object.keys(red)).toEqual([
      "averageLuminance",
      "contrast",
      "averageSaturation",
      "warmth",
      "tintBias",
      "shadowRatio",
      "highlightRatio",
    ]);
    expect(analyzeCanvasPixels(new Uint8ClampedArray(0)).averageLuminance).toBe(0);
  });

  it("rounds every figure to four places", () => {
    expect(analyzeCanvasPixels(pixels([10, 20, 30])).averageLuminance).toBe(0.0729);
  });
});

const exif = {
  capturedAt: null,
  iso: null,
  aperture: null,
  shutter: null,
  focalLength: null,
  lens: null,
  width: 8,
  height: 6,
};
const proxyAnswer = (path: string) => ({
  path: `${path}.webp`,
  contentType: "image/webp",
  maxEdge: 1080,
  quality: 62,
  width: 8,
  height: 6,
  byteSize: 120,
  analysis: {},
});

describe("preparing a desktop selection", () => {
  it("sends all 3 x N commands before any answer, per file EXIF, proxy, hash, and marks the copy", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const calls = installShell(async ({ command, args }) => {
      await gate;
      if (command === "extract_exif") return exif;
      if (command === "generate_webp") return proxyAnswer(String(args.path));
      return {
        perceptualHash: String(args.path).includes("copy") || String(args.path).includes("a.jpg") ? "H1" : "H2",
        algorithm: "x",
      };
    });
    const pending = prepareDesktopSelection(["/p/a.jpg", "/p/b.PNG", "/p/copy.jpg"], "u1", "job_k");
    await vi.waitFor(() => expect(calls).toHaveLength(9));
    expect(calls.map((c) => `${c.command} ${c.args.path}`)).toEqual([
      "extract_exif /p/a.jpg",
      "generate_webp /p/a.jpg",
      "compute_phash /p/a.jpg",
      "extract_exif /p/b.PNG",
      "generate_webp /p/b.PNG",
      "compute_phash /p/b.PNG",
      "extract_exif /p/copy.jpg",
      "generate_webp /p/copy.jpg",
      "compute_phash /p/copy.jpg",
    ]);
    expect(calls[1].args).toEqual({ path: "/p/a.jpg", maxEdge: 1080, quality: 62 });
    release();
    const { images, failed } = await pending;
    expect(failed).toEqual([]);
    expect(images[2].duplicateOf).toBe(images[0].requestImage.clientImageId);
    expect(images[1]).toMatchObject({
      localPath: "/p/b.PNG",
      previewUrl: "/p/b.PNG.webp",
      proxyPath: "/p/b.PNG.webp",
      requestImage: {
        fileName: "b.PNG",
        sourceFormat: "raw",
        outputArtifacts: ["xmp_sidecar"],
        perceptualHash: "H2",
        exif,
        proxy: {
          provider: "cloudflare_r2",
          bucket: "zarvo-proxies",
          objectKey: "users/u1/jobs/job_k/proxies/2-b.png.webp",
          contentType: "image/webp",
          maxEdge: 1080,
          width: 8,
          height: 6,
          byteSize: 120,
        },
      },
    });
    expect(images[0].requestImage.outputArtifacts).toEqual(["xmp_sidecar", "jpeg_export"]);
    expect(images[1].proxyDescriptor).toEqual(images[1].requestImage.proxy);
    expect(new Set(images.map((i) => i.requestImage.clientImageId)).size).toBe(3);
  });

  it("sets aside each photo that cannot be prepared, keeps the others' positions, and fails only when none is left", async () => {
    const broken = (path: string) => path.includes("broken");
    installShell(({ command, args }) => {
      const path = String(args.path);
      if (command === "generate_webp" && broken(path)) return Promise.reject(`Failed to decode ${path}: truncated`);
      if (command === "extract_exif") return exif;
      if (command === "generate_webp") return proxyAnswer(path);
      return { perceptualHash: path, algorithm: "x" };
    });
    const settled: number[] = [];
    const { images, failed } = await prepareDesktopSelection(
      ["/p/a.jpg", "/p/broken 1.jpg", "/p/c.jpg", "/p/broken 2.jpg"],
      "u",
      "k",
      (count) => settled.push(count),
    );
    expect(images.map((image) => image.requestImage.proxy.objectKey)).toEqual([
      "users/u/jobs/k/proxies/1-a.jpg.webp",
      "users/u/jobs/k/proxies/3-c.jpg.webp",
    ]);
    expect(failed).toEqual([
      { fileName: "broken 1.jpg", failure: "Failed to decode /p/broken 1.jpg: truncated" },
      { fileName: "broken 2.jpg", failure: "Failed to decode /p/broken 2.jpg: truncated" },
    ]);
    // Every photo is counted once it is done, failed ones too.
    expect(settled).toEqual([1, 2, 3, 4]);

    await expect(prepareDesktopSelection(["/p/broken 3.jpg", "/p/broken 4.jpg"], "u", "k")).rejects.toBe(
      "Failed to decode /p/broken 3.jpg: truncated",
    );
  });
});

const descriptor = (objectKey: string, bucket = "zarvo-proxies"): ProxyDescriptor => ({
  provider: "cloudflare_r2",
  bucket,
  objectKey,
  contentType: "image/webp",
  maxEdge: 1080,
});

function jsonResponse(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
}

describe("uploads", () => {
  const target = (objectKey: string, bucket = "zarvo-proxies") => ({
    bucket,
    objectKey,
    uploadUrl: `http://store/${objectKey}`,
    uploadMethod: "POST",
    uploadHeaders: { "Content-Type": "image/webp", "x-owner": "u" },
  });

  // A shell whose uploads stay open until the test lets them go, counting how many are in flight.
  function holdUploads(fail: (path: string) => boolean = () => false) {
    const open: { path: string; finish: () => void }[] = [];
    let inFlight = 0;
    let most = 0;
    const calls = installShell(
      ({ args }) =>
        new Promise((resolve, reject) => {
          inFlight += 1;
          most = Math.max(most, inFlight);
          const path = String(args.path);
          open.push({
            path,
            finish: () => {
              inFlight -= 1;
              if (fail(path)) reject(`Upload of ${path} failed with status 503`);
              else resolve({ status: 200, uploadedBytes: 1, note: null });
            },
          });
        }),
    );
    return { calls, open, most: () => most, inFlight: () => inFlight };
  }
  const proxies = (count: number) =>
    Array.from({ length: count }, (_, i) => ({ proxyDescriptor: descriptor(`k${i}`), proxyPath: `/p/${i}.webp` }));
  const targetsFor = (count: number) =>
    vi
      .spyOn(globalThis, "fetch")
      .mockResolvedValue(
        jsonResponse({ uploads: Array.from({ length: count }, (_, i) => target(`k${count - 1 - i}`)) }),
      );
  // Lets every upload that is open now finish, then waits until the page has reacted.
  async function finishOpen(shell: ReturnType<typeof holdUploads>) {
    for (const upload of shell.open.splice(0)) upload.finish();
    await new Promise((r) => setTimeout(r, 0));
  }

  it("native: one target request, then the scheduler's uploads at a time in list order with the target's headers as JSON", async () => {
    const fetchMock = targetsFor(14);
    const shell = holdUploads();
    const uploaded: number[] = [];
    const done = uploadProxiesNative(proxies(14), "tok", "en", (count) => uploaded.push(count));
    await vi.waitFor(() => expect(shell.inFlight()).toBe(UPLOAD_CONCURRENCY));
    while (shell.open.length > 0) await finishOpen(shell);
    await done;
    expect(shell.most()).toBe(UPLOAD_CONCURRENCY);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(JSON.parse(String(fetchMock.mock.calls[0][1]?.body))).toEqual({
      assets: proxies(14).map((proxy) => proxy.proxyDescriptor),
    });
    expect(shell.calls.map((call) => call.args.path)).toEqual(proxies(14).map((proxy) => proxy.proxyPath));
    expect(shell.calls[3]).toEqual({
      command: "upload_file_to_signed_url",
      args: { path: "/p/3.webp", url: "http://store/k3", headersJson: '{"Content-Type":"image/webp","x-owner":"u"}' },
    });
    expect(uploaded).toEqual(Array.from({ length: 14 }, (_, i) => i + 1));
  });

  it("native: after a failure no upload starts, those in flight finish, and the earliest failure is reported", async () => {
    targetsFor(10);
    const shell = holdUploads((path) => path === "/p/2.webp" || path === "/p/4.webp");
    const outcome = uploadProxiesNative(proxies(10), "tok", "en").catch((failure: unknown) => failure);
    await vi.waitFor(() => expect(shell.inFlight()).toBe(UPLOAD_CONCURRENCY));
    // The later failure settles first; the earlier one is still the one reported.
    shell.open.splice(4, 1)[0].finish();
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.calls).toHaveLength(UPLOAD_CONCURRENCY);
    await finishOpen(shell);
    expect(await outcome).toBe("Upload of /p/2.webp failed with status 503");
    expect(shell.calls.map((call) => call.args.path)).toEqual(
      proxies(UPLOAD_CONCURRENCY).map((proxy) => proxy.proxyPath),
    );
    expect(shell.inFlight()).toBe(0);
  });

  it("native: a success the server answered early stops the run with the shell's note", async () => {
    targetsFor(2);
    const note =
      "The server answered 200 OK before the whole of /p/0.webp was sent (4 of 9 bytes), so it may hold only part of the file";
    installShell(({ args }) => ({ status: 200, uploadedBytes: 4, note: args.path === "/p/0.webp" ? note : null }));
    const uploaded: number[] = [];
    await expect(uploadProxiesNative(proxies(2), "tok", "en", (count) => uploaded.push(count))).rejects.toBe(note);
    expect(uploaded).toEqual([1]);
  });

  it("native: a target in another bucket does not count; the run stops before any upload", async () => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(jsonResponse({ uploads: [target("k1", "other")] }));
    const calls = installShell(() => ({}));
    await expect(
      uploadProxiesNative([{ proxyDescriptor: descriptor("k1"), proxyPath: "/p" }], "t", "en"),
    ).rejects.toThrow("Missing signed upload target for k1.");
    expect(calls).toEqual([]);
  });

  it("browser: every proxy at once with the target's method and headers; a refusal names key and status", async () => {
    const fetchMock = vi.spyOn(globalThis, "fetch").mockImplementation(async (url) => {
      if (String(url).endsWith("/api/uploads/proxy-targets"))
        return jsonResponse({ uploads: [target("k1"), target("k2")] });
      return new Response(null, { status: String(url).endsWith("k2") ? 403 : 204 });
    });
    const blob = new Blob([new Uint8Array([1, 2, 3])], { type: "image/webp" });
    await expect(
      uploadProxiesBrowser(
        [
          { proxyDescriptor: descriptor("k1"), proxyBlob: blob },
          { proxyDescriptor: descriptor("k2"), proxyBlob: blob },
        ],
        "t",
        "en",
      ),
    ).rejects.toThrow("Proxy upload failed for k2 with status 403.");
    const uploads = fetchMock.mock.calls.slice(1);
    expect(uploads.map(([url, init]) => [url, init?.method, init?.headers, init?.body])).toEqual([
      ["http://store/k1", "POST", target("k1").uploadHeaders, blob],
      ["http://store/k2", "POST", target("k2").uploadHeaders, blob],
    ]);
  });
});

describe("writeLocalOutputs", () => {
  const params = (exposure: number) =>
    ({ treatment: "color", exposure, whiteBalance: { mode: "auto", temp: 5000, tint: 0 } }) as ParameterSet["params"];
  const prepared = (id: string, path: string, format: "jpeg" | "raw"): PreparedImage => ({
    localPath: path,
    previewUrl: `${path}.webp`,
    proxyPath: `${path}.webp`,
    proxyDescriptor: descriptor(id),
    requestImage: {
      clientImageId: id,
      fileName: fileNameOf(path),
      sourceFormat: format,
      proxy: descriptor(id),
      exif: {},
      outputArtifacts: [],
    },
  });
  const job = {
    job: { id: "job-1" },
    images: [
      { imageId: "img-a", clientImageId: "a" },
      { imageId: "img-b", clientImageId: "b" },
      { imageId: "img-c", clientImageId: "c" },
    ],
  } as JobStatusResponseDto;
  const images = [
    prepared("a", "/p/a.jpg", "jpeg"),
    prepared("b", "/p/b.cr3", "raw"),
    prepared("c", "/p/c.jpg", "jpeg"),
  ];

  it("sends every image's sidecar and export before any answer; rows keep the answer's order and each failure its own row", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const calls = installShell(async ({ command, args }) => {
      await gate;
      if (command === "write_xmp") {
        if (String(args.rawPath) === "/p/b.cr3") throw "Failed to write /p/b.xmp: Read-only file system (os error 30)";
        return { success: true, xmpPath: String(args.rawPath).replace(/\.\w+$/, ".xmp"), byteSize: 1 };
      }
      if (String(args.sourcePath) === "/p/c.jpg") throw "Failed to decode /p/c.jpg: Premature end of JPEG file";
      return { path: String(args.sourcePath).replace(".jpg", ".zarvo.jpg"), width: 1, height: 1, byteSize: 1 };
    });
    const progress: string[] = [];
    const pending = writeLocalOutputs(
      [
        { imageId: "img-b", params: params(0.1) },
        { imageId: "img-unknown", params: params(0.2) },
        { imageId: "img-a", params: params(0.3) },
        { imageId: "img-c", params: params(0.4) },
      ],
      job,
      images,
      (done, total) => progress.push(`${done}/${total}`),
    );
    // Nothing has answered yet, and every call is already with the shell.
    await vi.waitFor(() => expect(calls).toHaveLength(5));
    expect(calls.map((c) => `${c.command} ${c.args.rawPath ?? c.args.sourcePath}`)).toEqual([
      "write_xmp /p/b.cr3",
      "write_xmp /p/a.jpg",
      "render_jpeg_export /p/a.jpg",
      "write_xmp /p/c.jpg",
      "render_jpeg_export /p/c.jpg",
    ]);
    expect(JSON.parse(String(calls[1].args.paramsJson))).toEqual(params(0.3));
    expect(calls[2].args.paramsJson).toBe(calls[1].args.paramsJson);
    release();
    const rows = await pending;
    expect(rows).toEqual([
      {
        imageId: "img-b",
        fileName: "b.cr3",
        sourceFormat: "raw",
        beforePreviewPath: "/p/b.cr3.webp",
        error: { kind: "failed", failures: ["Failed to write /p/b.xmp: Read-only file system (os error 30)"] },
      },
      { imageId: "img-unknown", error: { kind: "missingSource" } },
      {
        imageId: "img-a",
        fileName: "a.jpg",
        sourceFormat: "jpeg",
        beforePreviewPath: "/p/a.jpg.webp",
        xmpPath: "/p/a.xmp",
        jpegPath: "/p/a.zarvo.jpg",
      },
      // The sidecar was written and is shown beside the export's failure.
      {
        imageId: "img-c",
        fileName: "c.jpg",
        sourceFormat: "jpeg",
        beforePreviewPath: "/p/c.jpg.webp",
        xmpPath: "/p/c.xmp",
        error: { kind: "failed", failures: ["Failed to decode /p/c.jpg: Premature end of JPEG file"] },
      },
    ]);
    expect(progress[0]).toBe("0/4");
    expect(progress.at(-1)).toBe("4/4");
    expect(progress).toHaveLength(5);
  });

  it("gives each duplicate its original's parameter set, after the original's row, and names the original", async () => {
    const copy = (id: string, path: string, of: string, format: "jpeg" | "raw"): PreparedImage => ({
      ...prepared(id, path, format),
      duplicateOf: of,
    });
    const calls = installShell(({ command, args }) =>
      command === "write_xmp"
        ? { success: true, xmpPath: String(args.rawPath).replace(/\.\w+$/, ".xmp"), byteSize: 1 }
        : { path: String(args.sourcePath).replace(".jpg", ".zarvo.jpg"), width: 1, height: 1, byteSize: 1 },
    );
    const rows = await writeLocalOutputs(
      [
        { imageId: "img-c", params: params(0.4) },
        { imageId: "img-a", params: params(0.3) },
      ],
      job,
      [
        ...images,
        copy("a2", "/p/a copy.jpg", "a", "jpeg"),
        copy("a3", "/p/a raw copy.cr3", "a", "raw"),
        copy("b2", "/p/b2.cr3", "b", "raw"),
      ],
    );
    expect(rows.map((row) => [row.fileName, row.parametersOf, row.xmpPath, row.jpegPath])).toEqual([
      ["c.jpg", undefined, "/p/c.xmp", "/p/c.zarvo.jpg"],
      ["a.jpg", undefined, "/p/a.xmp", "/p/a.zarvo.jpg"],
      ["a copy.jpg", "a.jpg", "/p/a copy.xmp", "/p/a copy.zarvo.jpg"],
      ["a raw copy.cr3", "a.jpg", "/p/a raw copy.xmp", undefined],
    ]);
    // The copy of b, whose original got no parameter set, gets nothing either.
    const paramsOf = (path: string) => calls.find((c) => c.args.rawPath === path)?.args.paramsJson;
    expect(paramsOf("/p/a copy.jpg")).toBe(paramsOf("/p/a.jpg"));
    expect(paramsOf("/p/a raw copy.cr3")).toBe(paramsOf("/p/a.jpg"));
    expect(paramsOf("/p/b2.cr3")).toBeUndefined();
  });

  it("an empty answer writes nothing and gives no rows", async () => {
    const calls = installShell(() => ({}));
    expect(await writeLocalOutputs([], job, images)).toEqual([]);
    expect(calls).toEqual([]);
  });
});
