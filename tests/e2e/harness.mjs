// Starts the real program under a private Xvfb display and drives its web view through
// WebKitWebDriver. Every wait has a time limit: a program that cannot start makes the driver's
// session request hang.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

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

// The environment the program runs with: its own display, data and cache folders.
export function programEnv(display, home, extra = {}) {
  return {
    ...process.env,
    DISPLAY: display,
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
