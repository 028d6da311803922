// The local-outputs card of a finished batch: N full-size JPEG exports shown at once in the
// running program while the page keeps asking its own scheme for a document. Prints the time
// until every picture has loaded, the longest wait for one of the page's own answers and how much
// the window's process grew on the way.
//   node bench/outputs.mjs [BUILD_DIR]     FILES=10 node bench/outputs.mjs (a shorter run)
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

process.env.ZARVO_BUILD_DIR ??= resolve(process.argv[2] ?? "build");
const {
  buildDir,
  currentRss,
  invoke,
  makeTempDir,
  openSession,
  peakRss,
  programEnv,
  programPid,
  removeDir,
  showPicturesWhilePinging,
  startDriver,
  startXvfb,
} = await import("../tests/e2e/harness.mjs");

const files = Number(process.env.FILES ?? 40);
const data = join(buildDir, "bench-data");
const source = join(data, "export-14mb.jpg");
const outputsDir = join(data, "outputs");

// A 24 MP export of fine texture, about 14 MB like a camera's full-quality JPEG; made once and
// kept in the build folder, the card's pictures are copies of it under their own names.
mkdirSync(data, { recursive: true });
if (!existsSync(source)) {
  console.error("bench: making a 6000x4000 JPEG of about 14 MB");
  execFileSync("convert", [
    "-seed", "7", "-size", "6000x4000", "xc:gray", "-attenuate", "1", "+noise", "Gaussian",
    "-quality", "95", "-sampling-factor", "1x1", source,
  ]);
}
rmSync(outputsDir, { recursive: true, force: true });
mkdirSync(outputsDir);
const paths = Array.from({ length: files }, (_, i) => {
  const path = join(outputsDir, `IMG_${String(i + 1).padStart(4, "0")}.zarvo.jpg`);
  copyFileSync(source, path);
  return path;
});

// Processor time of the process's main thread (the window's loop) so far, in seconds.
function mainThreadSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, "latin1").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in clock ticks
}

const xvfb = await startXvfb();
const home = makeTempDir("zarvo-bench-outputs-");
const answers = join(home, "dialog-answers.txt");
writeFileSync(answers, `${paths.join("\t")}\n`);
const driverProcess = await startDriver(programEnv(xvfb.display, home, { ZARVO_DIALOG_ANSWERS: answers }));
let result;
try {
  const driver = await openSession(driverProcess.url);
  await driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
  await driver.get("zarvo://localhost/index.html");
  const picked = await invoke(driver, "plugin:dialog|open", { options: { multiple: true } });
  if (!picked.ok || picked.value.length !== files) throw new Error(`the dialog answered ${JSON.stringify(picked)}`);
  const pid = programPid(home);
  const before = currentRss(pid);
  const loopBefore = mainThreadSeconds(pid);
  const shown = await showPicturesWhilePinging(
    driver,
    paths.map((path) => `asset://localhost/${encodeURIComponent(path)}`),
  );
  result = { ...shown, growth: peakRss(pid) - before, loopSeconds: mainThreadSeconds(pid) - loopBefore };
  await driver.quit().catch(() => {});
} finally {
  await driverProcess.stop();
  await xvfb.stop();
  removeDir(home);
  rmSync(outputsDir, { recursive: true, force: true });
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
console.log(`zarvo outputs benchmark: ${files} JPEGs of ${megabytes(statSync(source).size)} shown at once, ${new Date().toISOString()}`);
console.log(`  pictures loaded                  ${result.loaded.filter(Boolean).length} of ${files}`);
console.log(`  time until all were shown        ${result.ms.toFixed(0).padStart(8)} ms`);
console.log(`  longest wait for a page answer   ${result.worstPingMs.toFixed(0).padStart(8)} ms (${result.pings.length} asked)`);
console.log(`  growth of the window's process   ${megabytes(result.growth).padStart(11)}`);
console.log(`  the window's loop was busy       ${(result.loopSeconds * 1000).toFixed(0).padStart(8)} ms of that time`);
console.log(`  machine load                     ${readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ")}`);
