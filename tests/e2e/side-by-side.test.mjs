// Commands side by side in the real program: while eight long decodes keep every core busy, the
// page's own files and a quick command are still answered at once, and every long command answers.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync as copy, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, removeDir, startSession } from "./harness.mjs";

describe("commands side by side", () => {
  let session;
  let photos;
  let driver;
  const longs = [];
  let small;

  before(async () => {
    photos = makeTempDir("zarvo-e2e-side-photos-");
    // A 54 MP picture of noise: slow to decode, so eight of them keep the program busy for seconds.
    const large = join(photos, "large-0.jpg");
    execFileSync("convert", [
      "-size",
      "9000x6000",
      "xc:gray",
      "-seed",
      "5",
      "+noise",
      "Random",
      "-quality",
      "92",
      large,
    ]);
    longs.push(large);
    for (let i = 1; i < 8; i++) {
      const path = join(photos, `large-${i}.jpg`);
      copy(large, path);
      longs.push(path);
    }
    small = join(photos, "small.jpg");
    execFileSync("convert", ["-size", "64x48", "gradient:#C27A45-#F6F1E7", small]);
    session = await startSession({ prefix: "zarvo-e2e-side-home-" });
    driver = session.driver;
  });

  after(async () => {
    await session?.stop();
    if (photos) removeDir(photos);
  });

  test("a page request and a quick command answer within 100 ms while eight long commands run", async (t) => {
    await driver.manage().setTimeouts({ script: 120000 });
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [longs, small] = [arguments[0], arguments[1]];
       const invoke = window.__SHELL_INTERNALS__.invoke;
       // One page request and one quick command, each timed.
       const probe = async () => {
         let start = performance.now();
         const page = await fetch("zarvo://localhost/index.html");
         const html = await page.text();
         const pageMs = performance.now() - start;
         start = performance.now();
         const exif = await invoke("extract_exif", { path: small }).then((r) => r.width + "x" + r.height, (e) => "failed: " + e);
         return { page: page.status + " " + (html.length > 0), pageMs, exif, commandMs: performance.now() - start };
       };
       const idle = [];
       for (let i = 0; i < 5; i++) idle.push(await probe());
       const settled = [];
       const running = longs.map((path) =>
         invoke("generate_webp", { path, maxEdge: 2048, quality: 80 })
           .then((r) => settled.push(r.width + "x" + r.height), (e) => settled.push("failed: " + e)));
       // Once the long commands have started, probe a few times while they run.
       setTimeout(async () => {
         const busy = [];
         for (let i = 0; i < 5; i++) {
           busy.push(await probe());
           await new Promise((r) => setTimeout(r, 50));
         }
         const settledMeanwhile = settled.length;
         await Promise.all(running);
         done({ idle, busy, settledMeanwhile, settled });
       }, 400);`,
      longs,
      small,
    );
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const show = (probes) => probes.map((p) => `${p.pageMs.toFixed(0)}/${p.commandMs.toFixed(0)}`).join(" ");
    t.diagnostic(`page/command ms, idle: ${show(result.idle)}; while eight decodes run: ${show(result.busy)}`);
    for (const probe of [...result.idle, ...result.busy]) {
      assert.equal(probe.page, "200 true");
      assert.equal(probe.exif, "64x48");
    }
    assert.equal(result.settledMeanwhile, 0, "the long commands were still running while the quick ones were timed");
    // The median of five, so one time slice the machine gave to another program does not decide.
    const pageMs = median(result.busy.map((p) => p.pageMs));
    const commandMs = median(result.busy.map((p) => p.commandMs));
    assert.ok(pageMs < 100, `the page's file took ${pageMs.toFixed(1)} ms`);
    assert.ok(commandMs < 100, `the quick command took ${commandMs.toFixed(1)} ms`);
    assert.deepEqual(result.settled, Array(8).fill("2048x1365"));
    for (const path of longs) assert.ok(existsSync(path.replace(/\.jpg$/, ".proxy.webp")));
  });
});
