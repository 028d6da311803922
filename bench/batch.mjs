// A whole batch through the running program's bridge, the way the dashboard drives it: 100 photos
// of 24 MP, every file's EXIF summary, proxy and hash requested at once (300 commands), then the
// sidecar and the JPEG export of one image after another. In the same run the same preparation is
// sent one command at a time (how the shell served it before commands ran side by side), and the
// program's peak resident memory is read when the batch is done. Printed beside the sum of the
// single-command floors (djpeg, cwebp, djpeg | cjpeg) and of single zarvo-invoke runs per file.
//   node bench/batch.mjs [BUILD_DIR]     FILES=20 node bench/batch.mjs (a shorter run)
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";

process.env.ZARVO_BUILD_DIR ??= resolve(process.argv[2] ?? "build");
const { buildDir, makeTempDir, openSession, peakRss, programEnv, programPid, removeDir, startDriver, startXvfb } =
  await import(
  "../tests/e2e/harness.mjs"
);

const files = Number(process.env.FILES ?? 100);
const data = join(buildDir, "bench-data");
const batchDir = join(data, "batch");
const source = join(data, "batch-source-24mp.jpg");
const params = {
  treatment: "color",
  exposure: 0.35,
  contrast: 12,
  highlights: -30,
  shadows: 25,
  whites: 8,
  blacks: -6,
  texture: 0,
  clarity: 0,
  dehaze: 0,
  vibrance: 15,
  saturation: 5,
  whiteBalance: { mode: "custom", temp: 5600, tint: 6 },
  toneCurve: { composite: [{ x: 0, y: 0 }, { x: 255, y: 255 }] },
  hsl: Object.fromEntries(
    ["hue", "saturation", "luminance"].map((k) => [
      k,
      { red: 0, orange: 0, yellow: 0, green: 0, aqua: 0, blue: 0, purple: 0, magenta: 0 },
    ]),
  ),
};

// A photo-like 6000 x 4000 JPEG with texture, made once and kept in the build folder; the batch
// holds copies of it under their own names.
mkdirSync(data, { recursive: true });
if (!existsSync(source)) {
  console.error("bench: making a 6000x4000 JPEG");
  execFileSync("convert", [
    "-seed", "7", "-size", "1500x1000", "plasma:fractal", "-resize", "6000x4000!",
    "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "92", "-sampling-factor", "2x2,1x1,1x1", source,
  ]);
}
rmSync(batchDir, { recursive: true, force: true });
mkdirSync(batchDir);
const paths = Array.from({ length: files }, (_, i) => {
  const path = join(batchDir, `IMG_${String(i + 1).padStart(4, "0")}.jpg`);
  copyFileSync(source, path);
  return path;
});
// Warm the file cache, as a second run over the same card would find it.
for (const path of paths) execFileSync("cat", [path], { stdio: ["ignore", "ignore", "ignore"] });

function medianMs(run, runs = 5) {
  run();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

const sh = (command) => () => execFileSync("sh", ["-c", command], { stdio: "ignore" });
const tmp = makeTempDir("zarvo-bench-batch-");
const floorWebpInput = join(tmp, "proxy.pam");
execFileSync("sh", ["-c", `djpeg -scale 1/4 "${source}" | convert - -resize 1080x1080 "${floorWebpInput}"`]);
// The proxy and the hash each decode the whole picture; the export decodes and encodes it.
const decode = medianMs(sh(`djpeg -outfile /dev/null "${source}"`));
const floors = {
  "djpeg (decode, for the proxy)": decode,
  "cwebp -q 62 of the 1080 px picture": medianMs(sh(`cwebp -quiet -q 62 "${floorWebpInput}" -o "${tmp}/floor.webp"`)),
  "djpeg (decode, for the hash)": decode,
  "djpeg | cjpeg -quality 92 -sample 1x1": medianMs(sh(`djpeg "${source}" | cjpeg -quality 92 -sample 1x1 > "${tmp}/floor.jpg"`)),
};
const floorSum = Object.values(floors).reduce((a, b) => a + b, 0);

const invokeTool = join(buildDir, "zarvo-invoke");
const one = paths[0];
const single = {
  extract_exif: medianMs(() => execFileSync(invokeTool, ["extract_exif", JSON.stringify({ path: one })], { stdio: "ignore" })),
  generate_webp: medianMs(() =>
    execFileSync(invokeTool, ["generate_webp", JSON.stringify({ path: one, maxEdge: 1080, quality: 62 })], { stdio: "ignore" }),
  ),
  compute_phash: medianMs(() => execFileSync(invokeTool, ["compute_phash", JSON.stringify({ path: one })], { stdio: "ignore" })),
  write_xmp: medianMs(() =>
    execFileSync(invokeTool, ["write_xmp", JSON.stringify({ rawPath: one, paramsJson: JSON.stringify(params) })], { stdio: "ignore" }),
  ),
  render_jpeg_export: medianMs(
    () => execFileSync(invokeTool, ["render_jpeg_export", JSON.stringify({ sourcePath: one, paramsJson: JSON.stringify(params) })], { stdio: "ignore" }),
    3,
  ),
};
const singleSum = Object.values(single).reduce((a, b) => a + b, 0);
for (const name of readdirSync(batchDir)) if (!name.match(/^IMG_\d+\.jpg$/)) rmSync(join(batchDir, name));

// User and system processor time of the process so far, in seconds.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "latin1").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime and stime, in clock ticks
}

const xvfb = await startXvfb();
const home = makeTempDir("zarvo-bench-home-");
const driverProcess = await startDriver(programEnv(xvfb.display, home));
let result;
try {
  const driver = await openSession(driverProcess.url);
  await driver.manage().setTimeouts({ script: 60 * 60 * 1000 });
  await driver.get("zarvo://localhost/");
  // Each phase is one script run, so the program's processor time can be read between them.
  const pid = programPid(home);
  const phase = async (body) => {
    const cpuBefore = cpuSeconds(pid);
    const answer = await driver.executeAsyncScript(
      `const [paths, paramsJson, done] = arguments;
       const invoke = window.__SHELL_INTERNALS__.invoke;
       (async () => { ${body} })().catch((error) => done({ error: String(error) }));`,
      paths,
      JSON.stringify(params),
    );
    if (answer.error) throw new Error(answer.error);
    return { ...answer, cpu: cpuSeconds(pid) - cpuBefore };
  };
  const prepare = await phase(`
    const start = performance.now();
    await Promise.all(paths.map((path) => Promise.all([
      invoke("extract_exif", { path }),
      invoke("generate_webp", { path, maxEdge: 1080, quality: 62 }),
      invoke("compute_phash", { path }),
    ])));
    done({ ms: performance.now() - start });`);
  const outputs = await phase(`
    const start = performance.now();
    for (const path of paths) {
      await invoke("write_xmp", { rawPath: path, paramsJson });
      await invoke("render_jpeg_export", { sourcePath: path, paramsJson });
    }
    done({ ms: performance.now() - start });`);
  // The same preparation again, one command after another, each waiting for the answer before.
  const serial = await phase(`
    const start = performance.now();
    for (const path of paths) {
      await invoke("extract_exif", { path });
      await invoke("generate_webp", { path, maxEdge: 1080, quality: 62 });
      await invoke("compute_phash", { path });
    }
    done({ ms: performance.now() - start });`);
  result = { prepare, outputs, serial };
  result.peakRss = peakRss(pid);
  await driver.quit().catch(() => {});
} finally {
  await driverProcess.stop();
  await xvfb.stop();
  removeDir(home);
  removeDir(tmp);
}

const exportBytes = statSync(paths[0].replace(/\.jpg$/, ".zarvo.jpg")).size;
const total = result.prepare.ms + result.outputs.ms;
const perFile = total / files;
const ms = (value) => `${value.toFixed(0).padStart(8)} ms`;
console.log(`zarvo batch benchmark: ${files} JPEGs of 6000x4000 through the program's bridge, ${new Date().toISOString()}`);
console.log(`  preparation (3 x ${files} commands sent together) ${ms(result.prepare.ms)}   ${ms(result.prepare.ms / files)} per file`);
console.log(`  local outputs (sidecar, then export, per image)  ${ms(result.outputs.ms)}   ${ms(result.outputs.ms / files)} per file`);
console.log(`  whole batch                                      ${ms(total)}   ${ms(perFile)} per file (export ${(exportBytes / 1e6).toFixed(1)} MB)`);
const serialTotal = result.serial.ms + result.outputs.ms;
const mb = (bytes) => (bytes === null ? "unknown" : `${(bytes / 1e6).toFixed(0)} MB`);
const busy = (p) => `${(p.cpu / (p.ms / 1000)).toFixed(1)} cores busy`;
const load = readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ");
console.log(`  cores the program may use: ${availableParallelism()}; its peak resident memory: ${mb(result.peakRss)}; machine load ${load}`);
console.log(`  preparation side by side                         ${ms(result.prepare.ms)}   ${busy(result.prepare)}`);
console.log(`  the same, one command at a time (same run)       ${ms(result.serial.ms)}   ${busy(result.serial)}; side by side: ${(result.prepare.ms / result.serial.ms).toFixed(2)}x (${(result.serial.ms / result.prepare.ms).toFixed(2)} times faster)`);
console.log(`  whole batch with that serial preparation         ${ms(serialTotal)}   side by side: ${(total / serialTotal).toFixed(2)}x`);
console.log("  floors per file (median of 5 whole processes):");
for (const [name, value] of Object.entries(floors)) console.log(`    ${name.padEnd(44)} ${ms(value)}`);
console.log(`    ${"sum of floors".padEnd(44)} ${ms(floorSum)}   batch per file: ${(perFile / floorSum).toFixed(2)}x`);
console.log("  single zarvo-invoke runs per file (median, whole processes):");
for (const [name, value] of Object.entries(single)) console.log(`    ${name.padEnd(44)} ${ms(value)}`);
console.log(`    ${"sum of single commands".padEnd(44)} ${ms(singleSum)}   batch per file: ${(perFile / singleSum).toFixed(2)}x`);
