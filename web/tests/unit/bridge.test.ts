import { afterEach, describe, expect, it, vi } from "vitest";
import {
  computePhash,
  extractExif,
  failureMessage,
  generateWebp,
  imageDialogOptions,
  invokeDesktopCommand,
  isDesktopShell,
  openFileDialog,
  renderJpegExport,
  resolvePreviewSrc,
  toPathList,
  uploadFileToSignedUrl,
  withDisplaySize,
  writeXmp,
} from "@/lib/bridge";
// The shell's table of picture formats as it lists them for the page (a shell unit test holds the
// file to the table).
import pictureFormats from "@/lib/picture-formats.json";

type Bridge = { invoke: ReturnType<typeof vi.fn>; toLocalFileUrl: (path: string, scheme?: string) => string };

function installShell(invoke = vi.fn().mockResolvedValue({ ok: true })): Bridge {
  const bridge = {
    invoke,
    toLocalFileUrl: (path: string, scheme = "asset") => `${scheme}://localhost/${encodeURIComponent(path)}`,
  };
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: bridge, configurable: true, writable: true });
  return bridge;
}

afterEach(() => {
  delete (window as { __SHELL_INTERNALS__?: unknown }).__SHELL_INTERNALS__;
});

describe("in an ordinary browser", () => {
  it("every command fails at once with the page's own error, which localises", async () => {
    expect(isDesktopShell()).toBe(false);
    const failure = await invokeDesktopCommand("write_xmp", {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(
      "Desktop command write_xmp is only available in the Zarvo Desktop runtime.",
    );
    expect(failureMessage(failure, "de", "Batch pipeline failed.")).toBe(
      "Dieser Desktop-Befehl ist nur in der Zarvo Desktop-App verfügbar.",
    );
    await expect(extractExif("C:\\a.jpg")).rejects.toThrow(/only available/);
  });

  it("leaves every image source unchanged", () => {
    for (const source of ["C:\\Shoots\\a.jpg", "blob:x", "/tmp/a.webp"]) expect(resolvePreviewSrc(source)).toBe(source);
  });
});

describe("inside the desktop shell", () => {
  it("counts a bridge property that exists with a false value", () => {
    Object.defineProperty(window, "__SHELL_INTERNALS__", { value: false, configurable: true });
    expect(isDesktopShell()).toBe(true);
  });

  it("sends each command with its argument object", async () => {
    const { invoke } = installShell();
    await extractExif("p");
    await generateWebp("p", 1080, 62);
    await computePhash("p");
    await writeXmp("raw", "{}");
    await renderJpegExport("src", "{}");
    await uploadFileToSignedUrl("p", "https://u", '{"a":"b"}');
    expect(invoke.mock.calls).toEqual([
      ["extract_exif", { path: "p" }],
      ["generate_webp", { path: "p", maxEdge: 1080, quality: 62 }],
      ["compute_phash", { path: "p" }],
      ["write_xmp", { rawPath: "raw", paramsJson: "{}" }],
      ["render_jpeg_export", { sourcePath: "src", paramsJson: "{}" }],
      ["upload_file_to_signed_url", { path: "p", url: "https://u", headersJson: '{"a":"b"}' }],
    ]);
  });

  it("a native failure arrives as a plain string and shows the flow's message followed by the shell's sentence", async () => {
    installShell(vi.fn().mockRejectedValue("EXIF extraction failed for C:\\a.jpg: No such file\n"));
    const failure = await extractExif("C:\\a.jpg").catch((error: unknown) => error);
    expect(typeof failure).toBe("string");
    expect(failureMessage(failure, "de", "Desktop-Dateien konnten nicht geladen werden.")).toBe(
      "Desktop-Dateien konnten nicht geladen werden. EXIF extraction failed for C:\\a.jpg: No such file",
    );
    // A value that says nothing leaves the flow's message alone.
    for (const silent of [undefined, "", { code: 1 }])
      expect(failureMessage(silent, "en", "Failed to select desktop files.")).toBe("Failed to select desktop files.");
  });

  it("opens the dialog with frozen options and the image filter in the page's language", async () => {
    const { invoke } = installShell(vi.fn().mockResolvedValue(["C:\\a.jpg", "C:\\b.nef"]));
    const answer = await openFileDialog(imageDialogOptions(true, "de"));
    const [name, args] = invoke.mock.calls[0];
    expect(name).toBe("plugin:dialog|open");
    expect(args).toEqual({
      options: {
        multiple: true,
        filters: [
          {
            name: "Bilder",
            extensions: pictureFormats.flatMap((format) => format.extensions),
          },
        ],
      },
    });
    expect(Object.isFrozen(args.options)).toBe(true);
    expect(imageDialogOptions(false, "en").filters[0].name).toBe("Images");
    expect(toPathList(answer)).toEqual(["C:\\a.jpg", "C:\\b.nef"]);
  });

  it("turns local paths into local-file addresses and passes URLs through", () => {
    installShell();
    expect(resolvePreviewSrc("\\\\?\\C:\\Shoots\\IMG 1.jpg")).toBe(
      `asset://localhost/${encodeURIComponent("\\\\?\\C:\\Shoots\\IMG 1.jpg")}`,
    );
    for (const source of [
      "blob:zarvo://localhost/1",
      "data:image/png;base64,AA",
      "http://x/a",
      "https://x/a",
      "asset://localhost/a",
      "zarvo://localhost/a",
    ]) {
      expect(resolvePreviewSrc(source)).toBe(source);
    }
  });
});

describe("display-size addresses", () => {
  const local = `asset://localhost/${encodeURIComponent("/shoot/IMG 1.zarvo.jpg")}`;
  it.each([
    [1, 256],
    [256, 256],
    [257, 384],
    [700, 768],
    [875.5, 1024],
    [2048, 2048],
    [5000, 2048],
  ])("a frame of %d device pixels asks for a shorter side of %d", (shown, side) => {
    expect(withDisplaySize(local, shown)).toBe(`${local}?shortSide=${side}`);
  });

  it("leaves every other address as it is", () => {
    for (const source of ["blob:zarvo://localhost/1", "https://x/a.jpg", "/showcase/a.jpg", "zarvo://localhost/a"])
      expect(withDisplaySize(source, 700)).toBe(source);
  });
});

describe("dialog answers as path lists", () => {
  it.each([
    [null, []],
    [undefined, []],
    ["C:\\one.jpg", ["C:\\one.jpg"]],
    [
      ["a", "b"],
      ["a", "b"],
    ],
  ] as const)("%j gives %j", (answer, expected) => {
    expect(toPathList(answer as string | string[] | null | undefined)).toEqual(expected);
  });
});
