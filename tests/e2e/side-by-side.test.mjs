// Commands side by side in the real program: while eight long decodes keep every core busy, the
// page's own files and a quick command are still answered at once, and every long command answers.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync as copy, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, openSession, programEnv, removeDir, startDriver, startXvfb } from "./harness.mjs";

describe("commands side by side", () => {
  let xvfb;
  let home;
  let photos;
  let driverProcess;
  let driver;
  const longs = [];
  let small;

  before(async () => {
    xvfb = await startXvfb();
    home = makeTempDir("zarvo-e2e-side-home-");
    photos = makeTempDir("zarvo-e2e-side-photos-");
    // A 54 MP picture of noise: slow to decode, so eight of them keep the program busy for seconds.
    const large = join(photos, "large-0.jpg");
    execFileSync("convert", ["-size", "9000x6000", "xc:gray", "-seed", "5", "+noise", "Random", "-quality", "92", large]);
    longs.push(large);
    for (let i = 1; i < 8; i++) {
      const path = join(photos, `large-${i}.jpg`);
      copy(large, path);
      longs.push(path);
    }
    small = join(photos, "small.jpg");
    execFileSync("convert", ["-size", "64x48", "gradient:#C27A45-#F6F1E7", small]);
    driverProcess = await startDriver(programEnv(xvfb.display, home));
    driver = await openSession(driverProcess.url);
  });

  after(async () => {
    if (driver) await driver.quit().catch(() => {});
    if (driverProcess) await driverProcess.stop();
    if (xvfb) await xvfb.stop();
    removeDir(home);
    removeDir(photos);
  });

  test("a page request and a quick command answer within 100 ms while eight long commands run", async () => {
    await driver.manage().setTimeouts({ script: 120000 });
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [longs, small] = [arguments[0], arguments[1]];
       const settled = [];
       const running = longs.map((path) =>
         window.__SHELL_INTERNALS__.invoke("generate_webp", { path, maxEdge: 2048, quality: 80 })
           .then((r) => settled.push(r.width + "x" + r.height), (e) => settled.push("failed: " + e)));
       // Once the long commands have started, time the page's own file and a quick command.
       setTimeout(async () => {
         let start = performance.now();
         const page = await fetch("zarvo://localhost/index.html");
         const html = await page.text();
         const pageMs = performance.now() - start;
         start = performance.now();
         const exif = await window.__SHELL_INTERNALS__.invoke("extract_exif", { path: small })
           .then((r) => r.width + "x" + r.height, (e) => "failed: " + e);
         const commandMs = performance.now() - start;
         const settledMeanwhile = settled.length;
         await Promise.all(running);
         done({ pageStatus: page.status, pageBytes: html.length, pageMs, exif, commandMs, settledMeanwhile, settled });
       }, 400);`,
      longs,
      small,
    );
    assert.equal(result.pageStatus, 200);
    assert.ok(result.pageBytes > 0);
    assert.equal(result.exif, "64x48");
    assert.equal(result.settledMeanwhile, 0, "the long commands were still running while the quick ones were timed");
    assert.ok(result.pageMs < 100, `the page's file took ${result.pageMs.toFixed(1)} ms`);
    assert.ok(result.commandMs < 100, `the quick command took ${result.commandMs.toFixed(1)} ms`);
    assert.deepEqual(result.settled, Array(8).fill("2048x1365"));
    for (const path of longs) assert.ok(existsSync(path.replace(/\.jpg$/, ".proxy.webp")));
  });
});
