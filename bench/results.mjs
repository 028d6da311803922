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
// BUSY=1 keeps every core busy with another program at normal priority meanwhile (stress-ng), as an
// editor, a browser and a sync client beside the program would.
//   node bench/results.mjs [BUILD_DIR]     FILES=10 node bench/results.mjs (a shorter run)
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join, resolve } from "node:path";

process.env.ZARVO_BUILD_DIR ??= resolve(process.argv[2] ?? "build");
const { buildDir, startStandInsWhenFree } = await import("../tests/e2e/harness.mjs");
const {
  coresBusy,
  distinctPhotos,
  openPreparedDashboard,
  removeOutputs,
  runBatchInPage,
  sampleProcesses,
  startReportServer,
} = await import("./dashboard-run.mjs");

const files = Number(process.env.FILES ?? 40);
const busy = process.env.BUSY === "1";
const photosDir = join(buildDir, "bench-data", "results", "photos");

// 18 to 24 MP, every fifth in portrait orientation.
function photoSize(i) {
  const long = 5200 + ((i * 200) % 1000);
  const short = Math.round((long * 2) / 3);
  return i % 5 === 4 ? [short, long] : [long, short];
}
const photos = await distinctPhotos(photosDir, files, photoSize);
const report = await startReportServer();

// Runs in the page: starts the pinging worker, clicks "Run batch", and walks through the phases.
const pageScript = `
  const [reportUrl] = arguments;
  ${runBatchInPage}
  const now = () => performance.timeOrigin + performance.now();
  const pinger = \`const pings = [];
    let stop = false;
    onmessage = () => (stop = true);
    (async () => {
      while (!stop) {
        const sent = performance.timeOrigin + performance.now();
        await fetch("zarvo://localhost/index.html?ping=" + pings.length).then((r) => r.arrayBuffer(), () => {});
        pings.push({ sent, ms: performance.timeOrigin + performance.now() - sent });
        if (pings.length === 1) postMessage("answered");
        await new Promise((r) => setTimeout(r, 50));
      }
      postMessage(pings);
    })();\`;
  const worker = new Worker(URL.createObjectURL(new Blob([pinger], { type: "text/javascript" })));
  // Starting a worker costs the page's thread about 90 ms (a script engine of its own): the batch
  // is started once the worker has had its first answer, so that cost is not counted as the run's.
  const workerAnswered = new Promise((resolve) => (worker.onmessage = resolve));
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
    await workerAnswered;
    const marks = await runBatchAndWaitForRows();
    const phases = { run: marks.run, results: marks.rows };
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

// The web view draws as it does on a photographer's machine. The end-to-end tests switch WebKit's
// DMA-BUF renderer off for a faster start; without it WebKit has no compositor, so the page's own
// thread paints the whole view anew in every frame of a scroll, and every request of the page
// (they all start on that thread) waits behind the painting. With it, a scroll moves painted tiles
// and newly shown ones are painted on WebKit's painting threads, through OpenGL: on a machine
// without a GPU, through Mesa's software renderer.
const userRenderer = { WEBKIT_DISABLE_DMABUF_RENDERER: "0" };

// Every core kept busy by another program for as long as the page is timed; it is stopped
// whatever happens, by its own process id.
function keepCoresBusy() {
  const stress = spawn("stress-ng", ["--cpu", String(availableParallelism()), "--quiet"], { stdio: "ignore" });
  const exited = new Promise((resolveExit) => {
    stress.once("exit", resolveExit);
    stress.once("error", (error) => {
      console.error(`bench: stress-ng could not start: ${error.message}`);
      resolveExit();
    });
  });
  return async () => {
    stress.kill("SIGTERM");
    await exited;
  };
}

const standIns = await startStandInsWhenFree();
let session;
let sampler;
let result;
let stopStress;
try {
  session = await openPreparedDashboard({ prefix: "zarvo-bench-results-", standIns, photos, env: userRenderer });
  if (busy) stopStress = keepCoresBusy();
  await session.driver.executeScript(pageScript, report.url);
  sampler = sampleProcesses(session.pid);
  try {
    result = await report.wait();
  } finally {
    sampler.stop();
    await stopStress?.();
  }
  if (result.error) throw new Error(result.error);
} finally {
  await stopStress?.();
  await session?.stop();
  await standIns.close();
  report.close();
  removeOutputs(photosDir);
}

const { phases, pings } = result;
const spans = [
  ["run (click to rows shown)", phases.run, phases.results],
  ["results shown (rows to pictures settled)", phases.results, phases.scrolling],
  ["scrolling the card down and back", phases.scrolling, phases.again],
  ["the same again, every picture loaded", phases.again, phases.end],
];
const pad = (value, width = 8) => String(value).padStart(width);
console.log(
  `zarvo results benchmark: ${files} distinct photos of 18 to 24 MP through the dashboard, ${busy ? `every core also kept busy by stress-ng --cpu ${availableParallelism()}` : "no load of the benchmark's own"}, ${new Date().toISOString()}`,
);
console.log(`  phase                                       length   pings   worst wait   median wait   over 100 ms   window's loop busy   web page cores`);
// The share of a phase's time the window's loop was busy, and the web page processes' cores.
const busyShares = (start, end) => {
  const [loop, web] = ["loop", "web"].map((key) => coresBusy(sampler.samples, key, start, end));
  return Number.isNaN(loop) ? ["", ""] : [`${(loop * 100).toFixed(0)} %`, web.toFixed(1)];
};
for (const [name, start, end] of spans) {
  // Every wait that overlaps the phase counts in it: a request sent at the end of the run and
  // held up by the pictures counts there as well.
  const waits = pings.filter((p) => p.sent < end && p.sent + p.ms > start).map((p) => p.ms).sort((a, b) => a - b);
  const worst = waits.length ? waits[waits.length - 1] : NaN;
  const median = waits.length ? waits[Math.floor(waits.length / 2)] : NaN;
  // A lone stall or many: the waits a photographer would notice.
  const noticed = waits.filter((ms) => ms > 100).length;
  const [loop, web] = busyShares(start, end);
  console.log(
    `  ${name.padEnd(42)} ${pad(((end - start) / 1000).toFixed(1))} s ${pad(waits.length, 7)} ${pad(worst.toFixed(0), 9)} ms ${pad(median.toFixed(0), 10)} ms ${pad(noticed, 13)} ${pad(loop, 20)} ${pad(web, 16)}`,
  );
}
const sizes = result.pictures.filter((p) => p.width > 0);
const largest = sizes.reduce((max, p) => Math.max(max, p.width * p.height), 0);
const hints = [...new Set(result.pictures.map((p) => new URL(p.src).searchParams.get("shortSide") ?? "none"))];
console.log(`  pictures loaded                             ${result.loaded} of ${result.total} (largest ${(largest / 1e6).toFixed(1)} MP; device pixel ratio ${result.dpr}; size hints: ${hints.join(", ")})`);
console.log(`  web page process, peak resident memory      ${pad((sampler.peakWebKb / 1024).toFixed(0))} MiB`);
console.log(`  machine load                                ${readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ")}`);
