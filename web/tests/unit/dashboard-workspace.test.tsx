import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";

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
  return <DashboardWorkspace choices={useScenarioChoices()} />;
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
    throw new Error(`unexpected ${command}`);
  };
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
  it("cancel changes nothing; a copy counts once; a failed selection keeps the list and shows the generic message", async () => {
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
    expect(statuses[0]).toBe("Status: ready for upload");
    expect(statuses[1]).toMatch(/^Status: duplicate of [0-9a-f-]{36}$/);
    expect(button("Run batch").disabled).toBe(false);

    handle = commands([["/p/c.jpg"]], { generate_webp: () => Promise.reject("Failed to decode /p/c.jpg: broken") });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(byTestId("batch-error").textContent).toBe("Failed to select desktop files."));
    expect(byTestId("prepared-summary").textContent).toBe("Prepared: 2 images, deduplicated upload set: 1");
  });

  it("a native failure during the run shows the run's generic message and ends busy", async () => {
    handle = commands([["/p/a.jpg"]], {
      upload_file_to_signed_url: () => Promise.reject("Upload failed with status 403: no"),
    });
    vi.spyOn(globalThis, "fetch").mockImplementation(async (_url, init) => {
      const { assets } = JSON.parse(String(init?.body));
      const uploads = assets.map((a: { bucket: string; objectKey: string }) => ({
        ...a,
        uploadUrl: "http://s/x",
        uploadMethod: "PUT",
        uploadHeaders: {},
      }));
      return new Response(JSON.stringify({ uploads }), {
        status: 200,
        headers: { "content-type": "application/json" },
      });
    });
    fireEvent.click(button("Select local files"));
    await vi.waitFor(() => expect(button("Run batch").disabled).toBe(false));
    fireEvent.click(button("Run batch"));
    await vi.waitFor(() => expect(byTestId("batch-error").textContent).toBe("Batch pipeline failed."));
    expect(button("Run batch").disabled).toBe(false);
    expect(screen.getByText("No job started yet.")).toBeTruthy();
  });
});

describe("style-reference card in the shell", () => {
  it("asks for a session before the images, then for both images; a native failure gives the generic message", async () => {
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
    await vi.waitFor(() => expect(byTestId("training-message").textContent).toBe("Training ingestion failed."));
    expect(button("Store training pair").disabled).toBe(false);
  });
});
