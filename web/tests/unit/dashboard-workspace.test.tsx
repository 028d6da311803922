import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, useI18n } from "@/components/I18nProvider";

const session = { resolveAccessToken: vi.fn(), getUserIdForKeys: vi.fn() };
vi.mock("@/lib/session", () => ({
  resolveAccessToken: () => session.resolveAccessToken(),
  getUserIdForKeys: () => session.getUserIdForKeys(),
}));

// The two scenario pickers (19 preset cards each, tested on their own) are most of the dashboard's
// markup: with them every render took a fifth of a second and every role query, which computes
// the name and visibility of each button in jsdom, up to a tenth. These tests are about the cards'
// own controls, so the pickers render nothing here.
vi.mock("@/components/dashboard/ScenarioPicker", async (importActual) => ({
  ...(await importActual<typeof import("@/components/dashboard/ScenarioPicker")>()),
  ScenarioPicker: () => null,
}));

const { DashboardWorkspace } = await import("@/components/dashboard/DashboardWorkspace");
const { useScenarioChoices } = await import("@/components/dashboard/useScenarioChoices");

type Handler = (command: string, args: Record<string, unknown>) => unknown;
let handle: Handler;

function installShell() {
  Object.defineProperty(window, "__SHELL_INTERNALS__", {
    value: {
      invoke: vi.fn(async (command: string, args: Record<string, unknown>) => handle(command, args)),
      toLocalFileUrl: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    },
    configurable: true,
    writable: true,
  });
}

function Workspace() {
  const { setLocale } = useI18n();
  return (
    <>
      <button type="button" onClick={() => setLocale("de")}>
        to German
      </button>
      <DashboardWorkspace choices={useScenarioChoices()} />
    </>
  );
}

const exif = {
  capturedAt: null,
  iso: null,
  aperture: null,
  shutter: null,
  focalLength: null,
  lens: null,
  width: 4,
  height: 3,
};
// Commands that succeed; `dialog` answers the file dialogs in turn.
function commands(dialog: unknown[], overrides: Partial<Record<string, Handler>> = {}): Handler {
  return (command, args) => {
    if (overrides[command]) return overrides[command]!(command, args);
    if (command === "plugin:dialog|open") return dialog.shift() ?? null;
    if (command === "extract_exif") return exif;
    if (command === "generate_webp") {
      return { path: `${args.path}.webp`, maxEdge: 1080, width: 4, height: 3, byteSize: 10, analysis: {} };
    }
    if (command === "compute_phash") return { perceptualHash: "same", algorithm: "gradient" };
    if (command === "upload_file_to_signed_url") return { status: 200, uploadedBytes: 1 };
    throw new Error(`unexpected ${command}`);
  };
}

function hold() {
  let release!: () => void;
  const promise = new Promise<void>((resolve) => (release = resolve));
  return { promise, release };
}

const json = (body: unknown) =>
  new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });

// The job service: targets for every proxy, a job whose images are numbered in order, a set of
// parameters per image. A route of `routes` (matched by the end of the path) answers first; one
// that returns a promise holds its answer until that promise settles.
function jobService(routes: Record<string, () => Response | Promise<void>> = {}) {
  let images: { imageId: string; clientImageId: string }[] = [];
  vi.spyOn(globalThis, "fetch").mockImplementation(async (url, init) => {
    const path = new URL(String(url)).pathname;
    const route = Object.keys(routes).find((end) => path.endsWith(end));
    if (route) {
      const answer = await routes[route]();
      if (answer instanceof Response) return answer;
    }
    const body = init?.body ? JSON.parse(String(init.body)) : {};
    if (path.endsWith("/proxy-targets")) {
      return json({
        uploads: body.assets.map((a: { bucket: string; objectKey: string }) => ({
          ...a,
          uploadUrl: "http://s/x",
          uploadMethod: "PUT",
          uploadHeaders: {},
        })),
      });
    }
    const job = (status: string) => ({ job: { id: "job-1", status }, images });
    if (path.endsWith("/api/jobs")) {
      images = body.images.map((image: { clientImageId: string }, i: number) => ({
        imageId: `img-${i + 1}`,
        clientImageId: image.clientImageId,
      }));
      return json(job("queued"));
    }
    if (path.endsWith("/process")) return json(job("completed"));
    return json({
      parameters: images.map(({ imageId }) => ({
        imageId,
        params: { treatment: "color", exposure: 0.1, whiteBalance: { mode: "auto", temp: 5200, tint: 0 } },
      })),
    });
  });
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const byTestId = (id: string) => screen.getByTestId(id);

beforeEach(() => {
  installShell();
  session.resolveAccessToken.mockResolvedValue("token");
  session.getUserIdForKeys.mockResolvedValue("user-1");
  window.localStorage.setItem("zarvo.locale", "en");
  render(
    <I18nProvider initialLocale="en">
      <Workspace />
    </I18nProvider>,
  );
});

afterEach(() => {
  delete (window as { __SHELL_INTERNALS__?: unknown }).__SHELL_INTERNALS__;
});

describe("batch card in the shell", () => {
  it("cancel changes nothing; a copy counts once and names its original; a photo that fails is listed, and only all failing fails the selection", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    handle = commands([null, ["/p/a.jpg", "/p/b.jpg"], ["/p/c.jpg"]], {
      extract_exif: async () => {
        await held;
        return exif;
      },
    });
    expect(button("Run batch").disabled).toBe(true);

    fireEvent.click(button("Select local files"));
    await act(async () => {});
    expect(byTestId("prepared-summary").textContent).toBe("Prepared: 0 images, deduplicated upload set: 0");

    fireEvent.click(button("Select local files"));
    // Preparing: both controls disabled, the run button says so.
    await vi.waitFor(() => expect(button("Processing...").disabled).toBe(true));
    expect(button("Select local files").disabled).toBe(true);
    release();
    await vi.waitFor(() =>
      expect(byTestId("prepared-summary").textContent).toBe("Prepared: 2 images, deduplicated upload set: 1"),
    );
    const statuses = screen.getAllByTestId("prepared-status").map((node) => node.textContent);
    expect(statuses).toEqual([
      "Status: ready for upload",
      "Status: duplicate of a.jpg (taken as the original because it was picked first)",
    ]);
    expect(button("Run batch").disabled).toBe(false);

    const broken: Handler = (_command, args) =>
      String(args.path).includes("bad")
        ? Promise.reject(`Failed to decode ${args.path}: Premature end of JPEG file`)
        : { path: `${args.path}.webp`, maxEdge: 1080, width: 4, height: 3, byteSize: 10, analysis: {} };
    // One photo that cannot be prepared is listed with its cause and the shell's sentence; the
    // others go on.
    handle = commands([["/p/bad 1.jpg", "/p/d.jpg"]], { generate_webp: broken });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() =>
      expect(byTestId("prepared-summary").textContent).toBe("Prepared: 1 images, deduplicated upload set: 1"),
    );
    expect(screen.getAllByTestId("not-prepared-photo").map((node) => node.textContent)).toEqual([
      "bad 1.jpg bad 1.jpg is cut off: the file ends before its picture does. Failed to decode /p/bad 1.jpg: Premature end of JPEG file",
    ]);
    expect(byTestId("batch-error").textContent).toBe("");

    // When none can be prepared the selection fails as a whole; the last one is gone with its start.
    handle = commands([["/p/bad 2.jpg"]], { generate_webp: broken });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() =>
      expect(byTestId("batch-error").textContent).toBe(
        "Failed to select desktop files. Failed to decode /p/bad 2.jpg: Premature end of JPEG file",
      ),
    );
    expect(byTestId("batch-error").getAttribute("role")).toBe("alert");
    expect(byTestId("prepared-summary").textContent).toBe("Prepared: 0 images, deduplicated upload set: 0");
    expect(screen.queryAllByTestId("not-prepared-photo")).toHaveLength(0);
  });

  it("shows each step of a run with its bar, keeps the job card from saying completed while writing, and sums up", async () => {
    const gates = { upload: hold(), process: hold(), write: hold() };
    handle = commands([["/p/a.jpg", "/p/b.jpg", "/p/a copy.jpg"]], {
      compute_phash: (_c, args) => ({ perceptualHash: String(args.path).includes("b.jpg") ? "H2" : "H1" }),
      upload_file_to_signed_url: async () => {
        await gates.upload.promise;
        return { status: 200, uploadedBytes: 1 };
      },
      write_xmp: async (_c, args) => {
        await gates.write.promise;
        return { success: true, xmpPath: String(args.rawPath).replace(".jpg", ".xmp"), byteSize: 1 };
      },
      render_jpeg_export: async (_c, args) => {
        await gates.write.promise;
        return { path: String(args.sourcePath).replace(".jpg", ".zarvo.jpg"), width: 1, height: 1, byteSize: 1 };
      },
    });
    jobService({ "/process": () => gates.process.promise });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    // Every text the step line shows, in order: each render is a task of its own.
    const shown: string[] = [];
    const steps = new MutationObserver(() => {
      const text = screen.queryByTestId("batch-step")?.textContent;
      if (text && text !== shown.at(-1)) shown.push(text);
    });
    steps.observe(byTestId("batch-card"), { subtree: true, childList: true, characterData: true });
    fireEvent.click(button("Run batch"));

    const bar = () => screen.getByRole("progressbar", { name: "Batch progress" });
    await vi.waitFor(() => expect(byTestId("batch-step").textContent).toBe("Uploading 0 of 2 proxies"));
    expect([bar().getAttribute("value"), bar().getAttribute("max")]).toEqual(["0", "2"]);
    expect(byTestId("batch-step-announcement").textContent).toBe("Uploading proxies");
    expect(button("Processing...").disabled).toBe(true);
    gates.upload.release();

    await vi.waitFor(() => expect(byTestId("batch-step").textContent).toBe("Processing the job"));
    // No count to show: the bar has no value and so shows that it is under way.
    expect(bar().hasAttribute("value")).toBe(false);
    expect(byTestId("job-status").textContent).toBe("Status: Processing the job");
    gates.process.release();

    await vi.waitFor(() => expect(byTestId("batch-step").textContent).toBe("Writing outputs 0 of 3"));
    expect(byTestId("job-status").textContent).toBe("Status: Writing outputs");
    expect(screen.getAllByTestId("parameter-photo").map((node) => node.textContent)).toEqual(["a.jpg", "b.jpg"]);
    gates.write.release();

    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    steps.disconnect();
    expect(screen.queryByRole("progressbar")).toBeNull();
    // No count before it is known, and each counted step shown whole before the next.
    // The steps between answer at once here and may pass within one frame.
    expect(shown.filter((text) => /^(?:Uploading|Writing)/.test(text))).toEqual([
      "Uploading 0 of 2 proxies",
      "Uploading 2 of 2 proxies",
      "Writing outputs",
      "Writing outputs 0 of 3",
      "Writing outputs 3 of 3",
    ]);
    expect(shown.at(-1)).toBe("Writing outputs 3 of 3");
    expect(byTestId("job-status").textContent).toBe("Status: Completed");
    expect(byTestId("run-summary").textContent).toBe(
      "3 photos: 2 done, 1 duplicate with its original's parameters. Written: 3 XMP sidecars, 3 JPEG exports.",
    );
    expect(screen.getAllByTestId("output-title").map((node) => node.textContent)).toEqual([
      "a.jpg",
      "a copy.jpg",
      "b.jpg",
    ]);
    expect(byTestId("output-parameters-of").textContent).toBe("Parameters of a.jpg");
    expect(screen.getByText("XMP: /p/a copy.xmp")).toBeTruthy();
  });

  it("a batch the page was gone from in the middle is told once when the page comes back, in its language; an ended one leaves nothing", async () => {
    const showPage = () =>
      render(
        <I18nProvider initialLocale="en">
          <Workspace />
        </I18nProvider>,
      );
    const held = hold();
    jobService({ "/process": () => held.promise });
    handle = commands([["/p/a.jpg"], ["/p/b.jpg"]]);
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    fireEvent.click(button("Run batch"));
    await vi.waitFor(() => expect(byTestId("batch-step").textContent).toBe("Processing the job"));

    // The page goes under the run (closed, or its process died and the window shows it again).
    cleanup();
    showPage();
    expect(byTestId("batch-error").textContent).toBe(
      "The last batch did not finish: the page was closed or shown again during “Processing the job”. Outputs already written stay beside their photos; pick the photos again to finish the batch.",
    );
    fireEvent.click(button("to German"));
    expect(byTestId("batch-error").textContent).toBe(
      "Der letzte Batch ist nicht fertig geworden: Die Seite wurde bei „Job verarbeiten“ geschlossen oder neu angezeigt. Bereits geschriebene Ausgaben liegen neben ihren Fotos; wähle die Fotos erneut, um den Batch zu Ende zu führen.",
    );
    held.release();
    cleanup();
    window.localStorage.setItem("zarvo.locale", "en");
    showPage();
    expect(byTestId("batch-error").textContent).toBe("");

    // A batch that ends, here with its photo prepared and then run to its rows, is not told again.
    handle = commands([["/p/b.jpg"]], {
      write_xmp: (_c, args) => ({ success: true, xmpPath: String(args.rawPath).replace(".jpg", ".xmp"), byteSize: 1 }),
      render_jpeg_export: (_c, args) => ({ path: String(args.sourcePath).replace(".jpg", ".zarvo.jpg") }),
    });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    fireEvent.click(button("Run batch"));
    await vi.waitFor(() => expect(screen.getAllByTestId("output-title")).toHaveLength(1));
    cleanup();
    showPage();
    expect(byTestId("batch-error").textContent).toBe("");
  });

  it("tells a row's cause in the page's language, also after a switch, and clears the batch when a new one starts", async () => {
    const readOnly = "Failed to write /p/a.xmp: Read-only file system (os error 30)";
    handle = commands([["/p/a.jpg"], ["/p/b.jpg"]], {
      write_xmp: () => Promise.reject(readOnly),
      render_jpeg_export: (_c, args) => ({ path: String(args.sourcePath).replace(".jpg", ".zarvo.jpg") }),
      compute_phash: () => ({ perceptualHash: "H1" }),
    });
    jobService({
      "/parameters": () =>
        json({
          parameters: [
            {
              imageId: "img-1",
              params: { treatment: "color", exposure: 0.29, whiteBalance: { mode: "auto", temp: 5200.5, tint: 0 } },
            },
          ],
        }),
    });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    fireEvent.click(button("Run batch"));
    await vi.waitFor(() => expect(screen.getAllByTestId("output-row")).toHaveLength(1));
    expect(byTestId("output-error").textContent).toBe(
      `The folder of a.jpg is read-only; nothing can be written there. ${readOnly}`,
    );
    expect(screen.getByText("Exposure: 0.29")).toBeTruthy();

    fireEvent.click(button("to German"));
    expect(byTestId("output-error").textContent).toBe(
      `Der Ordner von a.jpg ist schreibgeschützt; dort kann nichts geschrieben werden. ${readOnly}`,
    );
    expect(screen.getByText("Belichtung: 0,29")).toBeTruthy();
    expect(screen.getByText("WB Temp: 5200,5")).toBeTruthy();
    expect(byTestId("run-summary").textContent).toBe(
      "1 Foto: 0 fertig, 1 fehlgeschlagen. Geschrieben: 0 XMP-Sidecars, 1 JPEG-Export.",
    );

    // The next selection: nothing of this batch stays beside it while it is prepared.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    handle = commands([["/p/b.jpg"]], {
      extract_exif: async () => {
        await held;
        return exif;
      },
    });
    fireEvent.click(button("Lokale Dateien wählen"));
    await vi.waitFor(() => expect(button("Wird verarbeitet...").disabled).toBe(true));
    expect(screen.queryAllByTestId("output-row")).toHaveLength(0);
    expect(screen.queryByTestId("run-summary")).toBeNull();
    expect(screen.queryAllByTestId("prepared-image")).toHaveLength(0);
    expect(screen.getByText("Es wurde noch kein Job gestartet.")).toBeTruthy();
    expect(screen.getByText("Die Parameter erscheinen nach der Verarbeitung.")).toBeTruthy();
    release();
    await vi.waitFor(() => expect(screen.getAllByTestId("prepared-image")).toHaveLength(1));
  });

  it.each([
    [
      "a native upload failure",
      { upload_file_to_signed_url: () => Promise.reject("Upload failed with status 403: no") },
      {},
      "Uploading proxies failed. Upload failed with status 403: no",
      "Schritt „Proxys hochladen“ fehlgeschlagen. Upload failed with status 403: no",
    ],
    [
      "a refused job",
      {},
      { "/api/jobs": () => new Response("", { status: 500 }) },
      "Creating the job failed. API request failed with status 500.",
      "Schritt „Job anlegen“ fehlgeschlagen. Die Anfrage an den Job-Dienst ist mit Status 500 fehlgeschlagen.",
    ],
  ])(
    "%s names its step and cause, ends busy, keeps the cards and follows a switch of language",
    async (_case, overrides, routes, message, german) => {
      handle = commands([["/p/a.jpg"]], overrides);
      jobService(routes);
      fireEvent.click(button("Select local files"));
      await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
      fireEvent.click(button("Run batch"));
      await vi.waitFor(() => expect(byTestId("batch-error").textContent).toBe(message));
      expect(button("Run batch").disabled).toBe(false);
      expect(screen.getByText("No job started yet.")).toBeTruthy();
      expect(screen.queryByTestId("run-summary")).toBeNull();
      fireEvent.click(button("to German"));
      expect(byTestId("batch-error").textContent).toBe(german);
    },
  );
});

describe("style-reference card in the shell", () => {
  it("asks for a session before the images, then for both images; a native failure gives the generic message and the shell's sentence", async () => {
    session.resolveAccessToken.mockRejectedValueOnce(
      new Error(
        "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.",
      ),
    );
    handle = commands([["/p/before.jpg"], null, ["/p/after.jpg"]], {
      generate_webp: () => Promise.reject("decode failed"),
    });
    fireEvent.click(button("Store training pair"));
    await vi.waitFor(() => expect(byTestId("training-message").textContent).toMatch(/^No Supabase session found\./));

    fireEvent.click(button("Store training pair"));
    await vi.waitFor(() =>
      expect(byTestId("training-message").textContent).toBe("Select both before and after reference images."),
    );

    fireEvent.click(button("Select before"));
    await vi.waitFor(() => expect(byTestId("before-status").textContent).toBe("Before: /p/before.jpg"));
    // A cancelled single choice keeps what was there.
    fireEvent.click(button("Select before"));
    await act(async () => {});
    expect(byTestId("before-status").textContent).toBe("Before: /p/before.jpg");
    fireEvent.click(button("Select after"));
    await vi.waitFor(() => expect(byTestId("after-status").textContent).toBe("After: /p/after.jpg"));

    fireEvent.click(button("Store training pair"));
    expect(button("Saving...").disabled).toBe(true);
    await vi.waitFor(() =>
      expect(byTestId("training-message").textContent).toBe("Training ingestion failed. decode failed"),
    );
    expect(button("Store training pair").disabled).toBe(false);
  });
});
