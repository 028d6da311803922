// The results screen of a real batch: 40 distinct full-size photos (18 to 24 MP) picked, prepared
// and run through the dashboard in the running program against the local stand-ins, then the
// local-outputs card scrolled through to its end and back. A worker of the page asks the page's own
// scheme for a document every 50 ms from the click on "Run batch" to the end of the scrolling.
// Prints the worst and median wait for those answers in each phase (the run; the results shown,
// from the rows' arrival until no picture has finished loading for 3 s; the scrolling), the share
// of time the window's loop was busy, and the web page process's peak memory. A last pass scrolls again over the loaded pictures, for the cost of
// the scrolling alone.
// While a phase is timed nothing calls into the window: the page clicks, watches and scrolls by
// itself, keeps its own times and posts them to a small server of this script's.
//   node bench/results.mjs [BUILD_DIR]     FILES=10 node bench/results.mjs (a shorter run)
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

process.env.ZARVO_BUILD_DIR ??= resolve(process.argv[2] ?? "build");
const {
  buildDir,
  makeTempDir,
  openSession,
  programEnv,
  programPid,
  removeDir,
  signIn,
  startDriver,
  startStandInsWhenFree,
  startXvfb,
  withTimeout,
} = await import("../tests/e2e/harness.mjs");

const files = Number(process.env.FILES ?? 40);
const data = join(buildDir, "bench-data", "results");
const photosDir = join(data, "photos");
const run = promisify(execFile);

// Distinct photo-like pictures: each its own fractal, size (18 to 24 MP) and, for every fifth,
// portrait orientation, so no two share a hash and none is a copy the page would set aside.
// Made once, four at a time, and kept in the build folder.
function photoSize(i) {
  const long = 5200 + ((i * 200) % 1000);
  const short = Math.round((long * 2) / 3);
  return i % 5 === 4 ? [short, long] : [long, short];
}
mkdirSync(photosDir, { recursive: true });
const photos = Array.from({ length: files }, (_, i) => join(photosDir, `IMG_${String(i + 1).padStart(4, "0")}.jpg`));
const missing = photos.filter((path) => !existsSync(path));
if (missing.length > 0) console.error(`bench: making ${missing.length} photos of 18 to 24 MP`);
for (let at = 0; at < missing.length; at += 4) {
  await Promise.all(
    missing.slice(at, at + 4).map((path) => {
      const i = photos.indexOf(path);
      const [w, h] = photoSize(i);
      return run("convert", [
        "-seed", String(100 + i), "-size", `${Math.round(w / 4)}x${Math.round(h / 4)}`, "plasma:fractal",
        "-resize", `${w}x${h}!`, "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "92",
        "-sampling-factor", "2x2,1x1,1x1", path,
      ]);
    }),
  );
}
// Only the sources stay: a run's sidecars, proxies and exports are made anew.
for (const name of readdirSync(photosDir)) if (!/^IMG_\d+\.jpg$/.test(name)) rmSync(join(photosDir, name));

// The web page processes the program started (WebKit's, below the program's process).
function webProcesses(programId) {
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
    for (let at = children.get(pid)?.parent; at; at = children.get(at)?.parent) if (at === String(programId)) return true;
    return false;
  };
  return [...children].filter(([pid, p]) => p.exe.endsWith("WebKitWebProcess") && below(pid)).map(([pid]) => pid);
}
// Processor time so far in seconds: of one thread, or of a whole process.
function cpuSeconds(statPath) {
  try {
    const fields = readFileSync(statPath, "latin1").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in clock ticks
  } catch {
    return 0;
  }
}
function peakKb(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, "latin1").match(/^VmHWM:\s+(\d+) kB/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// The page's report arrives here, once.
let report;
const reported = new Promise((resolveReport) => (report = resolveReport));
const server = createServer((request, response) => {
  response.setHeader("Access-Control-Allow-Origin", "zarvo://localhost");
  if (request.method !== "POST") return response.end();
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    response.end("ok");
    report(JSON.parse(body));
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const reportUrl = `http://127.0.0.1:${server.address().port}/report`;

// Runs in the page: starts the pinging worker, clicks "Run batch", and walks through the phases.
const pageScript = `
  const [reportUrl] = arguments;
  const now = () => performance.timeOrigin + performance.now();
  const pinger = \`const pings = [];
    let stop = false;
    onmessage = () => (stop = true);
    (async () => {
      while (!stop) {
        const sent = performance.timeOrigin + performance.now();
        await fetch("zarvo://localhost/index.html?ping=" + pings.length).then((r) => r.arrayBuffer(), () => {});
        pings.push({ sent, ms: performance.timeOrigin + performance.now() - sent });
        await new Promise((r) => setTimeout(r, 50));
      }
      postMessage(pings);
    })();\`;
  const worker = new Worker(URL.createObjectURL(new Blob([pinger], { type: "text/javascript" })));
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const images = () => [...document.querySelectorAll('[data-testid="outputs-card"] img')];
  // Settled: no picture has finished loading for 3 s and every one in the view has loaded (or
  // failed); or the time is up.
  let lastLoad = now();
  const noteLoad = (event) => { if (event.target.tagName === "IMG") lastLoad = now(); };
  document.addEventListener("load", noteLoad, true);
  document.addEventListener("error", noteLoad, true);
  const inView = (img) => {
    const box = img.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  };
  const settled = async (limitMs) => {
    const until = now() + limitMs;
    const loading = () => now() - lastLoad < 3000 || images().some((img) => inView(img) && !img.complete);
    while (now() < until && loading()) await sleep(50);
  };
  (async () => {
    const phases = {};
    const rowsBefore = document.querySelectorAll('[data-testid="output-row"]').length;
    phases.run = now();
    document.querySelector('[data-testid="run-batch"]').click();
    while (document.querySelectorAll('[data-testid="output-row"]').length === rowsBefore) await sleep(20);
    phases.results = now();
    lastLoad = now();
    await settled(120000);
    phases.scrolling = now();
    const card = document.querySelector('[data-testid="outputs-card"]');
    const top = card.getBoundingClientRect().top + scrollY;
    const bottom = top + card.offsetHeight - innerHeight;
    scrollTo(0, top);
    // About 2,400 px a second, down to the card's end and back up to its start.
    const scrollThrough = async () => {
      for (let y = top; y < bottom; y += 40) { scrollTo(0, y); await frame(); }
      for (let y = bottom; y > top; y -= 40) { scrollTo(0, y); await frame(); }
    };
    await scrollThrough();
    lastLoad = now();
    await settled(120000);
    // Once more with every picture loaded: what the scrolling itself costs the page.
    phases.again = now();
    await scrollThrough();
    phases.end = now();
    const loaded = images().filter((img) => img.complete && img.naturalWidth > 0).length;
    const pictures = images().map((img) => ({ width: img.naturalWidth, height: img.naturalHeight, src: img.src }));
    worker.onmessage = ({ data: pings }) =>
      fetch(reportUrl, { method: "POST", body: JSON.stringify({ phases, pings, loaded, total: images().length, pictures, dpr: devicePixelRatio }) });
    worker.postMessage("stop");
  })().catch((error) => fetch(reportUrl, { method: "POST", body: JSON.stringify({ error: String(error) }) }));`;

const standIns = await startStandInsWhenFree();
const xvfb = await startXvfb();
const home = makeTempDir("zarvo-bench-results-");
const answers = join(home, "dialog-answers.txt");
writeFileSync(answers, `${photos.join("\t")}\n`.repeat(10));
const driverProcess = await startDriver(programEnv(xvfb.display, home, { ZARVO_DIALOG_ANSWERS: answers }));
let result;
let peakWebKb = 0;
const samples = [];
try {
  const driver = await openSession(driverProcess.url);
  await signIn(driver, standIns.settings.account.password, "en");
  await driver.wait(async () => (await driver.findElements({ css: '[data-testid="batch-card"]' })).length > 0, 15000);
  await driver.findElement({ xpath: '//button[normalize-space()="Select local files"]' }).click();
  const summary = await driver.findElement({ css: '[data-testid="prepared-summary"]' });
  const expected = `Prepared: ${files} images, deduplicated upload set: ${files}`;
  await driver.wait(async () => (await summary.getText()) === expected, 10 * 60 * 1000);
  const pid = programPid(home);
  await driver.executeScript(pageScript, reportUrl);
  // Only /proc is read meanwhile: the page's memory at its peak, and how busy the window's loop
  // (the program's main thread) and the web page processes were.
  const sampler = setInterval(() => {
    const web = webProcesses(pid);
    for (const id of web) peakWebKb = Math.max(peakWebKb, peakKb(id));
    samples.push({
      at: Date.now(),
      loop: cpuSeconds(`/proc/${pid}/task/${pid}/stat`),
      web: web.reduce((sum, id) => sum + cpuSeconds(`/proc/${id}/stat`), 0),
    });
  }, 200);
  try {
    result = await withTimeout(reported, 20 * 60 * 1000, "the page's report");
  } finally {
    clearInterval(sampler);
  }
  if (result.error) throw new Error(result.error);
  await driver.quit().catch(() => {});
} finally {
  await driverProcess.stop();
  await xvfb.stop();
  await standIns.close();
  server.close();
  removeDir(home);
}

const { phases, pings } = result;
const spans = [
  ["run (click to rows shown)", phases.run, phases.results],
  ["results shown (rows to pictures settled)", phases.results, phases.scrolling],
  ["scrolling the card down and back", phases.scrolling, phases.again],
  ["the same again, every picture loaded", phases.again, phases.end],
];
const pad = (value, width = 8) => String(value).padStart(width);
console.log(`zarvo results benchmark: ${files} distinct photos of 18 to 24 MP through the dashboard, ${new Date().toISOString()}`);
console.log(`  phase                                       length   pings   worst wait   median wait   window's loop busy   web page cores`);
// The share of a phase's time the window's loop was busy, and the web page processes' cores.
const busy = (start, end) => {
  const within = samples.filter((x) => x.at >= start && x.at <= end);
  if (within.length < 2) return ["", ""];
  const [first, last] = [within[0], within[within.length - 1]];
  const seconds = (last.at - first.at) / 1000;
  return [`${(((last.loop - first.loop) / seconds) * 100).toFixed(0)} %`, ((last.web - first.web) / seconds).toFixed(1)];
};
for (const [name, start, end] of spans) {
  // Every wait that overlaps the phase counts in it: a request sent at the end of the run and
  // held up by the pictures counts there as well.
  const waits = pings.filter((p) => p.sent < end && p.sent + p.ms > start).map((p) => p.ms).sort((a, b) => a - b);
  const worst = waits.length ? waits[waits.length - 1] : NaN;
  const median = waits.length ? waits[Math.floor(waits.length / 2)] : NaN;
  const [loop, web] = busy(start, end);
  console.log(
    `  ${name.padEnd(42)} ${pad(((end - start) / 1000).toFixed(1))} s ${pad(waits.length, 7)} ${pad(worst.toFixed(0), 9)} ms ${pad(median.toFixed(0), 10)} ms ${pad(loop, 20)} ${pad(web, 16)}`,
  );
}
const sizes = result.pictures.filter((p) => p.width > 0);
const largest = sizes.reduce((max, p) => Math.max(max, p.width * p.height), 0);
const hints = [...new Set(result.pictures.map((p) => new URL(p.src).searchParams.get("shortSide") ?? "none"))];
console.log(`  pictures loaded                             ${result.loaded} of ${result.total} (largest ${(largest / 1e6).toFixed(1)} MP; device pixel ratio ${result.dpr}; size hints: ${hints.join(", ")})`);
console.log(`  web page process, peak resident memory      ${pad((peakWebKb / 1024).toFixed(0))} MiB`);
console.log(`  machine load                                ${readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ")}`);
