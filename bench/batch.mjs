// What a photographer waits for: the dashboard's own batch of distinct 24 MP photos in the running
// program, from the click on "Run batch" to the last row of local outputs, once without delay and
// once at an 80 ms round trip, beside the floor measured in the same run. Sign-in and preparation
// happen before the clock starts. The job stand-in sits behind a delaying relay of this script's at
// the port the page is built for, and its upload targets name the relay, so the page's requests
// and the program's uploads both cross it.
// The floor does the same work as fast as the machine and the link allow: the page's own requests
// to the job service replayed, the same proxies uploaded as many at a time as the program runs over kept-alive
// connections through the same relay, and the same sidecars and exports written by zarvo-invoke
// with every core busy. Printed per phase (uploads up to the job created; the job processed and
// its parameters fetched; the outputs written), with the cores the program kept busy, and the
// whole run as a ratio to its floor.
//   node bench/batch.mjs [BUILD_DIR]     FILES=10 node bench/batch.mjs (a shorter run)
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { randomUUID } from "node:crypto";

process.env.ZARVO_BUILD_DIR ??= resolve(process.argv[2] ?? "build");
const { buildDir } = await import("../tests/e2e/harness.mjs");
const { startStandIns } = await import("../tests/support/start-stand-ins.mjs");
const { standInSettings } = await import("../tests/support/settings.mjs");
const { startDelayingRelay } = await import("./delaying-relay.mjs");
const { coresBusy, distinctPhotos, openPreparedDashboard, removeOutputs, runBatchInPage, sampleProcesses, startReportServer } =
  await import("./dashboard-run.mjs");

const files = Number(process.env.FILES ?? 100);
if (!Number.isInteger(files) || files < 1) throw new Error(`FILES must be a whole number of photos, not ${process.env.FILES}`);
const roundTrips = [0, 80];
// The shell's own number, from the command contract it writes.
const contract = new URL("../web/lib/command-contract.json", import.meta.url);
const { uploadsAtOnce } = JSON.parse(readFileSync(contract, "utf8"));
const cores = availableParallelism();
const invokeTool = join(buildDir, "zarvo-invoke");
const photosDir = join(buildDir, "bench-data", "batch", "photos");
const photos = await distinctPhotos(photosDir, files, () => [6000, 4000]);

// The batch in the window: the page clicks and watches by itself and posts its times back, so
// nothing calls into the window while the clock runs. Phases are [start, end] in ms since the epoch.
async function windowRun(standIns, relay, roundTripMs) {
  const session = await openPreparedDashboard({ prefix: "zarvo-bench-batch-", standIns, photos });
  const report = await startReportServer();
  try {
    // Only this run's requests stay on record, for the floor to replay.
    await fetch(`${standIns.jobs.url}/__test/reset`, { method: "POST" });
    relay.roundTripMs = roundTripMs;
    const sampler = sampleProcesses(session.pid);
    await session.driver.executeScript(
      `const [reportUrl] = arguments;
       ${runBatchInPage}
       const post = (body) => fetch(reportUrl, { method: "POST", body: JSON.stringify(body) });
       runBatchAndWaitForRows().then(post, (error) => post({ error: String(error) }));`,
      report.url,
    );
    let marks;
    try {
      marks = await report.wait();
    } finally {
      sampler.stop();
    }
    if (marks.error) throw new Error(marks.error);
    const phase = (start, end) => ({ ms: end - start, cores: coresBusy(sampler.samples, "program", start, end) });
    return {
      uploads: phase(marks.run, marks.job),
      job: phase(marks.job, marks.parameters),
      outputs: phase(marks.parameters, marks.rows),
      whole: phase(marks.run, marks.rows),
    };
  } finally {
    report.close();
    await session.stop();
  }
}

// Runs `command` with `args`, `input` on its standard input; resolves with its standard output.
function runWithInput(command, args, input) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(command, args, { stdio: ["pipe", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolveRun(out) : reject(new Error(`${command} failed (${code}): ${err}`))));
    child.stdin.end(input);
  });
}

// The same work without the window, replaying what the page asked of the job service in this run.
async function floorRun(standIns, relay) {
  const requests = await (await fetch(`${standIns.jobs.url}/__test/requests`)).json();
  const sent = (method, pattern) => {
    const request = requests.find((r) => r.method === method && pattern.test(r.path));
    if (!request) throw new Error(`the page sent no ${method} ${pattern} to the job stand-in`);
    return request;
  };
  const targetsRequest = sent("POST", /^\/api\/uploads\/proxy-targets$/);
  const jobRequest = sent("POST", /^\/api\/jobs$/);
  const processRequest = sent("POST", /^\/api\/jobs\/[^/]+\/process$/);
  const headers = { authorization: targetsRequest.authorization, "content-type": "application/json" };
  const api = async (method, path, body) => {
    const response = await fetch(`${relay.url}${path}`, { method, headers, body: body && JSON.stringify(body) });
    if (!response.ok) throw new Error(`the job stand-in answered ${method} ${path} with ${response.status}: ${await response.text()}`);
    return response.json();
  };
  const images = jobRequest.body.images;
  const sourceOf = (image) => join(photosDir, image.fileName);
  const proxyOf = new Map(images.map((image) => [image.proxy.objectKey, sourceOf(image).replace(/\.jpg$/, ".proxy.webp")]));

  const started = performance.now();
  const { uploads } = await api("POST", "/api/uploads/proxy-targets", targetsRequest.body);
  const queue = [...uploads];
  const upload = async (target) => {
    const response = await fetch(target.uploadUrl, {
      method: target.uploadMethod,
      headers: target.uploadHeaders,
      body: readFileSync(proxyOf.get(target.objectKey)),
    });
    await response.arrayBuffer();
    if (!response.ok) throw new Error(`the upload of ${target.objectKey} was answered with ${response.status}`);
  };
  await Promise.all(
    Array.from({ length: uploadsAtOnce }, async () => {
      for (let target = queue.shift(); target; target = queue.shift()) await upload(target);
    }),
  );
  const created = await api("POST", "/api/jobs", { ...jobRequest.body, idempotencyKey: randomUUID() });
  const uploaded = performance.now();
  const jobPath = `/api/jobs/${encodeURIComponent(created.job.id)}`;
  await api("POST", `${jobPath}/process`, processRequest.body);
  const { parameters } = await api("GET", `${jobPath}/parameters`);
  const processed = performance.now();

  // Every sidecar and export, as many at once as there are cores; `times` gives their processor time.
  const clientIdOf = new Map(created.images.map((image) => [image.imageId, image.clientImageId]));
  const imageOf = new Map(images.map((image) => [image.clientImageId, image]));
  const commands = parameters.flatMap((set) => {
    const path = sourceOf(imageOf.get(clientIdOf.get(set.imageId)));
    const paramsJson = JSON.stringify(set.params);
    return [
      ["write_xmp", JSON.stringify({ rawPath: path, paramsJson })],
      ["render_jpeg_export", JSON.stringify({ sourcePath: path, paramsJson })],
    ];
  });
  const times = await runWithInput(
    "bash",
    ["-c", 'xargs -0 -n 2 -P "$1" "$2" > /dev/null && times', "bash", String(cores), invokeTool],
    commands.flat().join("\0"),
  );
  const written = performance.now();
  const seconds = (text) => Number(text.match(/(\d+)m/)[1]) * 60 + Number(text.match(/([\d.]+)s/)[1]);
  const [user, system] = times.trim().split("\n")[1].split(" ");
  const ms = (start, end) => ({ ms: end - start, cores: NaN });
  return {
    uploads: ms(started, uploaded),
    job: ms(uploaded, processed),
    outputs: { ms: written - processed, cores: (seconds(user) + seconds(system)) / ((written - processed) / 1000) },
    whole: ms(started, written),
  };
}

const pagePort = standInSettings().jobPort;
const relayUrl = `http://127.0.0.1:${pagePort}`;
const standIns = await startStandIns({ jobPort: 0, jobPublicUrl: relayUrl });
const results = [];
try {
  const { hostname, port } = new URL(standIns.jobs.url);
  const relay = await startDelayingRelay({ port: pagePort, target: { host: hostname, port: Number(port) } });
  try {
    for (const roundTripMs of roundTrips) {
      relay.roundTripMs = 0;
      const window = await windowRun(standIns, relay, roundTripMs);
      const floor = await floorRun(standIns, relay);
      results.push({ roundTripMs, window, floor });
      removeOutputs(photosDir);
    }
  } finally {
    await relay.close();
  }
} finally {
  await standIns.close();
  removeOutputs(photosDir);
}

const load = readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ");
const s = (p) => `${(p.ms / 1000).toFixed(1).padStart(7)} s`;
const busy = (p) => (Number.isNaN(p.cores) ? "".padStart(6) : p.cores.toFixed(1).padStart(6));
console.log(`zarvo batch benchmark: ${files} distinct photos of 6000x4000 through the dashboard, ${new Date().toISOString()}`);
console.log(`  ${cores} cores, machine load ${load}; floor: uploads ${uploadsAtOnce} at a time, outputs by zarvo-invoke ${cores} at a time`);
console.log(`  ${"phase".padEnd(44)} ${"window".padStart(9)} ${"cores".padStart(6)} ${"floor".padStart(9)} ${"cores".padStart(6)}  ratio`);
const phases = [
  ["uploads (targets, proxies, job created)", "uploads"],
  ["job processed, parameters fetched", "job"],
  ["sidecars and exports written", "outputs"],
  ['"Run batch" to the last row', "whole"],
];
// The most "Run batch" may take, as a multiple of its floor, at each round trip.
const goals = { 0: 1.3, 80: 1.5 };
for (const { roundTripMs, window, floor } of results) {
  console.log(`  at ${roundTripMs} ms round trip`);
  for (const [name, key] of phases) {
    const ratio = `${(window[key].ms / floor[key].ms).toFixed(2)}x`;
    console.log(`    ${name.padEnd(42)} ${s(window[key])} ${busy(window[key])} ${s(floor[key])} ${busy(floor[key])}  ${ratio}`);
  }
}
for (const { roundTripMs, window, floor } of results)
  console.log(
    `  goal at ${roundTripMs} ms: "Run batch" at most ${goals[roundTripMs]}x its floor, now ${(window.whole.ms / floor.whole.ms).toFixed(2)}x; ` +
      `writing keeps ${(0.6 * cores).toFixed(1)} of ${cores} cores busy, now ${window.outputs.cores.toFixed(1)}`,
  );
