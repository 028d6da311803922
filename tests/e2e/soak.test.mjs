// Soak: thousands of mixed requests through the real bridge of the running program. Every call
// through the page's bridge settles exactly once with the answer its kind deserves, requests with
// a wrong invoke key are never answered, the program stays up and its memory does not grow.
// ZARVO_SOAK_REQUESTS sets the number of requests (`make soak`: 10,000; the default is the short
// run of `make test`); the first round of 500 is the warm-up that the memory is compared against.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync, realpathSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke, makeTempDir, programPath, removeDir, startSession, withTimeout } from "./harness.mjs";

const total = Number(process.env.ZARVO_SOAK_REQUESTS ?? 1500);
const round = 500;
const zeros = { red: 0, orange: 0, yellow: 0, green: 0, aqua: 0, blue: 0, purple: 0, magenta: 0 };
const params = JSON.stringify({
  treatment: "color",
  exposure: 0.35,
  contrast: 10,
  highlights: -20,
  shadows: 15,
  whites: 0,
  blacks: -5,
  texture: 0,
  clarity: 5,
  dehaze: 0,
  vibrance: 8,
  saturation: 0,
  whiteBalance: { mode: "as_shot", temp: 5600, tint: 4 },
  toneCurve: {
    composite: [
      { x: 0, y: 0 },
      { x: 255, y: 255 },
    ],
  },
  hsl: { hue: zeros, saturation: zeros, luminance: zeros },
});

// The program's own process (not WebKit's helpers): the one running our binary with our data folder.
function findProgram(home) {
  const binary = realpathSync(programPath);
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (environment.includes(`XDG_DATA_HOME=${join(home, "data")}`)) return Number(pid);
    } catch {
      // gone, or not ours
    }
  }
  return null;
}

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

// One round in the page: every request of `plan` is sent at once. Bridge calls report how they
// settled; wrong-key requests go straight to the command scheme with a key of the right form and
// report whether any answer came back.
async function runRound(driver, plan) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const plan = arguments[0];
     const outcomes = plan.map(() => ({ settled: 0 }));
     const bridged = [];
     plan.forEach((item, i) => {
       if (item.wrongKey) {
         fetch("zarvo-ipc://localhost/" + encodeURIComponent(item.name), {
           method: "POST",
           body: JSON.stringify(item.args),
           headers: { "Content-Type": "application/json", "Zarvo-Callback": String(2 * i + 1),
                      "Zarvo-Error": String(2 * i + 2), "Zarvo-Invoke-Key": item.key },
         }).then(() => { outcomes[i].answered = true; }, () => { outcomes[i].failedInTransport = true; });
         return;
       }
       const args = item.bytes ? new Uint8Array(item.bytes).buffer : item.args;
       bridged.push(window.__SHELL_INTERNALS__.invoke(item.name, args).then(
         (value) => { outcomes[i].settled++; outcomes[i].ok = true; outcomes[i].value = value; },
         (error) => { outcomes[i].settled++; outcomes[i].ok = false; outcomes[i].value = error; }));
     });
     Promise.all(bridged).then(() => setTimeout(() => done(outcomes), 200));`,
    plan,
  );
}

// The requests in a fixed, repeating order: valid commands on real files, JSON that the reader
// refuses, unknown names, wrong kinds and wrong invoke keys, each with the answer it must get.
function makePlan(start, count, photo) {
  const plan = [];
  const badKey = "0123456789abcdef".repeat(4);
  for (let n = start; n < start + count; n++) {
    const slot = n % 20;
    const item = { n };
    if (slot < 8) {
      const valid = [
        [
          "generate_webp",
          { path: photo, maxEdge: 64, quality: 80 },
          (v) => v.contentType === "image/webp" && v.width === 64,
        ],
        ["compute_phash", { path: photo }, (v) => v.algorithm === "gradient-8x8" && v.perceptualHash.length === 12],
        ["write_xmp", { rawPath: photo, paramsJson: params }, (v) => v.success === true && v.byteSize > 0],
        ["render_jpeg_export", { sourcePath: photo, paramsJson: params }, (v) => v.width === 320 && v.height === 240],
        ["extract_exif", { path: photo }, (v) => "capturedAt" in v && "lens" in v],
      ][n % 5];
      Object.assign(item, { kind: "valid", name: valid[0], args: valid[1], check: valid[2] });
    } else if (slot < 11) {
      // JSON.stringify writes a lone surrogate as an escape, which the strict reader refuses.
      Object.assign(item, {
        kind: "malformed",
        name: ["compute_phash", "generate_webp", "write_xmp"][slot % 3],
        args: { path: "\ud800" + n, rawPath: "\udc00" },
        expect:
          /^The arguments of command `\w+` are not valid JSON: (lone leading surrogate in hex escape|unexpected end of hex escape) at line 1 column \d+$/,
      });
    } else if (slot < 14) {
      const name = [`no_such_command_${n}`, "Generate_Webp", "compute_phash "][slot % 3];
      Object.assign(item, { kind: "unknown", name, args: { path: photo }, expect: `Command ${name} not found` });
    } else if (slot < 18) {
      const wrong = [
        [
          "generate_webp",
          { path: photo, maxEdge: 1.5, quality: 80 },
          "invalid args `maxEdge` for command `generate_webp`: invalid type: floating point `1.5`, expected u32",
        ],
        [
          "generate_webp",
          { path: photo, maxEdge: 64, quality: 256 },
          "invalid args `quality` for command `generate_webp`: invalid value: integer `256`, expected u8",
        ],
        [
          "write_xmp",
          { rawPath: null, paramsJson: params },
          "invalid args `rawPath` for command `write_xmp`: invalid type: null, expected a borrowed string",
        ],
        [
          "compute_phash",
          null,
          "invalid args `path` for command `compute_phash`: command compute_phash expected a value for key path but the IPC call used a bytes payload",
        ],
      ][slot % 4];
      Object.assign(item, { kind: "wrong kind", name: wrong[0], args: wrong[1], expect: wrong[2] });
      if (wrong[1] === null) item.bytes = [1, 2, 3];
    } else {
      Object.assign(item, {
        kind: "wrong key",
        name: "generate_webp",
        args: { path: photo, maxEdge: 64, quality: 80 },
        wrongKey: true,
        key: badKey,
      });
    }
    plan.push(item);
  }
  return plan;
}

describe("soak through the real bridge", () => {
  let session;
  let home;
  let photos;
  let driverProcess;
  let driver;
  let photo;

  before(async () => {
    photos = makeTempDir("zarvo-soak-photos-");
    photo = join(photos, "ceremony.jpg");
    execFileSync("convert", ["-size", "320x240", "plasma:fractal", "-seed", "7", photo]);
    session = await startSession({ prefix: "zarvo-soak-home-" });
    ({ home, driverProcess, driver } = session);
    await driver.manage().setTimeouts({ script: 300000, pageLoad: 20000, implicit: 0 });
  });

  after(async () => {
    await session?.stop();
    if (photos) removeDir(photos);
  });

  test(
    `${total} mixed requests are each answered once, the program stays up and its memory stays flat`,
    { timeout: 1800000 },
    async () => {
      const pid = findProgram(home);
      assert.ok(pid, "the program's process was found");
      const counts = {};
      let warmUp = null;
      let pendingWrongKeys = 0;
      const started = Date.now();
      for (let start = 0; start < total; start += round) {
        const plan = makePlan(start, Math.min(round, total - start), photo);
        const sent = plan.map(({ name, args, bytes, wrongKey, key }) => ({ name, args, bytes, wrongKey, key }));
        const outcomes = await withTimeout(
          runRound(driver, sent),
          300000,
          `requests ${start} to ${start + plan.length}`,
        );
        assert.equal(outcomes.length, plan.length);
        pendingWrongKeys = 0;
        plan.forEach((item, i) => {
          const outcome = outcomes[i];
          counts[item.kind] = (counts[item.kind] ?? 0) + 1;
          const where = `request ${item.n} (${item.kind} ${item.name})`;
          if (item.wrongKey) {
            assert.ok(!outcome.answered, `${where} was answered`);
            if (!outcome.failedInTransport) pendingWrongKeys++;
            return;
          }
          assert.equal(outcome.settled, 1, `${where} settled ${outcome.settled} times`);
          if (item.kind === "valid") {
            assert.equal(outcome.ok, true, `${where}: ${JSON.stringify(outcome.value)}`);
            assert.ok(item.check(outcome.value), `${where}: ${JSON.stringify(outcome.value)}`);
          } else {
            assert.equal(outcome.ok, false, `${where} resolved`);
            assert.equal(typeof outcome.value, "string", where);
            if (item.expect instanceof RegExp) assert.match(outcome.value, item.expect, where);
            else assert.equal(outcome.value, item.expect, where);
          }
        });
        assert.equal(findProgram(home), pid, "the program is still the same process");
        if (start === 0) warmUp = residentKiB(pid);
      }
      const finalKiB = residentKiB(pid);
      // The program's standard error: one notice per dropped request, and no GLib critical, which is
      // what finishing a scheme request a second time would print.
      const notices = () =>
        (driverProcess.log().match(/dropped a command request with a wrong invoke key/g) ?? []).length;
      for (let waited = 0; notices() < counts["wrong key"] && waited < 5000; waited += 100) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(notices(), counts["wrong key"]);
      assert.doesNotMatch(driverProcess.log(), /CRITICAL/);
      const seconds = (Date.now() - started) / 1000;
      // Wrong-key requests beyond the few the shell keeps unanswered are failed in transport.
      assert.ok(pendingWrongKeys <= 64, `${pendingWrongKeys} wrong-key requests held open`);
      const growth = (finalKiB - warmUp) / warmUp;
      const summary = {
        requests: total,
        seconds,
        counts,
        rssAfterWarmUpKiB: warmUp,
        rssAfterRunKiB: finalKiB,
        growthPercent: +(growth * 100).toFixed(2),
      };
      console.log(`soak: ${JSON.stringify(summary)}`);
      assert.ok(growth <= 0.1, `memory grew by ${(growth * 100).toFixed(1)} % (${warmUp} kB to ${finalKiB} kB)`);
      assert.ok(statSync(join(photos, "ceremony.proxy.webp")).size > 0);
    },
  );

  test("a request body of 100 MiB is answered with an error and the program stays up", async () => {
    const pid = findProgram(home);
    const answer = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__SHELL_INTERNALS__.invoke("compute_phash", { path: "a".repeat(100 * 1024 * 1024) }).then(
         (value) => done({ ok: true }),
         (error) => done({ ok: false, type: typeof error, start: String(error).slice(0, 60), length: String(error).length }));`,
    );
    assert.equal(answer.ok, false);
    assert.equal(answer.type, "string");
    assert.ok(answer.start.startsWith("Failed to resolve source path for perceptual hashing (aaaa"), answer.start);
    assert.equal(findProgram(home), pid);
    const after = await invoke(driver, "compute_phash", { path: photo });
    assert.equal(after.ok, true, JSON.stringify(after));
  });
});
