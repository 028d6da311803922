// The exported start page in Debian's headless Chromium (Playwright gives it a fresh profile).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startStaticServer } from "./static-server.mjs";

const out = fileURLToPath(new URL("../../out/", import.meta.url));
const artifacts = fileURLToPath(new URL("../../../tests/e2e/artifacts/", import.meta.url));

let server;
let browser;

before(async () => {
  server = await startStaticServer(out);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The provider writes the locale cookie once its effects have run, so the page is live then.
async function waitForHydration(page) {
  await page.waitForFunction(() => document.cookie.includes("zarvo.locale="));
}

test("start page: slider, language switch and warm theme across a reload", async () => {
  mkdirSync(artifacts, { recursive: true });
  const context = await browser.newContext({ viewport: { width: 1440, height: 960 } });
  const page = await context.newPage();
  const failures = [];
  page.on("pageerror", (error) => failures.push(error.message));
  // The router cancels some of its own prefetches; anything else that fails is a fault.
  page.on("requestfailed", (request) => {
    if (request.failure()?.errorText !== "net::ERR_ABORTED") failures.push(`${request.url()} failed`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) failures.push(`${response.url()} answered ${response.status()}`);
  });

  await page.goto(server.origin + "/");
  await waitForHydration(page);
  assert.equal(await page.getAttribute("html", "lang"), "de");

  const handle = page.getByRole("slider", { name: "Vergleichslinie verschieben" });
  assert.equal(await handle.getAttribute("aria-valuenow"), "58");
  assert.ok(await page.getByText("58% Nachher").isVisible());

  await handle.focus();
  await page.keyboard.press("ArrowRight");
  assert.equal(await handle.getAttribute("aria-valuenow"), "60");
  assert.ok(await page.getByText("60% Nachher").isVisible());
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(artifacts, "web-start-darkroom.png"), fullPage: true });

  await page.getByRole("button", { name: "EN", exact: true }).click();
  assert.equal(await page.getAttribute("html", "lang"), "en");
  assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.locale")), "en");
  const cookies = await context.cookies();
  assert.equal(cookies.find((cookie) => cookie.name === "zarvo.locale")?.value, "en");
  // The divider stays where it was; every component now speaks English.
  const englishHandle = page.getByRole("slider", { name: "Move comparison divider" });
  assert.equal(await englishHandle.getAttribute("aria-valuenow"), "60");
  // Eyebrow lines are upper-cased by the stylesheet, so compare without case.
  const text = (await page.locator("body").innerText()).toLowerCase();
  for (const english of [
    "Your wedding look across full sets. Fast, clean, controlled.",
    "60% after",
    "Adjust comparison",
    "Real example",
    "Start login",
    "Usage policy",
    "Last updated: March 13, 2026.",
  ]) {
    assert.ok(text.includes(english.toLowerCase()), `missing "${english}"`);
  }
  for (const german of [
    "Dein Hochzeitslook",
    "Nachher",
    "Vorher",
    "Echtes Beispiel",
    "Jetzt anmelden",
    "Rechtliches",
    "Startseite",
    "Stand:",
    "Weniger Klickarbeit",
  ]) {
    assert.ok(!text.includes(german.toLowerCase()), `still German: "${german}"`);
  }
  assert.ok(await page.getByRole("group", { name: "Switch color theme" }).isVisible());

  await page.getByRole("button", { name: "Soft Warm" }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.theme")), "warm");
  await page.reload();
  // The early script applies the stored theme before the page's scripts run.
  assert.equal(await page.getAttribute("html", "data-theme"), "warm");
  await waitForHydration(page);
  assert.equal(await page.getAttribute("html", "data-theme"), "warm");
  assert.equal(await page.getAttribute("html", "lang"), "en");
  const scheme = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
  assert.equal(scheme, "light");
  assert.ok(await page.getByRole("button", { name: "Soft Warm" }).evaluate((b) => b.classList.contains("is-active")));
  await page.getByRole("button", { name: "DE", exact: true }).click();
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(artifacts, "web-start-warm.png"), fullPage: true });

  assert.deepEqual(failures, []);
  await context.close();
});

test("start page: a mouse drag past the frame's right edge ends at 100", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.origin + "/");
  await waitForHydration(page);
  const frame = page.locator(".zarvo-compare-frame");
  await frame.scrollIntoViewIfNeeded();
  const box = await frame.boundingBox();
  await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
  await page.mouse.down();
  const handle = page.getByRole("slider", { name: "Vergleichslinie verschieben" });
  assert.equal(await handle.getAttribute("aria-valuenow"), "25");
  await page.mouse.move(box.x + box.width + 200, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.equal(await handle.getAttribute("aria-valuenow"), "100");
  await context.close();
});

test("footer links navigate inside the page and the legal navigation marks its page", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.origin + "/");
  await waitForHydration(page);
  await page.evaluate(() => {
    window.__sameDocument = true;
  });
  await page.locator(".zarvo-site-footer").getByRole("link", { name: "Datenschutz" }).click();
  await page.waitForURL(server.origin + "/datenschutz");
  await page.getByRole("heading", { level: 1, name: "Datenschutzerklärung" }).waitFor();
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
  const current = page.locator('.zarvo-legal-nav a[aria-current="page"]');
  assert.equal(await current.count(), 1);
  assert.equal(await current.innerText(), "Datenschutz");
  const external = page.locator(".zarvo-site-footer a[target=_blank]");
  assert.equal(await external.count(), 2);
  for (const rel of await external.evaluateAll((links) => links.map((a) => a.rel))) {
    assert.match(rel, /noreferrer/);
  }

  // At 700 px the two footer cards and the three link groups each stack into one column.
  await page.setViewportSize({ width: 700, height: 900 });
  const columns = (selector) =>
    page.locator(selector).evaluate((element) => getComputedStyle(element).gridTemplateColumns.split(" ").length);
  assert.equal(await columns(".zarvo-site-footer-grid"), 1);
  assert.equal(await columns(".zarvo-footer-links"), 1);
  assert.equal(await columns(".zarvo-legal-layout"), 1);
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.equal(await columns(".zarvo-site-footer-grid"), 2);
  assert.equal(await columns(".zarvo-footer-links"), 3);
  await context.close();
});
