// The dashboard in headless Chromium, outside the desktop shell: the page prepares the chosen
// JPEGs itself (canvas proxies, average hashes), uploads them with its own requests and runs the
// job through its parameters; nothing is written locally. Needs `npm run build` first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startStandIns } from "../../../tests/support/start-stand-ins.mjs";
import { startStaticServer } from "./static-server.mjs";

const out = fileURLToPath(new URL("../../out/", import.meta.url));
let site;
let standIns;
let browser;
let photos;

before(async () => {
  photos = mkdtempSync(join(tmpdir(), "zarvo-browser-batch-"));
  for (let n = 1; n <= 5; n++) {
    execFileSync("convert", [
      "-seed",
      String(n + 20),
      "-size",
      n === 1 ? "1600x1200" : "240x180",
      "plasma:fractal",
      join(photos, `photo ${n}.jpg`),
    ]);
  }
  writeFileSync(join(photos, "photo 1 copy.jpg"), readFileSync(join(photos, "photo 1.jpg")));
  site = await startStaticServer(out);
  standIns = await startStandIns({ allowedOrigins: [site.origin] });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await standIns?.close();
  await site?.close();
  if (photos) rmSync(photos, { recursive: true, force: true });
});

// A fresh browsing context signed in with the seeded account, on the dashboard; `stored` is put
// into local storage before the dashboard reads it.
async function signedIn(stored = {}) {
  const { email, password } = standIns.settings.account;
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(30_000);
  await page.goto(`${site.origin}/login`);
  await page.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) window.localStorage.setItem(key, value);
  }, stored);
  await page.fill("#hosted-email", email);
  await page.fill("#hosted-password", password);
  await page.getByRole("button", { name: "Mit Passwort anmelden" }).click();
  await page.waitForURL(`${site.origin}/dashboard`);
  return { page, close: () => context.close() };
}

test("a batch of JPEGs runs through browser proxies, uploads and parameters; a pair is stored", async () => {
  const { id: userId } = standIns.settings.account;
  const { page, close } = await signedIn();

  // The browser's forms: file inputs in place of the dialog buttons.
  assert.equal(await page.getByRole("button", { name: "Lokale Dateien wählen" }).count(), 0);
  const names = ["photo 1.jpg", "photo 2.jpg", "photo 3.jpg", "photo 4.jpg", "photo 5.jpg", "photo 1 copy.jpg"];
  await page.getByTestId("browser-files").setInputFiles(names.map((name) => join(photos, name)));
  const summary = page.getByTestId("prepared-summary");
  await page.waitForFunction(() =>
    document
      .querySelector('[data-testid="prepared-summary"]')
      ?.textContent?.endsWith("6 Bilder, deduplizierte Upload-Menge: 5"),
  );
  assert.equal(await summary.textContent(), "Vorbereitet: 6 Bilder, deduplizierte Upload-Menge: 5");
  // No path lines outside the shell.
  assert.equal(await page.getByTestId("prepared-card").getByText("Pfad:").count(), 0);

  await page.getByRole("button", { name: "Batch starten" }).click();
  await page.getByText("Zurückgegebene Parametersätze: 5").waitFor();
  assert.equal(await page.getByTestId("batch-error").textContent(), "");

  const requests = await (await fetch(`${standIns.jobs.url}/__test/requests`)).json();
  assert.deepEqual(
    requests.map((r) => `${r.method} ${r.path.replace(/job-[0-9a-f-]+/, "{job}")}`),
    [
      "POST /api/uploads/proxy-targets",
      "POST /api/jobs",
      "POST /api/jobs/{job}/process",
      "GET /api/jobs/{job}/parameters",
    ],
  );
  const images = requests[1].body.images;
  assert.deepEqual(
    images.map((i) => i.fileName),
    names.slice(0, 5),
  );
  const first = images[0];
  assert.deepEqual(first.exif, { width: 1600, height: 1200 });
  assert.deepEqual([first.proxy.width, first.proxy.height, first.proxy.maxEdge], [1080, 810, 1080]);
  assert.match(first.perceptualHash, /^[01]{64}$/);
  assert.match(
    first.proxy.objectKey,
    new RegExp(`^users/${userId}/jobs/job_[0-9a-f-]{36}/proxies/1-photo-1\\.jpg\\.webp$`),
  );
  assert.deepEqual(first.outputArtifacts, ["xmp_sidecar", "jpeg_export"]);

  // The stand-in holds exactly the five proxies the page described, byte counts included.
  const uploads = await (await fetch(`${standIns.jobs.url}/__test/uploads`)).json();
  const byKey = new Map(uploads.map((u) => [u.objectKey, u]));
  assert.equal(uploads.length, 5);
  for (const image of images) {
    assert.equal(byKey.get(image.proxy.objectKey)?.byteSize, image.proxy.byteSize, image.proxy.objectKey);
    assert.equal(byKey.get(image.proxy.objectKey)?.contentType, "image/webp");
  }
  // Nothing local: the outputs card keeps its empty state.
  assert.equal(await page.getByTestId("output-row").count(), 0);
  await page
    .getByText("Lokale XMP-Sidecars und JPEG-Exporte erscheinen hier nach einem Batch-Lauf in Zarvo Desktop.")
    .waitFor();

  // A pair from the two file inputs.
  await fetch(`${standIns.jobs.url}/__test/reset`, { method: "POST" });
  await page.getByRole("button", { name: "Training speichern" }).click();
  await page.getByText("Bitte wähle sowohl die Vorher- als auch die Nachher-Datei im Browser aus.").waitFor();
  await page.getByTestId("before-reference").setInputFiles(join(photos, "photo 2.jpg"));
  await page.getByTestId("after-reference").setInputFiles(join(photos, "photo 3.jpg"));
  assert.equal(await page.getByTestId("before-status").textContent(), "Vorher: photo 2.jpg");
  await page.getByRole("button", { name: "Training speichern" }).click();
  await page.getByText(/^1 Stilreferenz\(en\) in Version ceremony-outdoor-bright-[0-9a-z]+ gespeichert\.$/).waitFor();
  const [style] = await (await fetch(`${standIns.jobs.url}/__test/styles`)).json();
  const [pair] = style.pairs;
  assert.equal(pair.beforeProxy.objectKey, `users/${userId}/training/${style.versionLabel}/1-before-photo-2.jpg.webp`);
  assert.equal(pair.afterProxy.objectKey, `users/${userId}/training/${style.versionLabel}/1-after-photo-3.jpg.webp`);
  assert.deepEqual(pair.beforeExif, { width: 240, height: 180 });
  assert.equal(Object.keys(pair.beforeAnalysis).length, 7);
  const storedKeys = (await (await fetch(`${standIns.jobs.url}/__test/uploads`)).json()).map((u) => u.objectKey).sort();
  assert.deepEqual(storedKeys, [pair.afterProxy.objectKey, pair.beforeProxy.objectKey]);
  await close();
});

test("a file the browser cannot decode is named in the page's language", async () => {
  const broken = join(photos, "broken.jpg");
  writeFileSync(broken, "not a picture");
  const { page, close } = await signedIn();
  const textIs = (testId, text) =>
    page.waitForFunction(
      ([id, expected]) => document.querySelector(`[data-testid="${id}"]`)?.textContent === expected,
      [testId, text],
    );
  for (const [language, message] of [
    ["DE", "Das Bild broken.jpg konnte nicht dekodiert werden."],
    ["EN", "The image broken.jpg could not be decoded."],
  ]) {
    await page.getByRole("button", { name: language, exact: true }).click();
    // Beside a good photo it is set aside and listed; the good one is prepared.
    await page.getByTestId("browser-files").setInputFiles([join(photos, "photo 2.jpg"), broken]);
    await textIs("not-prepared-photo", `broken.jpg ${message}`);
    assert.equal(await page.getByTestId("batch-error").textContent(), "");
    // Alone it fails the selection as a whole.
    await page.getByTestId("browser-files").setInputFiles([broken]);
    await textIs("batch-error", message);
    await page.getByTestId("browser-files").setInputFiles([]);
  }
  await close();
});

test("signed in, at 320 and 360 px the dashboard is no wider than the window, before and after a batch", async () => {
  const { page, close } = await signedIn();
  await page.getByTestId("session-summary").waitFor();
  // The widest cards are those of a finished batch: its job, its parameter sets.
  const widths = async (stage) => {
    const found = [];
    for (const width of [320, 360]) {
      await page.setViewportSize({ width, height: 720 });
      for (const language of ["DE", "EN"]) {
        await page.getByRole("button", { name: language, exact: true }).click();
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        if (wide > width) found.push(`${stage}, ${language}: ${wide} px wide at ${width}`);
      }
    }
    return found;
  };
  const before = await widths("signed in");
  await page.getByTestId("browser-files").setInputFiles([join(photos, "photo 2.jpg"), join(photos, "photo 3.jpg")]);
  await page.getByText("Prepared: 2 images, deduplicated upload set: 2").waitFor();
  await page.getByRole("button", { name: "Run batch" }).click();
  await page.getByText("Returned parameter sets: 2").waitFor();
  assert.deepEqual([...before, ...(await widths("after a batch"))], []);
  await close();
});

// Every button, link or element acting as a button that holds another control.
function controlsInsideControls() {
  const control = 'button, a[href], input, select, textarea, [role="button"], [tabindex]:not([tabindex="-1"])';
  return [...document.querySelectorAll('button, a[href], [role="button"]')]
    .filter((outer) => outer.querySelector(control))
    .map((outer) => outer.outerHTML.slice(0, 120));
}

test("scenario cards hold no control inside another; text, star and assignment act by mouse and keyboard", async () => {
  // A custom category with one preset, so that every card also shows its category chips and the
  // assignment button.
  const category = {
    id: "custom:00000000-0000-4000-8000-000000000001",
    label: "Winter",
    scenarioIds: ["rainy_day_portraits"],
  };
  const { page, close } = await signedIn({
    "zarvo.customBatchScenarioCategories": JSON.stringify([category]),
    "zarvo.customBatchScenarioAssignment": category.id,
  });
  await page.getByTestId("session-summary").waitFor();
  assert.deepEqual(await page.evaluate(controlsInsideControls), []);

  // The batch picker is the second; golden_hour_couples is its default choice.
  const batch = page.locator(".zarvo-scenario-picker").nth(1);
  const card = (id) => batch.locator(`[data-scenario-id="${id}"]`);
  const chosen = (id) => card(id).locator(".zarvo-scenario-choose").getAttribute("aria-pressed");
  const stored = (key) => page.evaluate((name) => window.localStorage.getItem(name), key);

  // Keyboard: Tab leads from a card's text to its star; Space there marks, Enter on the text chooses.
  await card("ceremony_indoor_dim").locator(".zarvo-scenario-choose").focus();
  await page.keyboard.press("Tab");
  const focused = await page.evaluate(() => document.activeElement.getAttribute("aria-label"));
  assert.equal(focused, "Indoor-Zeremonie bei wenig Licht zu Favoriten hinzufügen");
  await page.keyboard.press("Space");
  await card("ceremony_indoor_dim")
    .getByRole("button", { name: "Indoor-Zeremonie bei wenig Licht aus Favoriten entfernen" })
    .waitFor();
  assert.equal(await stored("zarvo.batchScenarioFavorites"), '["ceremony_indoor_dim"]');
  assert.equal(await chosen("golden_hour_couples"), "true");
  await card("ceremony_indoor_dim").locator(".zarvo-scenario-choose").focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(
    () => window.localStorage.getItem("zarvo.selectedBatchScenario") === "ceremony_indoor_dim",
  );
  assert.equal(await chosen("ceremony_indoor_dim"), "true");

  // Mouse: the assignment button adds without choosing; a click on the card's padding chooses.
  await card("blue_hour_romance").getByRole("button", { name: "Zur Kategorie" }).click();
  await card("blue_hour_romance").getByRole("button", { name: "Aus Kategorie" }).waitFor();
  assert.equal(await stored("zarvo.selectedBatchScenario"), "ceremony_indoor_dim");
  const box = await card("blue_hour_romance").boundingBox();
  await card("blue_hour_romance").click({ position: { x: 6, y: box.height / 2 } });
  await page.waitForFunction(() => window.localStorage.getItem("zarvo.selectedBatchScenario") === "blue_hour_romance");
  assert.equal(await chosen("blue_hour_romance"), "true");
  await close();
});
