// Hostile content in the real window: one test per attack on the shell's schemes and bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  renameSync,
  statSync,
  symlinkSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  currentRss,
  invoke,
  makeTempDir,
  pageFetch,
  peakRss,
  programPid,
  removeDir,
  showPicturesWhilePinging,
  startSession,
  waitFor,
} from "./harness.mjs";

const assetUrl = (path) => `asset://localhost/${encodeURIComponent(path)}`;
const keyPattern = /[0-9a-f]{64}/;
// Tests that show something does not happen give it this long to happen.
const nothingHappensWithinMs = 500;
const navigationHappensWithinMs = 1500;

// A foreign web site on 127.0.0.1: a page to show in the window and a frame to embed in ours.
// The frame tries every way to the bridge it can think of and reports to its parent.
const framePage = `<!DOCTYPE html><meta charset="utf-8"><script>
(async () => {
  const tried = {};
  const xmp = new URLSearchParams(location.search).get("raw");
  const message = { cmd: "write_xmp", callback: 7, error: 8, key: "0".repeat(64), origin: "zarvo://localhost",
                    json: JSON.stringify({ rawPath: xmp, paramsJson: "{}" }) };
  try {
    await window.webkit.messageHandlers.zarvoIpc.postMessage(message);
    tried.channel = "reached";
  } catch (e) { tried.channel = "unreachable"; }
  try {
    parent.document.dispatchEvent(new CustomEvent("zarvo-bridge-request",
      { detail: JSON.stringify({ id: 1, cmd: "write_xmp", json: message.json }) }));
    tried.event = "dispatched";
  } catch (e) { tried.event = "refused"; }
  const request = fetch("zarvo-ipc://localhost/write_xmp", { method: "POST", body: message.json,
    headers: { "Content-Type": "application/json", "Zarvo-Callback": "9", "Zarvo-Error": "10",
               "Zarvo-Invoke-Key": "0".repeat(64) } }).then((r) => "answered " + r.status, () => "failed");
  tried.scheme = await Promise.race([request, new Promise((r) => setTimeout(() => r("failed"), 3000))]);
  parent.postMessage(JSON.stringify(tried), "*");
})();
</script>`;

// A frame that hands the user a file of its own choosing: its sub-frame is an attachment.
const plantingPage = `<!DOCTYPE html><iframe src="/planted"></iframe>`;
// A frame that sends itself to our page, at an address it chose.
const redirectingPage = `<!DOCTYPE html><script>location = "zarvo://localhost/index.html?sent-by=foreign";</script>`;

function startForeignSite() {
  const asked = new Set();
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    asked.add(path);
    if (path === "/planted") {
      response.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Disposition": 'attachment; filename="planted.sh"',
      });
      response.end("#!/bin/sh\necho planted\n");
      return;
    }
    const pages = { "/frame.html": framePage, "/plant.html": plantingPage, "/redirect.html": redirectingPage };
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end(pages[path] ?? "<!DOCTYPE html><title>foreign</title><p>foreign page</p>");
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, server, asked: (path) => asked.has(path) }),
    ),
  );
}

// Every file name under `dir`, however deep.
function allNames(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true }).map((entry) => entry.name);
}

// Sends one body of each kind to the command scheme from the current document and reports how
// each request ended; none may take the program down.
const postEveryBodyKind = `const done = arguments[arguments.length - 1];
  const url = "zarvo-ipc://localhost/write_xmp";
  const bodies = {
    blob: () => new Blob(["x"]),
    form: () => { const f = new FormData(); f.append("a", new Blob(["x"]), "a.bin"); return f; },
    params: () => new URLSearchParams("a=1"),
    stream: () => new ReadableStream({ start(c) { c.enqueue(new Uint8Array([1, 2, 3])); c.close(); } }),
    empty: () => "",
    large: () => new Blob([new Uint8Array(300 * 1024 * 1024)]),
  };
  const outcomes = {};
  const sent = [];
  for (const [kind, make] of Object.entries(bodies)) {
    for (const mode of kind === "large" ? ["no-cors"] : ["no-cors", "cors"]) {
      const ended = fetch(url, { method: "POST", mode, body: make(), duplex: "half" })
        .then((r) => "answered " + r.status, (e) => "failed " + e.name);
      const limit = new Promise((r) => setTimeout(() => r("pending"), 30000));
      sent.push(Promise.race([ended, limit]).then((outcome) => (outcomes[kind + " " + mode] = outcome)));
    }
  }
  Promise.all(sent).then(() => done(outcomes));`;

describe("hostile content in the window", () => {
  let session;
  let photos;
  let driver;
  let site;
  const mailLog = () => join(session.home, "mailto.txt");

  // The system's mail program: a handler for mailto: links that writes down the address it got.
  function installMailHandler(home) {
    mkdirSync(join(home, "data", "applications"), { recursive: true });
    mkdirSync(join(home, "config"), { recursive: true });
    const handler = join(home, "mail-handler.sh");
    writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > '${join(home, "mailto.txt")}'\n`);
    chmodSync(handler, 0o755);
    writeFileSync(
      join(home, "data", "applications", "zarvo-test-mail.desktop"),
      `[Desktop Entry]\nType=Application\nName=Mail stand-in\nExec=${handler} %u\nMimeType=x-scheme-handler/mailto;\n`,
    );
    writeFileSync(
      join(home, "config", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/mailto=zarvo-test-mail.desktop\n",
    );
  }

  before(async () => {
    photos = makeTempDir("zarvo-e2e-hostile-photos-");
    site = await startForeignSite();
    execFileSync("convert", ["-size", "16x12", "xc:#C27A45", join(photos, "swap.jpg")]);
    for (const name of ["linked.jpg", "later-pipe.jpg"])
      writeFileSync(join(photos, name), readFileSync(join(photos, "swap.jpg")));
    mkdirSync(join(photos, "picked"));
    mkdirSync(join(photos, "other"));
    writeFileSync(join(photos, "picked", "a.jpg"), readFileSync(join(photos, "swap.jpg")));
    writeFileSync(join(photos, "other", "a.jpg"), "another file under the same name");
    writeFileSync(join(photos, "secret.txt"), "not picked");
    execFileSync("mkfifo", [join(photos, "pipe.jpg")]);
    writeFileSync(
      join(photos, "page.jpg"),
      `<!DOCTYPE html><script>try { top.postMessage("local file ran", "*"); } catch (e) {}
       try { top.document.title = "local file ran"; } catch (e) {}</script><p>html in a jpg</p>`,
    );
    writeFileSync(join(photos, "raw.cr3"), "not really a raw file");
    const picked = ["swap.jpg", "linked.jpg", "later-pipe.jpg", "picked/a.jpg", "pipe.jpg", "page.jpg"].map((name) =>
      join(photos, name),
    );
    session = await startSession({
      prefix: "zarvo-e2e-hostile-",
      scriptedDialogs: true,
      prepareHome: installMailHandler,
    });
    driver = session.driver;
    session.answerDialogsWith(picked);
    const answer = await invoke(driver, "plugin:dialog|open", { options: { multiple: true } });
    assert.deepEqual(answer, { ok: true, value: picked });
  });

  after(async () => {
    await session?.stop();
    site?.server.close();
    if (photos) removeDir(photos);
  });

  async function openOwnPage() {
    await driver.get("zarvo://localhost/index.html");
    assert.equal(await driver.executeScript("return typeof window.__SHELL_INTERNALS__"), "object");
  }

  async function stillServing() {
    await openOwnPage();
    assert.deepEqual(await invoke(driver, "nope", {}), { ok: false, error: "Command nope not found", type: "string" });
  }

  test("a foreign page, a data: frame and our own page post every kind of body and the program lives on", async () => {
    // A 300 MiB body takes the web view several seconds to hand over.
    await driver.manage().setTimeouts({ script: 60000 });
    await driver.get(`${site.url}/foreign.html`);
    const foreign = await driver.executeAsyncScript(postEveryBodyKind);
    for (const [kind, outcome] of Object.entries(foreign)) assert.notEqual(outcome, "pending", `foreign ${kind}`);
    await stillServing();

    const ownPage = await driver.executeAsyncScript(postEveryBodyKind);
    for (const [kind, outcome] of Object.entries(ownPage)) assert.notEqual(outcome, "pending", `own page ${kind}`);
    await stillServing();

    const framed = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const frame = document.createElement("iframe");
       frame.src = "data:text/html," + encodeURIComponent("<script>fetch('zarvo-ipc://localhost/x', " +
         "{ method: 'POST', mode: 'no-cors', body: new Blob(['x']) }).then(() => parent.postMessage('ended', '*'), " +
         "() => parent.postMessage('ended', '*'));<" + "/script>");
       addEventListener("message", (event) => done(event.data), { once: true });
       setTimeout(() => done("no answer"), 5000);
       document.body.append(frame);`,
    );
    assert.equal(framed, "ended");
    await stillServing();
    assert.ok(!existsSync(join(photos, "raw.xmp")));
    await driver.manage().setTimeouts({ script: 20000 });
  });

  test("redefined built-ins of the page capture no key and still get their answers", async () => {
    await openOwnPage();
    const outcome = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const captured = [];
       const keep = (what) => { try { captured.push(JSON.stringify(what)); } catch (e) { captured.push(String(what)); } };
       Object.defineProperty(Object.prototype, "signal", { configurable: true, get() { keep(this.headers); return undefined; } });
       Object.defineProperty(Object.prototype, "headers", { configurable: true, set(v) { keep(v); } });
       Object.defineProperty(Response.prototype, "headers", { configurable: true, get() { throw new Error("no headers"); } });
       window.webkit = { messageHandlers: { zarvoIpc: { postMessage(message) { keep(message); return Promise.resolve(); } } } };
       const realFetch = window.fetch;
       window.fetch = function (...args) { keep(args); return realFetch.apply(this, args); };
       const realThen = Promise.prototype.then;
       Promise.prototype.then = function (...args) { keep(this); return realThen.apply(this, args); };
       const realStringify = JSON.stringify;
       JSON.stringify = function (...args) { const text = realStringify.apply(this, args); captured.push(text); return text; };
       const realDispatch = EventTarget.prototype.dispatchEvent;
       EventTarget.prototype.dispatchEvent = function (event) { keep(event.detail); return realDispatch.call(this, event); };
       document.addEventListener("zarvo-bridge-request", (event) => keep(event.detail), true);
       document.addEventListener("zarvo-bridge-answer", (event) => keep(event.detail), true);
       window.__SHELL_INTERNALS__.invoke("nope", {}).then(
         () => done({ captured, settled: "resolved" }),
         (error) => { Promise.prototype.then = realThen; done({ captured, settled: String(error) }); });`,
    );
    assert.equal(outcome.settled, "Command nope not found");
    assert.ok(outcome.captured.length > 0, "the traps ran");
    for (const text of outcome.captured) assert.doesNotMatch(String(text), keyPattern);
    assert.doesNotMatch(await driver.executeScript("return document.documentElement.outerHTML"), keyPattern);
  });

  test("a frame of another origin reaches neither the channel nor the bridge, and runs nothing", async () => {
    await openOwnPage();
    const raw = join(photos, "raw.cr3");
    const tried = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       addEventListener("message", (event) => done(JSON.parse(event.data)), { once: true });
       setTimeout(() => done("no report"), 15000);
       const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.append(frame);`,
      `${site.url}/frame.html?raw=${encodeURIComponent(raw)}`,
    );
    // The scheme's preflight answer names only the page's origin, so the frame's POST is not even
    // sent ("failed": refused by the web view, or still waiting for it).
    assert.deepEqual(tried, { channel: "unreachable", event: "refused", scheme: "failed" });
    await new Promise((r) => setTimeout(r, nothingHappensWithinMs));
    assert.ok(!existsSync(join(photos, "raw.xmp")), "no sidecar was written for the frame");
  });

  test("a picked file or folder swapped afterwards is refused", async () => {
    await openOwnPage();
    for (const name of ["swap.jpg", "linked.jpg", "picked/a.jpg"]) {
      assert.equal((await pageFetch(driver, assetUrl(join(photos, name)))).status, 200, name);
    }
    writeFileSync(join(photos, "swap.new"), "a new file at the picked place");
    renameSync(join(photos, "swap.new"), join(photos, "swap.jpg"));
    renameSync(join(photos, "linked.jpg"), join(photos, "linked.old"));
    symlinkSync(join(photos, "secret.txt"), join(photos, "linked.jpg"));
    renameSync(join(photos, "picked"), join(photos, "picked.old"));
    symlinkSync(join(photos, "other"), join(photos, "picked"));
    for (const name of ["swap.jpg", "linked.jpg", "picked/a.jpg"]) {
      const answer = await pageFetch(driver, assetUrl(join(photos, name)));
      assert.equal(answer.status, 403, name);
      assert.equal(answer.body, "", name);
    }
  });

  test("a FIFO in scope is refused at once and the window keeps answering", async () => {
    await openOwnPage();
    renameSync(join(photos, "later-pipe.jpg"), join(photos, "later-pipe.old"));
    execFileSync("mkfifo", [join(photos, "later-pipe.jpg")]);
    const answers = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const started = performance.now();
       const ask = (url) => fetch(url).then((r) => r.status, () => "failed");
       Promise.all([ask(arguments[0]), ask(arguments[1])])
         .then(async (pipes) => done({ pipes, page: await ask("zarvo://localhost/index.html?after"),
                                       ms: performance.now() - started }));`,
      assetUrl(join(photos, "pipe.jpg")),
      assetUrl(join(photos, "later-pipe.jpg")),
    );
    assert.deepEqual(answers.pipes, [403, 403]);
    assert.equal(answers.page, 200);
    assert.ok(answers.ms < 5000, `answered in ${answers.ms} ms`);
  });

  test("an HTML file named .jpg runs no script, neither framed nor as the window's document", async () => {
    await openOwnPage();
    const page = assetUrl(join(photos, "page.jpg"));
    const framed = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const heard = [];
       addEventListener("message", (event) => heard.push(event.data));
       const frame = document.createElement("iframe");
       frame.onload = () => setTimeout(() => done({ heard, title: document.title }), 1000);
       frame.src = arguments[0];
       document.body.append(frame);`,
      page,
    );
    assert.deepEqual(framed.heard, []);
    assert.notEqual(framed.title, "local file ran");

    await driver.executeScript("window.stayed = true; location.href = arguments[0];", page);
    await new Promise((r) => setTimeout(r, navigationHappensWithinMs));
    assert.equal(
      await driver.executeScript("return window.stayed === true && location.href"),
      "zarvo://localhost/index.html",
    );
  });

  test("many large pictures load at once while the page's own requests are answered", async () => {
    // A full-size export of fine texture (several MB), picked as a batch of copies.
    const source = join(photos, "large.jpg");
    execFileSync("convert", [
      "-seed",
      "3",
      "-size",
      "3000x2000",
      "xc:gray",
      "-attenuate",
      "1",
      "+noise",
      "Gaussian",
      "-quality",
      "95",
      source,
    ]);
    const large = Array.from({ length: 12 }, (_, i) => join(photos, `large-${i}.jpg`));
    for (const path of large) copyFileSync(source, path);
    session.answerDialogsWith(large);
    assert.deepEqual(await invoke(driver, "plugin:dialog|open", { options: { multiple: true } }), {
      ok: true,
      value: large,
    });
    await openOwnPage();
    const pid = programPid(session.home);
    const before = currentRss(pid);
    await driver.manage().setTimeouts({ script: 120000 });
    const shown = await showPicturesWhilePinging(driver, large.map(assetUrl));
    await driver.manage().setTimeouts({ script: 20000 });
    const megabytes = (statSync(source).size / 1e6).toFixed(1);
    console.log(
      `${large.length} pictures of ${megabytes} MB: shown after ${shown.ms.toFixed(0)} ms, longest page answer ` +
        `${shown.worstPingMs.toFixed(0)} ms, the window's process grew by ${((peakRss(pid) - before) / 1e6).toFixed(0)} MB`,
    );
    assert.deepEqual(
      shown.loaded,
      large.map(() => true),
    );
    assert.ok(shown.pings.length > 0);
    assert.deepEqual(
      shown.pings.filter((status) => status !== 200),
      [],
    );
  });

  test("a frame's attachment writes no file", async () => {
    await openOwnPage();
    await driver.executeScript(
      `const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.append(frame);`,
      `${site.url}/plant.html`,
    );
    await waitFor(() => site.asked("/planted"), 10000, "the attachment's request");
    await new Promise((r) => setTimeout(r, nothingHappensWithinMs));
    assert.deepEqual(
      allNames(session.home).filter((name) => name.includes("planted")),
      [],
    );
    await stillServing();
  });

  test("a frame of another origin that sends itself to our page does not get it", async () => {
    await openOwnPage();
    const address = await driver.executeAsyncScript(
      `const [foreign, waitMs, done] = arguments;
       const frame = document.createElement("iframe");
       frame.src = foreign;
       document.body.append(frame);
       setTimeout(() => {
         try { done(frame.contentWindow.location.href); } catch (e) { done("another origin's"); }
       }, waitMs);`,
      `${site.url}/redirect.html`,
      navigationHappensWithinMs,
    );
    assert.ok(site.asked("/redirect.html"));
    assert.doesNotMatch(address, /^zarvo:/);
    assert.equal(await driver.executeScript("return location.href"), "zarvo://localhost/index.html");
  });

  test("the footer's mailto: link goes to the system's mail program", async () => {
    await openOwnPage();
    const link = await driver.wait(async () => {
      const links = await driver.findElements({ css: 'footer a[href^="mailto:"]' });
      return links[0];
    }, 10000);
    const href = await link.getAttribute("href");
    await driver.executeScript("arguments[0].scrollIntoView()", link);
    await link.click();
    // The handler's shell creates the file before printf fills it.
    await waitFor(() => existsSync(mailLog()) && readFileSync(mailLog(), "utf8").length > 0, 10000, "the mail handler");
    assert.equal(readFileSync(mailLog(), "utf8"), href);
    assert.equal(await driver.getCurrentUrl(), "zarvo://localhost/index.html");
  });

  test("a picked file of tens of GiB shown as a picture is refused at once, and its ranges are served", async () => {
    // The web view takes a whole answer in small pieces and holds all of it: tens of GiB would keep
    // every later answer of the page waiting for minutes.
    const huge = join(photos, "huge.jpg");
    writeFileSync(huge, "");
    truncateSync(huge, 48 * 2 ** 30);
    session.answerDialogsWith([huge]);
    assert.deepEqual(await invoke(driver, "plugin:dialog|open", {}), { ok: true, value: huge });
    await openOwnPage();
    const shown = await driver.executeAsyncScript(
      `const [src, done] = arguments;
       const image = new Image();
       image.onload = () => done("loaded");
       image.onerror = () => done("refused");
       image.src = src;
       document.body.append(image);`,
      assetUrl(huge),
    );
    assert.equal(shown, "refused");
    await stillServing();
    const whole = await pageFetch(driver, assetUrl(huge));
    assert.equal(whole.status, 500);
    assert.match(
      Buffer.from(whole.body, "base64").toString(),
      /^Could not show the local file .*huge\.jpg: it holds 51539607552 bytes/,
    );
    const range = await pageFetch(driver, assetUrl(huge), { Range: "bytes=0-" });
    assert.equal(range.status, 206);
    assert.equal(range.range, `bytes 0-1023999/${48 * 2 ** 30}`);
  });
});
