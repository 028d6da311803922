// Starts the real program under a private Xvfb display and drives its web view through
// WebKitWebDriver. Every wait has a time limit: a program that cannot start makes the driver's
// session request hang.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { By, Capabilities, WebDriver, until } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { startStandIns } from "../support/start-stand-ins.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, "../..");
export const buildDir = resolve(process.env.ZARVO_BUILD_DIR ?? join(sourceDir, "build"));
export const programPath = join(buildDir, "zarvo-photo-studio");
export const productName = "Zarvo Photo Studio";

export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not finish within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Resolves once `condition` (sync or async) gives a truthy value, with that value; checks every
// `everyMs` and gives up after `ms`.
export async function waitFor(condition, ms, what, everyMs = 50) {
  return withTimeout(
    (async () => {
      for (;;) {
        const value = await condition();
        if (value) return value;
        await new Promise((r) => setTimeout(r, everyMs));
      }
    })(),
    ms,
    what,
  );
}

// Resolves after two animation frames of the page, so what the last change showed is painted.
export async function waitForPaint(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
  );
}

export function makeTempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A private X display; `display` is ":N".
export async function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const display = await withTimeout(
    new Promise((resolveDisplay, reject) => {
      let text = "";
      child.stdio[3].on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolveDisplay(`:${text.trim()}`);
      });
      child.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
    }),
    10000,
    "Xvfb start",
  );
  return {
    display,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await withTimeout(exited, 5000, "Xvfb stop").catch(() => child.kill("SIGKILL"));
    },
  };
}

// The environment the program runs with: its own display, home, data and cache folders.
export function programEnv(display, home, extra = {}) {
  return {
    ...process.env,
    DISPLAY: display,
    // Whatever the web view might save on its own lands here, where a test can look for it.
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    // GTK keeps its settings in memory, not in a per-user database that needs a session bus.
    GSETTINGS_BACKEND: "memory",
    ...extra,
  };
}

// WebKitWebDriver, started with the environment that it passes on to the program it launches.
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...env, ZARVO_AUTOMATION: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (chunk) => (log += chunk));
  child.stderr.on("data", (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await withTimeout(
    (async () => {
      for (;;) {
        if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log}`);
        try {
          const response = await fetch(`${url}/status`);
          if (response.ok) return;
        } catch {
          // not listening yet
        }
        await new Promise((r) => setTimeout(r, 50));
      }
    })(),
    10000,
    "WebKitWebDriver start",
  );
  return {
    url,
    log: () => log,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await withTimeout(exited, 5000, "WebKitWebDriver stop").catch(() => child.kill("SIGKILL"));
    },
  };
}

// Opens a session: WebKitWebDriver launches the program, which hands over its one web view.
export async function openSession(driverUrl) {
  const executor = new Executor(new HttpClient(driverUrl));
  const capabilities = new Capabilities({
    "webkitgtk:browserOptions": { binary: programPath, args: [] },
  });
  const driver = await withTimeout(WebDriver.createSession(executor, capabilities), 30000, "WebDriver session");
  await driver.manage().setTimeouts({ script: 20000, pageLoad: 20000, implicit: 0 });
  return driver;
}

// The scripted dialog answers (ZARVO_DIALOG_ANSWERS): the program answers its N-th dialog with
// line N of the file and reads the file anew at each dialog. Writing one answer on every line
// makes it the answer of whichever dialog comes next, so a test gives the answers its own dialogs
// need right before it opens them and does not depend on how many dialogs ran before it. The
// lines outnumber the dialogs any suite opens; `null` (no line) cancels.
const scriptedDialogLines = 100;
export function answerDialogsWith(file, paths) {
  writeFileSync(file, paths ? `${paths.join("\t")}\n`.repeat(scriptedDialogLines) : "");
}

// One program under WebKitWebDriver on its own display with its own data folders. With
// `scriptedDialogs` the file dialog is answered by `session.answerDialogsWith` (every dialog
// cancels until then); `env` adds to the program's environment; `prepareHome(home)` runs before
// the program starts.
export async function startSession({ prefix, scriptedDialogs = false, env = {}, prepareHome = () => {} }) {
  const session = {};
  try {
    session.xvfb = await startXvfb();
    session.home = makeTempDir(prefix);
    await prepareHome(session.home);
    const extra = { ...env };
    if (scriptedDialogs) {
      const answers = join(session.home, "dialog-answers.txt");
      answerDialogsWith(answers, null);
      extra.ZARVO_DIALOG_ANSWERS = answers;
      session.answerDialogsWith = (paths) => answerDialogsWith(answers, paths);
    }
    session.driverProcess = await startDriver(programEnv(session.xvfb.display, session.home, extra));
    session.driver = await openSession(session.driverProcess.url);
  } catch (error) {
    await stopSession(session);
    throw error;
  }
  // Quits the program and starts it again on the same data folders.
  session.restart = async () => {
    await session.driver.quit();
    session.driver = undefined;
    session.driver = await openSession(session.driverProcess.url);
  };
  session.stop = () => stopSession(session);
  return session;
}

async function stopSession(session) {
  if (session.driver) await session.driver.quit().catch(() => {});
  if (session.driverProcess) await session.driverProcess.stop();
  if (session.xvfb) await session.xvfb.stop();
  if (session.home) removeDir(session.home);
}

// The page is built against the stand-ins' fixed ports; another suite on this machine may hold
// them for a while.
export async function startStandInsWhenFree() {
  for (let attempt = 0; ; attempt++) {
    try {
      return await startStandIns();
    } catch (error) {
      if (error.code !== "EADDRINUSE" || attempt >= 120) throw error;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

// Signs in with the seeded account's password on the login page in `locale` ("en" or "de") and
// waits for the dashboard.
// The page may render an element anew between finding it and using it (the login form does so
// while it hydrates and takes the stored language): such a step looks again.
function renderedAnew(error) {
  return error.name === "StaleElementReferenceError" || error.name === "NoSuchElementError";
}

export async function signIn(driver, password, locale) {
  await driver.get("zarvo://localhost/login");
  await driver.executeScript(`localStorage.setItem("zarvo.locale", arguments[0]);`, locale);
  await driver.get("zarvo://localhost/login");
  const label = locale === "de" ? "Mit Passwort anmelden" : "Sign in with password";
  await waitFor(
    async () => {
      try {
        const field = await driver.findElement(By.id("hosted-password"));
        if ((await field.getAttribute("value")) !== password) {
          await field.clear();
          await field.sendKeys(password);
          // A form rendered anew after the keys went in has lost them: fill it again first.
          if ((await field.getAttribute("value")) !== password) return false;
        }
        await driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`)).click();
        return true;
      } catch (error) {
        if (renderedAnew(error)) return false;
        throw error;
      }
    },
    15000,
    "the password sign-in form",
    100,
  );
  await driver.wait(until.urlIs("zarvo://localhost/dashboard"), 15000);
}

export function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" }).trim();
}

// Calls `open` (which makes the program show its file dialog), waits for the dialog's window and
// types `keys` into it as a person would: a key name, or {type: text}. There is no window manager
// on the display, so the dialog is focused first. Resolves with what `open` resolves with.
// Nothing outside the dialog shows when its widgets take keys (a focused window still drops keys
// for a moment, and ctrl+l shows the location field a moment later), so the keys go at a
// person's pace.
const dialogTakesKeysAfterMs = 300;
const keyPaceMs = 150;
export async function answerRealDialog(display, open, keys) {
  const visible = () => xdotool(display, "search", "--onlyvisible", "--name", "").split("\n");
  const known = new Set(visible());
  const pending = open();
  const dialog = await waitFor(() => visible().find((id) => id && !known.has(id)), 10000, "the file dialog", 100);
  xdotool(display, "windowfocus", "--sync", dialog);
  await new Promise((r) => setTimeout(r, dialogTakesKeysAfterMs));
  for (const key of keys) {
    if (key.type) xdotool(display, "type", "--delay", "10", key.type);
    else xdotool(display, "key", key);
    await new Promise((r) => setTimeout(r, keyPaceMs));
  }
  return pending;
}

// Runs `invoke` in the page and reports how the promise settled: {ok, value} or {ok: false, error}.
export async function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__SHELL_INTERNALS__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    name,
    args,
  );
}

// Fetches a URL from the page; returns the status, the content type and the body's bytes in Base64.
export async function pageFetch(driver, url, headers = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0], { headers: arguments[1] }).then(async (response) => {
       const bytes = new Uint8Array(await response.arrayBuffer());
       let binary = "";
       for (const b of bytes) binary += String.fromCharCode(b);
       done({ status: response.status, type: response.headers.get("content-type"),
              range: response.headers.get("content-range"), body: btoa(binary) });
     }, (error) => done({ error: String(error) }));`,
    url,
    headers,
  );
}

// The web view's helper processes outlive the program by a moment and may still write into its
// data folder, so removal retries instead of failing on a folder that refills.
export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

// The program that runs with `home` as its data folder (not the web view's own processes).
export function programPid(home) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== programPath) continue;
      if (
        readFileSync(`/proc/${pid}/environ`, "latin1")
          .split("\0")
          .includes(`XDG_DATA_HOME=${join(home, "data")}`)
      )
        return pid;
    } catch {
      // a process that ended or is not ours to read
    }
  }
  throw new Error("the program's process was not found");
}

// The web page processes the program started (WebKit's, below the program's process).
export function webProcesses(programId) {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = readFileSync(`/proc/${pid}/stat`, "latin1").split(") ")[1].split(" ")[1];
      children.set(pid, { parent, exe: readlinkSync(`/proc/${pid}/exe`) });
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  const below = (pid) => {
    for (let at = children.get(pid)?.parent; at; at = children.get(at)?.parent)
      if (at === String(programId)) return true;
    return false;
  };
  return [...children].filter(([pid, p]) => p.exe.endsWith("WebKitWebProcess") && below(pid)).map(([pid]) => pid);
}

// A process's resident memory now and at its peak, in bytes.
function residentBytes(pid, field) {
  const value = readFileSync(`/proc/${pid}/status`, "latin1").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
  return value ? Number(value[1]) * 1024 : null;
}
export const currentRss = (pid) => residentBytes(pid, "VmRSS");
export const peakRss = (pid) => residentBytes(pid, "VmHWM");

// Shows every URL as an image of the current page at once while a worker of the page asks the
// page's own scheme for a document again and again, as the dashboard's requests do while a batch's
// pictures load. The worker keeps asking while the page's own thread decodes the pictures, so its
// waits are the window's. Resolves with which images loaded, the time until the last one had, and
// the longest wait for one of the page's own answers.
export async function showPicturesWhilePinging(driver, urls) {
  return driver.executeAsyncScript(
    `const [urls, done] = arguments;
     const pinger = \`let stop = false;
       const pings = [];
       onmessage = () => (stop = true);
       (async () => {
         while (!stop) {
           const sent = performance.now();
           const status = await fetch("zarvo://localhost/index.html?ping=" + pings.length)
             .then(async (r) => (await r.arrayBuffer(), r.status), () => "failed");
           pings.push({ status, ms: performance.now() - sent });
           await new Promise((r) => setTimeout(r, 50));
         }
         postMessage(pings);
       })();\`;
     const worker = new Worker(URL.createObjectURL(new Blob([pinger], { type: "text/javascript" })));
     const started = performance.now();
     const shown = urls.map((url) => new Promise((resolve) => {
       const image = new Image();
       image.style.width = "64px";
       image.onload = () => resolve(image.naturalWidth > 0);
       image.onerror = () => resolve(false);
       image.src = url;
       document.body.append(image);
     }));
     Promise.all(shown).then((loaded) => {
       const ms = performance.now() - started;
       worker.onmessage = ({ data: pings }) =>
         done({ loaded, ms, pings: pings.map((p) => p.status), worstPingMs: Math.max(...pings.map((p) => p.ms)) });
       worker.postMessage("stop");
     });`,
    urls,
  );
}
