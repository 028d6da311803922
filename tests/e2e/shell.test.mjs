// The desktop shell end to end: the real program under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  answerRealDialog,
  buildDir,
  invoke,
  makeTempDir,
  pageFetch,
  productName,
  programEnv,
  programPid,
  programPath,
  removeDir,
  sourceDir,
  startSession,
  startXvfb,
  waitFor,
  waitForPaint,
  webProcesses,
  withTimeout,
  xdotool,
} from "./harness.mjs";

const zeros = { red: 0, orange: 0, yellow: 0, green: 0, aqua: 0, blue: 0, purple: 0, magenta: 0 };
const params = {
  treatment: "color",
  exposure: 0.35,
  contrast: 10,
  highlights: -20,
  shadows: 15,
  whites: 0,
  blacks: -5,
  texture: 0,
  clarity: 5,
  dehaze: 0,
  vibrance: 8,
  saturation: 0,
  whiteBalance: { mode: "as_shot", temp: 5600, tint: 4 },
  toneCurve: {
    composite: [
      { x: 0, y: 0 },
      { x: 255, y: 255 },
    ],
  },
  hsl: { hue: zeros, saturation: zeros, luminance: zeros },
};

// Runs the program directly (not through the driver) and resolves with its exit status and output.
function runProgram(env, args = [], exitWithinMs = 20000) {
  const child = spawn(programPath, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exit = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal, stderr })));
  return { child, exit: withTimeout(exit, exitWithinMs, "program exit") };
}

describe("desktop shell", () => {
  let session;
  let driver;
  let photos;

  before(async () => {
    photos = makeTempDir("zarvo-e2e-photos-");
    execFileSync("convert", ["-size", "64x48", "gradient:#C27A45-#F6F1E7", join(photos, "wedding.jpg")]);
    writeFileSync(join(photos, "outside.jpg"), readFileSync(join(photos, "wedding.jpg")));
    writeFileSync(join(photos, "raw shot.cr3"), "not really a raw file");
    session = await startSession({ prefix: "zarvo-e2e-home-", scriptedDialogs: true });
    driver = session.driver;
  });

  after(async () => {
    await session?.stop();
    if (photos) removeDir(photos);
  });

  test("the window opens with the product title, its size and the start page", async () => {
    assert.equal(await driver.getCurrentUrl(), "zarvo://localhost/index.html");
    const ids = xdotool(session.xvfb.display, "search", "--name", `^${productName}$`).split("\n");
    assert.equal(ids.length, 1);
    assert.match(xdotool(session.xvfb.display, "getwindowgeometry", ids[0]), /Geometry: 1440x960/);
    const shell = await driver.executeScript(
      "return [typeof window.__SHELL_INTERNALS__, location.origin, document.readyState, document.body.innerText.length]",
    );
    assert.equal(shell[0], "object");
    assert.equal(shell[1], "zarvo://localhost");
    assert.ok(shell[3] > 0, "the start page shows text");

    // The page paints: wait for it, then keep a screenshot of the whole display for a look.
    await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 10000);
    await waitForPaint(driver);
    const artifacts = join(sourceDir, "tests/e2e/artifacts");
    mkdirSync(artifacts, { recursive: true });
    execFileSync("import", ["-window", "root", join(artifacts, "window.png")], {
      env: { ...process.env, DISPLAY: session.xvfb.display },
    });
    assert.ok(statSync(join(artifacts, "window.png")).size > 1000);
  });

  test("the web view's processes draw on the thread that asks, unless the user chose otherwise", async () => {
    const drawingSettings = (home) => {
      const processes = webProcesses(programPid(home));
      assert.ok(processes.length > 0, "the web view's processes are found");
      return processes.map((pid) =>
        readFileSync(`/proc/${pid}/environ`, "latin1")
          .split("\0")
          .filter((entry) => /^(LP_NUM_THREADS|WEBKIT_SKIA_CPU_PAINTING_THREADS)=/.test(entry))
          .sort(),
      );
    };
    for (const settings of drawingSettings(session.home))
      assert.deepEqual(settings, ["LP_NUM_THREADS=0", "WEBKIT_SKIA_CPU_PAINTING_THREADS=0"]);

    const own = await startSession({ prefix: "zarvo-e2e-home-", env: { LP_NUM_THREADS: "3" } });
    try {
      for (const settings of drawingSettings(own.home))
        assert.deepEqual(settings, ["LP_NUM_THREADS=3", "WEBKIT_SKIA_CPU_PAINTING_THREADS=0"]);
    } finally {
      await own.stop();
    }
  });

  test("write_xmp writes the sidecar beside the raw file and resolves with its record", async () => {
    const raw = join(photos, "raw shot.cr3");
    const answer = await invoke(driver, "write_xmp", { rawPath: raw, paramsJson: JSON.stringify(params) });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const sidecar = join(photos, "raw shot.xmp");
    assert.deepEqual(answer.value, { success: true, xmpPath: sidecar, byteSize: statSync(sidecar).size });
    assert.match(readFileSync(sidecar, "utf8"), /crs:Exposure2012="\+?0\.35/);
  });

  test("the shell's refusals reach the page as plain strings", async () => {
    const cases = [
      ["nope", {}, "Command nope not found"],
      ["Extract_Exif", { path: "/x" }, "Command Extract_Exif not found"],
      ["plugin:dialog|save", {}, "Command plugin:dialog|save not allowed by ACL"],
      ["plugin:dialog|message", { message: "hi" }, "Command plugin:dialog|message not allowed by ACL"],
    ];
    for (const [name, args, expected] of cases) {
      const answer = await invoke(driver, name, args);
      assert.deepEqual(answer, { ok: false, error: expected, type: "string" }, name);
    }
  });

  test("argument errors and byte payloads reach the dispatcher", async () => {
    const cases = [
      [
        "write_xmp",
        {},
        "invalid args `rawPath` for command `write_xmp`: command write_xmp missing required key rawPath",
      ],
      [
        "write_xmp",
        [1, 2, 3],
        "invalid args `rawPath` for command `write_xmp`: command write_xmp expected a value for key rawPath but the IPC call used a bytes payload",
      ],
    ];
    for (const [name, args, expected] of cases) {
      const answer = await invoke(driver, name, args);
      assert.deepEqual(answer, { ok: false, error: expected, type: "string" }, name);
    }
  });

  test("the local-file scheme serves picked files only", async () => {
    const picked = join(photos, "wedding.jpg");
    const url = (path) => `asset://localhost/${encodeURIComponent(path)}`;
    const before = await pageFetch(driver, url(picked));
    assert.equal(before.status, 403, "nothing is in scope before the dialog");

    session.answerDialogsWith([picked]);
    const answer = await invoke(driver, "plugin:dialog|open", {
      options: { multiple: false, filters: [{ name: "Images", extensions: ["jpg", "jpeg"] }] },
    });
    assert.deepEqual(answer, { ok: true, value: picked });
    assert.equal(
      await driver.executeScript("return window.__SHELL_INTERNALS__.toLocalFileUrl(arguments[0])", picked),
      url(picked),
    );

    const served = await pageFetch(driver, url(picked));
    assert.equal(served.status, 200);
    assert.equal(served.type, "image/jpeg");
    assert.deepEqual(Buffer.from(served.body, "base64"), readFileSync(picked));

    const ranged = await pageFetch(driver, url(picked), { Range: "bytes=0-99" });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.range, `bytes 0-99/${statSync(picked).size}`);
    assert.equal(Buffer.from(ranged.body, "base64").length, 100);

    // An image element shows it too.
    const size = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done([img.naturalWidth, img.naturalHeight]);
       img.onerror = () => done("error");
       img.src = arguments[0];`,
      url(picked),
    );
    assert.deepEqual(size, [64, 48]);

    for (const refused of [join(photos, "outside.jpg"), `${photos}/../${photos.split("/").pop()}/wedding.jpg`]) {
      assert.equal((await pageFetch(driver, url(refused))).status, 403, refused);
    }
    // A cancelled dialog answers null and adds nothing.
    session.answerDialogsWith(null);
    assert.deepEqual(await invoke(driver, "plugin:dialog|open", { options: { multiple: true } }), {
      ok: true,
      value: null,
    });
  });

  test("proxies and exports the commands wrote are served to the page", async () => {
    const source = join(photos, "export source.jpg");
    writeFileSync(source, readFileSync(join(photos, "wedding.jpg")));
    const url = (path) => `asset://localhost/${encodeURIComponent(path)}`;
    const proxy = await invoke(driver, "generate_webp", { path: source, maxEdge: 32, quality: 62 });
    assert.equal(proxy.ok, true, JSON.stringify(proxy));
    const exported = await invoke(driver, "render_jpeg_export", {
      sourcePath: source,
      paramsJson: JSON.stringify(params),
    });
    assert.equal(exported.ok, true, JSON.stringify(exported));
    for (const [path, type] of [
      [proxy.value.path, "image/webp"],
      [exported.value.path, "image/jpeg"],
    ]) {
      const served = await pageFetch(driver, url(path));
      assert.equal(served.status, 200, path);
      assert.equal(served.type, type);
      assert.deepEqual(Buffer.from(served.body, "base64"), readFileSync(path));
    }
    // The source itself was never picked: it stays out of scope.
    assert.equal((await pageFetch(driver, url(source))).status, 403);
  });

  test("the shell keeps serving the page while a long command runs", async () => {
    const large = join(photos, "large.jpg");
    execFileSync("convert", ["-size", "8000x6000", "gradient:#C27A45-#203040", "-quality", "90", large]);
    const order = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const order = [];
       const command = window.__SHELL_INTERNALS__.invoke("generate_webp", { path: arguments[0], maxEdge: 1080, quality: 62 })
         .then(() => order.push("command"), (e) => order.push("command failed: " + e));
       // Started after the command: answered first only if the command runs off the main thread.
       const page = new Promise((r) => setTimeout(r, 20))
         .then(() => fetch("zarvo://localhost/index.html?ping"))
         .then((r) => order.push("page " + r.status));
       Promise.all([command, page]).then(() => done(order));`,
      large,
    );
    assert.deepEqual(order, ["page 200", "command"]);
  });

  test("a request with a wrong invoke key is never answered", async () => {
    const wrongKey = "0".repeat(64);
    const outcome = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const request = fetch("zarvo-ipc://localhost/extract_exif", {
         method: "POST",
         body: JSON.stringify({ path: "/etc/hostname" }),
         headers: { "Content-Type": "application/json", "Zarvo-Callback": "1", "Zarvo-Error": "2",
                    "Zarvo-Invoke-Key": arguments[0] },
       }).then((r) => "answered " + r.status, (e) => "failed " + e);
       const waited = new Promise((r) => setTimeout(() => r("unanswered"), 1500));
       Promise.race([request, waited]).then(done);`,
      wrongKey,
    );
    assert.equal(outcome, "unanswered");
    const log = session.driverProcess.log();
    assert.match(log, /dropped a command request with a wrong invoke key/);
    assert.doesNotMatch(log, /[0-9a-f]{64}/, "no key is printed");

    // The page's own calls still work afterwards.
    assert.equal((await invoke(driver, "nope", {})).error, "Command nope not found");
  });

  test("the message channel is out of the page's reach", async () => {
    const reachable = await driver.executeScript(
      "return Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zarvoIpc)",
    );
    assert.equal(reachable, false);
  });

  test("an empty command name is one the dispatcher does not know", async () => {
    assert.deepEqual(await invoke(driver, "", {}), { ok: false, error: "Command  not found", type: "string" });
  });

  test("the page's scheme answers HEAD without a body and keeps only real chunks", async () => {
    const answers = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const ask = async (url, method = "GET") => {
         const r = await fetch(url, { method, cache: "no-store" });
         return { status: r.status, length: (await r.arrayBuffer()).byteLength, kept: r.headers.get("cache-control") };
       };
       const chunk = [...document.scripts].map((s) => s.src).find((src) => src.includes("/_next/static/"));
       Promise.all([ask("zarvo://localhost/index.html", "HEAD"), ask("zarvo://localhost/index.html"),
                    ask("zarvo://localhost/_next/static/chunks/missing.js"), ask(chunk)]).then(done);`,
    );
    const [head, get, missing, chunk] = answers;
    assert.deepEqual([head.status, head.length], [200, 0]);
    assert.ok(get.length > 0);
    assert.equal(missing.kept, null, "the index.html fallback for a missing chunk is not kept");
    assert.equal(chunk.kept, "public, max-age=31536000, immutable");
  });

  test("local storage survives a restart", async () => {
    await driver.executeScript("localStorage.setItem('zarvo.theme', 'warm')");
    await session.restart();
    driver = session.driver;
    assert.equal(await driver.executeScript("return localStorage.getItem('zarvo.theme')"), "warm");
    assert.ok(existsSync(join(session.home, "data", "studio.zarvo.photo")));
  });
});

describe("the native file dialog", () => {
  let session;

  before(async () => {
    session = await startSession({ prefix: "zarvo-e2e-dialog-" });
    writeFileSync(join(session.home, "picked.jpg"), "jpeg stand-in");
  });

  after(async () => {
    await session?.stop();
  });

  const answerDialog = (keys) =>
    answerRealDialog(
      session.xvfb.display,
      () =>
        invoke(session.driver, "plugin:dialog|open", {
          options: { multiple: false, filters: [{ name: "Images", extensions: ["jpg", "jpeg"] }] },
        }),
      keys,
    );

  test("answers the picked path, or null when cancelled", async () => {
    const picked = join(session.home, "picked.jpg");
    assert.deepEqual(await answerDialog(["ctrl+l", { type: picked }, "Return"]), { ok: true, value: picked });
    assert.deepEqual(await answerDialog(["Escape"]), { ok: true, value: null });
    const served = await pageFetch(session.driver, `asset://localhost/${encodeURIComponent(picked)}`);
    assert.equal(served.status, 200, "a picked file is in scope");
  });
});

describe("the page's process", () => {
  // Seen from outside the page, as a web driver's session ends with the page's process: a new page
  // process below the program, which WebKit starts only for the page's reload, the program's
  // account of it, and a program that still ends as usual. The window's pixels tell only that the
  // page was shown before its process is killed (WebKit itself aborts on a page process killed
  // while it starts); afterwards they tell nothing, as the window keeps a dead page's last frame.
  test("is started again when it dies", async () => {
    const xvfb = await startXvfb();
    const home = makeTempDir("zarvo-e2e-crash-");
    const display = { ...process.env, DISPLAY: xvfb.display };
    try {
      const run = runProgram(programEnv(xvfb.display, home), [], 60000);
      const program = run.child.pid;
      const [page] = await waitFor(
        () => webProcesses(program).length > 0 && webProcesses(program),
        15000,
        "the page's process",
      );
      const coloursShown = () =>
        Number(execFileSync("convert", ["x:root", "-format", "%k", "info:"], { env: display, encoding: "latin1" }));
      await waitFor(() => coloursShown() > 50, 15000, "the page shown");
      process.kill(Number(page), "SIGKILL");
      await waitFor(() => webProcesses(program).some((pid) => pid !== page), 15000, "a new page process");
      execFileSync(join(buildDir, "tests/zarvo-close-window"), [productName], { env: display });
      const { code, stderr } = await run.exit;
      assert.equal(code, 0);
      assert.match(stderr, /The page's process crashed; the page is shown again\./);
    } finally {
      await xvfb.stop();
      removeDir(home);
    }
  });
});

describe("exit status", () => {
  test("0 when the user closes the window", async () => {
    const xvfb = await startXvfb();
    const home = makeTempDir("zarvo-e2e-exit-");
    try {
      const run = runProgram(programEnv(xvfb.display, home), ["--ignored", "argument"]);
      execFileSync("xdotool", ["search", "--sync", "--name", `^${productName}$`], {
        env: { ...process.env, DISPLAY: xvfb.display },
        timeout: 15000,
      });
      await new Promise((resolve, reject) =>
        execFile(
          join(buildDir, "tests/zarvo-close-window"),
          [productName],
          { env: { ...process.env, DISPLAY: xvfb.display } },
          (e) => (e ? reject(e) : resolve()),
        ),
      );
      const { code, signal } = await run.exit;
      assert.equal(signal, null);
      assert.equal(code, 0);
    } finally {
      await xvfb.stop();
      removeDir(home);
    }
  });

  test("101 with the run failure message when there is no display", async () => {
    const home = makeTempDir("zarvo-e2e-nodisplay-");
    try {
      for (const args of [[], ["--help"]]) {
        const env = programEnv("", home);
        delete env.DISPLAY;
        delete env.WAYLAND_DISPLAY;
        const { code, stderr } = await runProgram(env, args).exit;
        assert.equal(code, 101);
        assert.match(
          stderr,
          /^error while running the application: EventLoop \{ message: "no display is available \(DISPLAY is not set\)" \}$/m,
        );
      }
    } finally {
      removeDir(home);
    }
  });
});
