// The dashboard's batch run and style-reference pairs in the real program: signed in against the
// local stand-ins, files picked through the native dialog (scripted answers, and the real GTK
// dialog typed into with xdotool), proxies uploaded by the shell, sidecars and exports written
// beside the sources and shown through the local-file scheme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import {
  answerRealDialog,
  makeTempDir,
  removeDir,
  signIn,
  sourceDir,
  startSession,
  startStandInsWhenFree,
  waitForPaint,
} from "./harness.mjs";

const artifacts = join(sourceDir, "tests/e2e/artifacts");
const expectedContext =
  "Golden hour couple portraits. Scene type: golden_hour. Keywords: golden hour, sunset, couple, backlit, warm. Backlit warm portraits around sunset with soft contrast and romantic skin tones.";

// A cancelled dialog changes nothing on the page; a change would show within this time.
const cancelShowsWithinMs = 500;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Small photos that differ in structure, so their gradient hashes differ.
function makePhotos(dir) {
  const jpegs = [1, 2, 3, 4, 5].map((n) => join(dir, `photo ${n}.jpg`));
  jpegs.forEach((file, i) =>
    execFileSync("convert", ["-seed", String(i + 11), "-size", "240x180", "plasma:fractal", "-quality", "90", file]),
  );
  const png = join(dir, "detail.png");
  execFileSync("convert", ["-seed", "42", "-size", "200x160", "plasma:fractal", png]);
  const copy = join(dir, "photo 1 copy.jpg");
  writeFileSync(copy, readFileSync(jpegs[0]));
  return { jpegs, png, copy };
}

// A camera raw file in the NEF layout: a TIFF directory that locates an embedded JPEG preview.
function makeRaw(file, previewJpeg) {
  const make = Buffer.from("NIKON CORPORATION\0", "latin1");
  const entries = 4;
  const ifdSize = 2 + entries * 12 + 4;
  const makeAt = 8 + ifdSize;
  const jpegAt = makeAt + make.length + (make.length % 2);
  const out = Buffer.alloc(jpegAt + previewJpeg.length);
  out.write("II", 0, "latin1");
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(8, 4);
  out.writeUInt16LE(entries, 8);
  const entry = (i, tag, type, count, value) => {
    const at = 10 + i * 12;
    out.writeUInt16LE(tag, at);
    out.writeUInt16LE(type, at + 2);
    out.writeUInt32LE(count, at + 4);
    out.writeUInt32LE(value, at + 8);
  };
  entry(0, 254, 4, 1, 1); // NewSubfileType: reduced image
  entry(1, 271, 2, make.length, makeAt); // Make
  entry(2, 513, 4, 1, jpegAt); // JPEGInterchangeFormat
  entry(3, 514, 4, 1, previewJpeg.length); // JPEGInterchangeFormatLength
  out.writeUInt32LE(0, 10 + entries * 12);
  make.copy(out, makeAt);
  previewJpeg.copy(out, jpegAt);
  writeFileSync(file, out);
}

// One program under WebKitWebDriver, signed in against the stand-ins in `locale`, with helpers
// for the dashboard; `scriptedDialogs` as for `startSession`.
async function dashboardSession(standIns, { locale, scriptedDialogs }) {
  const session = await startSession({ prefix: "zarvo-e2e-dashboard-", scriptedDialogs });
  try {
    await signIn(session.driver, standIns.settings.account.password, locale);
    await session.driver.wait(until.elementLocated(By.css('[data-testid="batch-card"]')), 15000);
  } catch (error) {
    await session.stop();
    throw error;
  }
  session.text = async (testId) =>
    (await session.driver.wait(until.elementLocated(By.css(`[data-testid="${testId}"]`)), 15000)).getText();
  session.waitText = async (testId, expected, timeout = 30000) => {
    const { driver } = session;
    try {
      await driver.wait(async () => {
        let text;
        try {
          text = await session.text(testId);
        } catch (error) {
          // The page may render the element anew between finding it and reading it: look again.
          if (error.name === "StaleElementReferenceError" || error.name === "NoSuchElementError") return false;
          throw error;
        }
        return expected instanceof RegExp ? expected.test(text) : text === expected;
      }, timeout);
    } catch (error) {
      throw new Error(`${testId} shows "${await session.text(testId)}", expected ${expected}: ${error.message}`);
    }
  };
  session.click = async (label) => {
    const button = await session.driver.findElement(By.xpath(`//button[normalize-space()="${label}"]`));
    await session.driver.wait(until.elementIsEnabled(button), 30000);
    await button.click();
  };
  session.runBatch = async (idleLabel) => {
    await session.click(idleLabel);
    const button = await session.driver.findElement(By.css('[data-testid="run-batch"]'));
    await session.driver.wait(async () => (await button.getText()) === idleLabel && (await button.isEnabled()), 60000);
  };
  return session;
}

// Brings every output row into view, one after another, and waits for its pictures to settle;
// resolves with each row's slider, pictures (address, natural size, the frame's size in device
// pixels) and text.
async function showOutputRows(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const settle = (img) =>
      img.complete && img.currentSrc ? Promise.resolve() : new Promise((r) => { img.onload = img.onerror = r; });
    // A row out of view is neither laid out nor painted: each is read once it is in view and drawn.
    const drawn = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    (async () => {
      const seen = [];
      for (const row of document.querySelectorAll('[data-testid="output-row"]')) {
        row.scrollIntoView({ block: "center" });
        await Promise.all([...row.querySelectorAll("img")].map(settle));
        await drawn();
        const frame = row.querySelector(".zarvo-compare-frame")?.getBoundingClientRect();
        seen.push({
          slider: row.querySelector('input[type="range"]') !== null,
          frame: frame && { width: frame.width * devicePixelRatio, height: frame.height * devicePixelRatio },
          images: [...row.querySelectorAll("img")].map((img) => ({
            src: img.src,
            width: img.naturalWidth,
            height: img.naturalHeight,
            loading: img.loading,
          })),
          text: row.innerText,
        });
      }
      done(seen);
    })();`);
}

async function received(standIns) {
  return (await fetch(`${standIns.jobs.url}/__test/requests`)).json();
}
async function setFaults(standIns, faults) {
  await fetch(`${standIns.jobs.url}/__test/faults`, { method: "POST", body: JSON.stringify(faults) });
}
async function reset(standIns) {
  await fetch(`${standIns.jobs.url}/__test/reset`, { method: "POST" });
}

describe("dashboard batch run in the desktop shell", () => {
  let standIns;
  let photos;
  let files;
  let raw;
  let hundredOne;
  let session;

  before(async () => {
    standIns = await startStandInsWhenFree();
    photos = makeTempDir("zarvo-e2e-batch-photos-");
    files = makePhotos(photos);
    raw = join(photos, "Hochzeit_ä.nef");
    makeRaw(raw, readFileSync(files.jpegs[2]));
    const many = join(photos, "many");
    mkdirSync(many);
    hundredOne = Array.from({ length: 101 }, (_, i) => join(many, `m${i}.jpg`));
    session = await dashboardSession(standIns, { locale: "en", scriptedDialogs: true });
  });

  // Every test starts from a job service without requests, uploads or faults, and picks its own photos.
  beforeEach(() => reset(standIns));

  after(async () => {
    await session?.stop();
    await standIns?.close();
    if (photos) removeDir(photos);
  });

  const distinct = () => [...files.jpegs, files.png];
  const seven = () => [...files.jpegs, files.png, files.copy];

  // Picks `paths`, waits until they are prepared, and checks the prepared summary. The dialog
  // answers later than the click, so the page is watched from before the click until its run
  // button has said that it was busy and then become idle again.
  async function pick(paths, prepared) {
    const { driver } = session;
    await driver.executeScript(`
      window.__preparation = "waiting";
      const button = document.querySelector('[data-testid="run-batch"]');
      const watch = new MutationObserver(() => {
        if (button.textContent === "Processing...") window.__preparation = "busy";
        else if (window.__preparation === "busy") {
          window.__preparation = "done";
          watch.disconnect();
        }
      });
      watch.observe(button, { childList: true, characterData: true, subtree: true });`);
    session.answerDialogsWith(paths);
    await session.click("Select local files");
    await driver.wait(async () => (await driver.executeScript("return window.__preparation")) === "done", 60000);
    assert.equal(await session.text("prepared-summary"), prepared);
  }

  async function runSeven() {
    for (const file of seven())
      for (const output of [file.replace(/\.[^.]+$/, ".xmp"), file.replace(/\.jpg$/, ".zarvo.jpg")])
        if (output !== file) rmSync(output, { force: true });
    await pick(seven(), "Prepared: 7 images, deduplicated upload set: 6");
    await session.runBatch("Run batch");
    assert.equal(await session.text("batch-error"), "");
    await session.waitText("parameter-count", "Returned parameter sets: 6");
  }

  const outputRowCount = async () => (await session.driver.findElements(By.css('[data-testid="output-row"]'))).length;

  test("more than 100 files give the limit's message and keep the prepared list; a cancel changes not even the error line", async () => {
    await pick([files.jpegs[0]], "Prepared: 1 images, deduplicated upload set: 1");
    session.answerDialogsWith(hundredOne);
    await session.click("Select local files");
    await session.waitText("batch-error", "Select at most 100 images per batch.");
    assert.equal(await session.text("prepared-summary"), "Prepared: 1 images, deduplicated upload set: 1");
    session.answerDialogsWith(null);
    await session.click("Select local files");
    await new Promise((r) => setTimeout(r, cancelShowsWithinMs));
    assert.equal(await session.text("batch-error"), "Select at most 100 images per batch.");
    assert.equal(await session.text("prepared-summary"), "Prepared: 1 images, deduplicated upload set: 1");
  });

  test("a copy among seven photos is marked with its original and left out of the upload set", async () => {
    await pick(seven(), "Prepared: 7 images, deduplicated upload set: 6");
    assert.equal(await session.text("batch-error"), "");
    const statuses = await Promise.all(
      (await session.driver.findElements(By.css('[data-testid="prepared-status"]'))).map((e) => e.getText()),
    );
    assert.deepEqual(statuses.slice(0, 6), Array(6).fill("Status: ready for upload"));
    assert.equal(
      statuses[6],
      "Status: duplicate of photo 1.jpg (taken as the original because its name has no copy mark)",
    );
  });

  test("a run uploads the six distinct proxies and sends one job with the scenario's context", async () => {
    await runSeven();
    // The stand-in received exactly the proxies the shell wrote beside the six distinct sources.
    const proxyOf = (file) => file.replace(/\.[^.]+$/, ".proxy.webp");
    const uploads = await (await fetch(`${standIns.jobs.url}/__test/uploads`)).json();
    assert.deepEqual(
      uploads.map((u) => u.sha256).sort(),
      distinct()
        .map((file) => sha256(readFileSync(proxyOf(file))))
        .sort(),
    );
    assert.ok(uploads.every((u) => u.contentType === "image/webp"));

    const requests = await received(standIns);
    const api = requests.map((r) => `${r.method} ${r.path.replace(/job-[0-9a-f-]+/, "{job}")}`);
    assert.deepEqual(api, [
      "POST /api/uploads/proxy-targets",
      "POST /api/jobs",
      "POST /api/jobs/{job}/process",
      "GET /api/jobs/{job}/parameters",
    ]);
    const jobRequest = requests[1].body;
    assert.match(jobRequest.idempotencyKey, /^job_[0-9a-f-]{36}$/);
    assert.equal(jobRequest.images.length, 6);
    assert.deepEqual(
      jobRequest.images.map((i) => i.sourceFormat),
      ["jpeg", "jpeg", "jpeg", "jpeg", "jpeg", "raw"],
    );
    assert.equal(requests[2].body.batchContext, expectedContext);
    const batchKey = jobRequest.images[0].proxy.objectKey.split("/")[3];
    assert.notEqual(batchKey, jobRequest.idempotencyKey);
    assert.equal(
      jobRequest.images[5].proxy.objectKey,
      `users/${standIns.settings.account.id}/jobs/${batchKey}/proxies/6-detail.png.webp`,
    );
  });

  test("a run writes sidecars for all seven and exports for the JPEGs, the copy with its original's parameters", async () => {
    await runSeven();
    for (const file of seven()) assert.ok(existsSync(file.replace(/\.[^.]+$/, ".xmp")), `sidecar of ${file}`);
    for (const file of [...files.jpegs, files.copy])
      assert.ok(existsSync(file.replace(/\.jpg$/, ".zarvo.jpg")), `export of ${file}`);
    const settings = (file) => readFileSync(file, "utf8").replace(/<crs:RawFileName>.*<\/crs:RawFileName>/, "");
    assert.equal(settings(join(photos, "photo 1 copy.xmp")), settings(join(photos, "photo 1.xmp")));
    assert.equal(existsSync(join(photos, "detail.zarvo.jpg")), false);
  });

  test("a run's rows: each photo by name, the copy after its original, the summary, both pictures of each JPEG row", async () => {
    const { driver } = session;
    await runSeven();
    assert.equal(await outputRowCount(), 7);
    const titles = await Promise.all(
      (await driver.findElements(By.css('[data-testid="output-title"]'))).map((e) => e.getText()),
    );
    assert.deepEqual(titles, [
      "photo 1.jpg",
      "photo 1 copy.jpg",
      "photo 2.jpg",
      "photo 3.jpg",
      "photo 4.jpg",
      "photo 5.jpg",
      "detail.png",
    ]);
    assert.equal(await session.text("output-parameters-of"), "Parameters of photo 1.jpg");
    assert.equal(
      await session.text("run-summary"),
      "7 photos: 6 done, 1 duplicate with its original's parameters. Written: 7 XMP sidecars, 6 JPEG exports.",
    );
    // Both pictures of every JPEG row load through the local-file scheme once the row comes into
    // view; the PNG row has none.
    const pictures = (await showOutputRows(driver)).filter((_, i) => i !== 1);
    for (const [i, row] of pictures.slice(0, 5).entries()) {
      assert.ok(row.slider, `slider in row ${i}`);
      assert.equal(row.images.length, 2);
      const [before, after] = row.images.map((img) => new URL(img.src));
      assert.ok(
        before.protocol === "asset:" && before.pathname.endsWith(encodeURIComponent(".proxy.webp")),
        before.href,
      );
      assert.ok(after.pathname.endsWith(encodeURIComponent(".zarvo.jpg")), after.href);
      assert.ok(
        row.images.every((img) => img.width > 0),
        `row ${i} pictures decoded: ${JSON.stringify(row.images)}`,
      );
    }
    assert.equal(pictures[5].slider, false);
    assert.equal(pictures[5].images.length, 0);
    assert.match(pictures[5].text, /RAW sources only write XMP sidecars\./);

    // Both themes, for a look at the whole dashboard after the run.
    mkdirSync(artifacts, { recursive: true });
    for (const [theme, name] of [
      ["Studio Dark", "darkroom"],
      ["Soft Warm", "warm"],
    ]) {
      await session.click(theme);
      await driver.wait(
        async () =>
          (await driver
            .findElement(By.xpath(`//button[normalize-space()="${theme}"]`))
            .getAttribute("aria-pressed")) === "true",
        10000,
      );
      await waitForPaint(driver);
      // The batch card's controls with the prepared images below them, then the job, parameters
      // and outputs cards.
      for (const [target, block, shot] of [
        ["prepared-summary", "center", "batch"],
        ["job-card", "start", "results"],
        ["outputs-card", "start", "outputs"],
      ]) {
        await driver.executeScript(
          `arguments[0].scrollIntoView({ block: "${block}" })`,
          await driver.findElement(By.css(`[data-testid="${target}"]`)),
        );
        await waitForPaint(driver);
        writeFileSync(
          join(artifacts, `dashboard-${shot}-${name}.png`),
          Buffer.from(await driver.takeScreenshot(), "base64"),
        );
      }
    }
    await session.click("Studio Dark");
  });

  test("a parameter set for an image the page never sent gives a missing-path row titled by its id", async () => {
    await setFaults(standIns, { unknownParameterSet: true });
    await pick([files.jpegs[0]], "Prepared: 1 images, deduplicated upload set: 1");
    await session.runBatch("Run batch");
    await session.waitText("parameter-count", "Returned parameter sets: 2");
    const rows = await session.driver.findElements(By.css('[data-testid="output-row"]'));
    assert.equal(rows.length, 2);
    assert.match(
      await (await rows[1].findElement(By.css('[data-testid="output-title"]'))).getText(),
      /^img-unknown-[0-9a-f-]{36}$/,
    );
    assert.match(await rows[1].getText(), /Missing local source path for desktop output generation\./);
    const requests = await received(standIns);
    assert.equal(requests.filter((r) => r.method === "POST" && r.path === "/api/jobs").length, 1);
  });

  test("a job service answering 500 with an empty body names the step and the status; the last run's rows stay", async () => {
    await pick([files.jpegs[0], files.jpegs[1]], "Prepared: 2 images, deduplicated upload set: 2");
    await session.runBatch("Run batch");
    await session.waitText("parameter-count", "Returned parameter sets: 2");
    assert.equal(await outputRowCount(), 2);
    await setFaults(standIns, { failures: { "POST /api/jobs": 500 } });
    await session.runBatch("Run batch");
    await session.waitText("batch-error", "Creating the job failed. API request failed with status 500.");
    assert.equal(await outputRowCount(), 2);
  });

  test("a page shown again in the middle of a run says at which step the batch stopped", async () => {
    const { driver } = session;
    await pick([files.jpegs[0]], "Prepared: 1 images, deduplicated upload set: 1");
    await setFaults(standIns, { delayMs: 1500 });
    await session.click("Run batch");
    await session.waitText("batch-step", "Processing the job");
    // As the window does when the page's process dies.
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.css('[data-testid="batch-card"]')), 15000);
    await session.waitText(
      "batch-error",
      "The last batch did not finish: the page was closed or shown again during “Processing the job”. Outputs already written stay beside their photos; pick the photos again to finish the batch.",
    );
  });

  test("a camera raw file with an embedded preview is prepared and gets a sidecar only", async () => {
    await pick([raw], "Prepared: 1 images, deduplicated upload set: 1");
    assert.equal(await session.text("batch-error"), "");
    await session.runBatch("Run batch");
    await session.waitText("parameter-count", "Returned parameter sets: 1");
    const requests = await received(standIns);
    const image = requests[1].body.images[0];
    assert.equal(image.sourceFormat, "raw");
    assert.deepEqual(image.outputArtifacts, ["xmp_sidecar"]);
    assert.match(image.proxy.objectKey, /\/proxies\/1-hochzeit_-\.nef\.webp$/);
    assert.ok(existsSync(join(photos, "Hochzeit_ä.xmp")));
    assert.equal(existsSync(join(photos, "Hochzeit_ä.zarvo.jpg")), false);
    const rows = await session.driver.findElements(By.css('[data-testid="output-row"]'));
    assert.equal(rows.length, 1);
    assert.match(await rows[0].getText(), /XMP: .*Hochzeit_ä\.xmp/);
  });

  test("a corrupt photo is set aside, a copy gets its original's outputs, and outputs that cannot be written say why, in either language", async () => {
    const { driver } = session;
    const shoot = join(photos, "shoot");
    mkdirSync(shoot);
    const good = join(shoot, "IMG_9001.JPG");
    const blockedExport = join(shoot, "IMG_9002.JPG");
    const copy = join(shoot, "IMG_9003.JPG");
    const corrupt = join(shoot, "IMG_9004.JPG");
    writeFileSync(good, readFileSync(files.jpegs[1]));
    writeFileSync(blockedExport, readFileSync(files.jpegs[2]));
    writeFileSync(copy, readFileSync(files.jpegs[1]));
    // A camera file cut off in the middle of its picture data.
    const whole = readFileSync(files.jpegs[3]);
    writeFileSync(corrupt, whole.subarray(0, Math.floor(whole.length / 2)));
    // A folder nothing can be written into, whoever runs the test (root passes every permission
    // check): the names the outputs would take are held by directories.
    const locked = join(photos, "locked");
    mkdirSync(locked);
    const lockedPhoto = join(locked, "IMG_9005.JPG");
    writeFileSync(lockedPhoto, readFileSync(files.jpegs[4]));
    mkdirSync(join(locked, "IMG_9005.xmp"));
    mkdirSync(join(locked, "IMG_9005.zarvo.jpg"));
    mkdirSync(join(shoot, "IMG_9002.zarvo.jpg"));

    await pick([good, blockedExport, copy, corrupt, lockedPhoto], "Prepared: 4 images, deduplicated upload set: 3");
    assert.equal(await session.text("batch-error"), "");
    const cutOff = /^IMG_9004\.JPG IMG_9004\.JPG is cut off: the file ends before its picture does\. .*IMG_9004\.JPG/;
    assert.match(await session.text("not-prepared-photo"), cutOff);
    assert.match(await session.text("not-prepared"), /^Not prepared: 1\s*IMG_9004\.JPG/);
    const statuses = await Promise.all(
      (await driver.findElements(By.css('[data-testid="prepared-status"]'))).map((e) => e.getText()),
    );
    assert.equal(statuses[2], "Status: duplicate of IMG_9001.JPG (taken as the original because it was picked first)");

    // Every answer of the job service a little late, to look at the card while the run is on.
    mkdirSync(artifacts, { recursive: true });
    // The batch card's lower half (the scenario picker above it is long): the prepared summary,
    // the photos left out, the progress, the button, the summary and the error line.
    const shootCard = async (name) => {
      await driver.executeScript(
        'arguments[0].scrollIntoView({ block: "start" })',
        await driver.findElement(By.css('[data-testid="prepared-summary"]')),
      );
      await waitForPaint(driver);
      writeFileSync(join(artifacts, name), Buffer.from(await driver.takeScreenshot(), "base64"));
    };
    await setFaults(standIns, { delayMs: 1500 });
    await session.click("Run batch");
    await session.waitText("batch-step", "Processing the job");
    const bar = await driver.findElement(By.css('[data-testid="batch-progress"]'));
    assert.equal(await bar.getAttribute("aria-label"), "Batch progress");
    assert.equal(await session.text("job-status"), "Status: Processing the job");
    await shootCard("dashboard-batch-running.png");
    const button = await driver.findElement(By.css('[data-testid="run-batch"]'));
    await driver.wait(async () => (await button.getText()) === "Run batch" && (await button.isEnabled()), 60000);
    await setFaults(standIns, {});

    const requests = await received(standIns);
    assert.equal(requests[1].body.images.length, 3, "neither the corrupt photo nor the copy goes to the job");
    const rowTexts = async () =>
      Promise.all((await driver.findElements(By.css('[data-testid="output-row"]'))).map((row) => row.getText()));
    const rows = await rowTexts();
    assert.equal(rows.length, 4);
    const [goodRow, copyRow, blockedRow, lockedRow] = rows;
    assert.match(goodRow, /^IMG_9001\.JPG/);
    assert.match(copyRow, /^IMG_9003\.JPG.*Parameters of IMG_9001\.JPG/s);
    assert.match(copyRow, /JPEG: .*IMG_9003\.zarvo\.jpg/);
    // The sidecar was written: its path shows beside the export's failure, its cause in the page's
    // words, and the shell's sentence naming the export.
    assert.match(
      blockedRow,
      /A folder stands where an output of IMG_9002\.JPG would go; it was left as it is\. .*IMG_9002\.zarvo\.jpg/,
    );
    assert.match(blockedRow, /XMP: .*IMG_9002\.xmp/);
    assert.ok(existsSync(join(shoot, "IMG_9002.xmp")));
    assert.match(
      lockedRow,
      /What lies at the XMP sidecar's name beside IMG_9005\.JPG is not an XMP sidecar; it was left unchanged\. .*IMG_9005\.xmp/,
    );
    assert.doesNotMatch(lockedRow, /XMP: |Unknown local output error/);
    assert.equal(
      await session.text("run-summary"),
      "5 photos: 1 done, 1 duplicate with its original's parameters, 2 failed, 1 not prepared. Written: 3 XMP sidecars, 2 JPEG exports.",
    );
    assert.equal(await session.text("job-status"), "Status: Completed");
    await shootCard("dashboard-batch-after.png");

    // In German the same rows, the photo left out and the summary speak German, the shell's
    // sentences after the page's.
    await session.click("DE");
    await session.waitText(
      "run-summary",
      "5 Fotos: 1 fertig, 1 Duplikat mit den Parametern seines Originals, 2 fehlgeschlagen, 1 nicht vorbereitet. Geschrieben: 3 XMP-Sidecars, 2 JPEG-Exporte.",
    );
    const [, , blockedGerman, lockedGerman] = await rowTexts();
    assert.match(
      blockedGerman,
      /Wo eine Ausgabe von IMG_9002\.JPG hingehört, liegt ein Ordner; er blieb, wie er ist\. .*IMG_9002\.zarvo\.jpg/,
    );
    assert.match(
      lockedGerman,
      /Was unter dem Namen des XMP-Sidecars neben IMG_9005\.JPG liegt, ist kein XMP-Sidecar; es blieb unverändert\. .*IMG_9005\.xmp/,
    );
    assert.match(
      await session.text("not-prepared-photo"),
      /^IMG_9004\.JPG IMG_9004\.JPG ist abgeschnitten: die Datei endet, bevor ihr Bild zu Ende ist\. /,
    );
    await shootCard("dashboard-batch-after-de.png");
    await session.click("EN");
    await session.waitText("run-summary", /^5 photos: /);
  });

  test("a large photo's comparison arrives at the size its frame shows it", async () => {
    // 4800 x 3200: larger than the card's frame on any screen, so the export comes as a display copy.
    const large = join(photos, "large.jpg");
    execFileSync("convert", ["-seed", "5", "-size", "600x400", "plasma:fractal", "-resize", "4800x3200!", large]);
    await pick([large], "Prepared: 1 images, deduplicated upload set: 1");
    await session.runBatch("Run batch");
    await session.waitText("parameter-count", "Returned parameter sets: 1");
    const [row] = await showOutputRows(session.driver);
    const longer = Math.max(row.frame.width, row.frame.height);
    const [proxy, exported] = row.images;
    for (const [img, [width, height]] of [
      [exported, [4800, 3200]],
      [proxy, [1080, 720]],
    ]) {
      const side = Number(new URL(img.src).searchParams.get("shortSide"));
      assert.ok(side >= longer, `${img.src} for a frame of ${JSON.stringify(row.frame)}`);
      assert.equal(img.loading, "lazy");
      // The shorter side as asked and the longer one in proportion; a smaller picture as it is.
      const expected = side < height ? [Math.round((side * width) / height), side] : [width, height];
      assert.deepEqual([img.width, img.height], expected, img.src);
    }
    assert.ok(exported.height < 3200, "the export is not shown at full size");
  });

  test("a style-reference pair is stored and the message shows the service's answer", async () => {
    session.answerDialogsWith([files.jpegs[0]]);
    await session.click("Select before");
    await session.waitText("before-status", `Before: ${files.jpegs[0]}`);
    session.answerDialogsWith([files.jpegs[1]]);
    await session.click("Select after");
    await session.waitText("after-status", `After: ${files.jpegs[1]}`);
    await session.click("Store training pair");
    await session.waitText(
      "training-message",
      /^Stored 1 style reference\(s\) in version ceremony-outdoor-bright-[0-9a-z]+\.$/,
    );
    const [style] = await (await fetch(`${standIns.jobs.url}/__test/styles`)).json();
    assert.equal(
      await session.text("training-message"),
      `Stored 1 style reference(s) in version ${style.versionLabel}.`,
    );
    const [pair] = style.pairs;
    assert.equal(pair.label, "Outdoor ceremony bright daylight");
    assert.equal(pair.sceneType, "ceremony");
    const segment = files.jpegs[0].replace(/[^A-Za-z0-9._-]/g, "-").toLowerCase();
    assert.equal(
      pair.beforeProxy.objectKey,
      `users/${standIns.settings.account.id}/training/${style.versionLabel}/before-${segment}.webp`,
    );
    const uploads = await (await fetch(`${standIns.jobs.url}/__test/uploads`)).json();
    // The pair's two proxies are uploaded side by side, so they may arrive in either order.
    assert.deepEqual(
      uploads.map((u) => u.objectKey).sort(),
      [pair.beforeProxy.objectKey, pair.afterProxy.objectKey].sort(),
    );
    const api = (await received(standIns)).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(api, ["POST /api/uploads/proxy-targets", "POST /api/styles/training-set"]);
  });
});

describe("dashboard in German with the real file dialog", () => {
  let standIns;
  let photos;
  let session;

  const pickWithDialog = (buttonLabel, path) =>
    answerRealDialog(session.xvfb.display, () => session.click(buttonLabel), ["ctrl+l", { type: path }, "Return"]);

  before(async () => {
    standIns = await startStandInsWhenFree();
    photos = makeTempDir("zarvo-e2e-batch-de-");
    makePhotos(photos);
    session = await dashboardSession(standIns, { locale: "de" });
  });

  after(async () => {
    await session?.stop();
    await standIns?.close();
    if (photos) removeDir(photos);
  });

  test("German texts throughout while the batch context stays English", async () => {
    const photo = join(photos, "photo 2.jpg");
    await pickWithDialog("Lokale Dateien wählen", photo);
    await session.waitText("prepared-summary", "Vorbereitet: 1 Bilder, deduplizierte Upload-Menge: 1");
    await session.runBatch("Batch starten");
    await session.waitText("parameter-count", "Zurückgegebene Parametersätze: 1");
    assert.equal(await session.text("batch-error"), "");
    assert.match(await session.text("job-status"), /^Status: /);
    const row = await session.text("output-row");
    assert.match(row, /JPEG-Export/);
    assert.match(row, /Vorher und Nachher verschieben/);
    const requests = await received(standIns);
    assert.equal(requests.find((r) => r.path.endsWith("/process")).body.batchContext, expectedContext);
    assert.ok(existsSync(join(photos, "photo 2.zarvo.jpg")));
  });

  test("a pair picked in the real dialog is stored with the German label", async () => {
    await pickWithDialog("Vorher wählen", join(photos, "photo 3.jpg"));
    await session.waitText("before-status", `Vorher: ${join(photos, "photo 3.jpg")}`);
    await pickWithDialog("Nachher wählen", join(photos, "photo 4.jpg"));
    await session.waitText("after-status", `Nachher: ${join(photos, "photo 4.jpg")}`);
    await session.click("Training speichern");
    await session.waitText(
      "training-message",
      /^1 Stilreferenz\(en\) in Version ceremony-outdoor-bright-[0-9a-z]+ gespeichert\.$/,
    );
    const [style] = await (await fetch(`${standIns.jobs.url}/__test/styles`)).json();
    assert.equal(style.pairs[0].label, "Outdoor-Zeremonie bei hartem Tageslicht");
    assert.equal(style.pairs[0].sceneType, "ceremony");
  });
});
