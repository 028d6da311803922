// What the benchmarks that drive a real batch through the dashboard share: distinct photos, the
// program signed in with them prepared, "Run batch" clicked in the page, a report the page posts
// back, and the processor time of the program and its web page processes read from /proc.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { programPid, signIn, startSession, webProcesses, withTimeout } from "../tests/e2e/harness.mjs";


// A photo-like picture of `width` x `height` as a binary PPM: smooth shapes of its own (a sum of
// waves whose directions and phases `seed` picks, so pictures of other seeds hash apart) under
// fine grain (so the JPEG is as large and as slow to decode as a camera's). Each wave is
// separable, a product of a row table and a column table, which keeps 24 MP within a second.
function photoPixels(seed, width, height) {
  let state = (seed * 2654435761) >>> 0 || 1;
  const random = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
  const waves = Array.from({ length: 4 }, () => {
    const [fx, fy, px, py] = [1 + random() * 5, 1 + random() * 5, random() * 6.3, random() * 6.3];
    const gains = [0, 1, 2].map(() => 20 + random() * 40);
    const across = Float32Array.from({ length: width }, (_, x) => Math.sin((x / width) * fx * 6.3 + px));
    const down = Float32Array.from({ length: height }, (_, y) => Math.cos((y / height) * fy * 6.3 + py));
    return { across, down, gains };
  });
  const base = [0, 1, 2].map(() => 90 + random() * 80);
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const image = Buffer.allocUnsafe(header.length + width * height * 3);
  header.copy(image);
  let at = header.length;
  const [a0, a1, a2, a3] = waves.map((wave) => wave.across);
  for (let y = 0; y < height; y++) {
    for (let c = 0; c < 3; c++) {
      // This row's share of each wave, per channel.
      const [g0, g1, g2, g3] = waves.map((wave) => wave.gains[c] * wave.down[y]);
      for (let x = 0, i = at + c; x < width; x++, i += 3) {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        const value = base[c] + g0 * a0[x] + g1 * a1[x] + g2 * a2[x] + g3 * a3[x] + ((state >>> 0) % 25) - 12;
        image[i] = value < 0 ? 0 : value > 255 ? 255 : value;
      }
    }
    at += width * 3;
  }
  return image;
}

// Photo-like pictures, each its own, so no two share a hash and none is a copy the page would set
// aside. `sizeOf(i)` gives the i-th picture's [width, height]. Made once (the pixels here, the JPEG
// encodings a few at a time) and kept in `dir` between runs; a run's sidecars, proxies and exports
// are removed.
export async function distinctPhotos(dir, count, sizeOf) {
  mkdirSync(dir, { recursive: true });
  const photos = Array.from({ length: count }, (_, i) => join(dir, `IMG_${String(i + 1).padStart(4, "0")}.jpg`));
  const missing = photos.filter((path) => !existsSync(path));
  if (missing.length > 0) console.error(`bench: making ${missing.length} distinct photos in ${dir}`);
  const encoding = new Set();
  for (const path of missing) {
    const i = photos.indexOf(path);
    const [width, height] = sizeOf(i);
    // Written under another name first: a run stopped midway leaves no half picture behind.
    const partial = `${path}.partial`;
    const encoded = encode(photoPixels(100 + i, width, height), partial).then(() => renameSync(partial, path));
    encoding.add(encoded);
    encoded.finally(() => encoding.delete(encoded));
    if (encoding.size >= Math.max(1, availableParallelism() - 1)) await Promise.race(encoding);
  }
  await Promise.all(encoding);
  removeOutputs(dir);
  return photos;
}

// Encodes a PPM as a camera would store it: quality 92, chroma at half resolution.
function encode(ppm, path) {
  return new Promise((resolveEncode, reject) => {
    const child = execFile("cjpeg", ["-quality", "92", "-sample", "2x2,1x1,1x1", "-outfile", path], (error) =>
      error ? reject(error) : resolveEncode(),
    );
    child.stdin.end(ppm);
  });
}

// Leaves only the sources in `dir`.
export function removeOutputs(dir) {
  for (const name of readdirSync(dir)) if (!/^IMG_\d+\.jpg$/.test(name)) rmSync(join(dir, name), { force: true });
}

// Processor time so far in seconds, of one thread or of a whole process (0 once it has ended).
export function cpuSeconds(statPath) {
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

// Reads every 200 ms how much processor time the program (`program`), its main thread, the
// window's loop (`loop`), and its web page processes (`web`) have used, and the web page
// processes' peak memory. Only /proc is read: nothing calls into the window meanwhile.
export function sampleProcesses(pid) {
  const sampler = { samples: [], peakWebKb: 0 };
  const take = () => {
    const web = webProcesses(pid);
    for (const id of web) sampler.peakWebKb = Math.max(sampler.peakWebKb, peakKb(id));
    sampler.samples.push({
      at: Date.now(),
      program: cpuSeconds(`/proc/${pid}/stat`),
      loop: cpuSeconds(`/proc/${pid}/task/${pid}/stat`),
      web: web.reduce((sum, id) => sum + cpuSeconds(`/proc/${id}/stat`), 0),
    });
  };
  take();
  const timer = setInterval(take, 200);
  sampler.stop = () => {
    clearInterval(timer);
    take();
  };
  return sampler;
}

// The cores that `key` (of sampleProcesses' samples) kept busy between two times, ms since the epoch,
// or NaN when the span holds fewer than two samples.
export function coresBusy(samples, key, start, end) {
  const within = samples.filter((x) => x.at >= start && x.at <= end);
  if (within.length < 2) return NaN;
  const [first, last] = [within[0], within[within.length - 1]];
  return (last[key] - first[key]) / ((last.at - first.at) / 1000);
}

// A small server the page posts its one report to: `url` to post to, `wait()` resolves with it.
export async function startReportServer() {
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
  return {
    url: `http://127.0.0.1:${server.address().port}/report`,
    wait: () => withTimeout(reported, 20 * 60 * 1000, "the page's report"),
    close: () => server.close(),
  };
}

// The page's side, to put into a script run in the page: `runBatchAndWaitForRows()` clicks "Run
// batch" and resolves, once the rows are shown, with the times (ms since the epoch) of the click
// (`run`), of the job shown (`job`: the proxies are uploaded), of its parameters shown
// (`parameters`: the outputs are being written) and of the rows (`rows`). A failed batch rejects
// with the page's message.
export const runBatchInPage = `
  async function runBatchAndWaitForRows() {
    const now = () => performance.timeOrigin + performance.now();
    const find = (id) => document.querySelector('[data-testid="' + id + '"]');
    const marks = { run: now() };
    find("run-batch").click();
    while (!find("output-row")) {
      const error = find("batch-error")?.textContent;
      if (error) throw new Error("the batch failed: " + error);
      if (marks.job === undefined && find("job-id")) marks.job = now();
      if (marks.parameters === undefined && find("parameter-count")) marks.parameters = now();
      await new Promise((r) => setTimeout(r, 20));
    }
    marks.rows = now();
    marks.job ??= marks.rows;
    marks.parameters ??= marks.rows;
    return marks;
  }`;

// The program under WebKitWebDriver, signed in on the dashboard with `photos` picked and
// prepared. Resolves with the session (its `driver`, `stop()`) and the program's `pid`.
export async function openPreparedDashboard({ prefix, standIns, photos, env = {} }) {
  const session = await startSession({ prefix, scriptedDialogs: true, env });
  try {
    const { driver } = session;
    session.answerDialogsWith(photos);
    await signIn(driver, standIns.settings.account.password, "en");
    await driver.wait(async () => (await driver.findElements({ css: '[data-testid="batch-card"]' })).length > 0, 15000);
    await driver.findElement({ xpath: '//button[normalize-space()="Select local files"]' }).click();
    const summary = await driver.findElement({ css: '[data-testid="prepared-summary"]' });
    const expected = `Prepared: ${photos.length} images, deduplicated upload set: ${photos.length}`;
    await driver.wait(async () => (await summary.getText()) === expected, 10 * 60 * 1000);
    session.pid = programPid(session.home);
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}
