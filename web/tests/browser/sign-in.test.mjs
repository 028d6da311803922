// The built page in headless Chromium against the local stand-ins: signing in and out, a mailed
// link through the completion page, and the scenario choices surviving a reload. Needs
// `npm run build` first.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startStandIns } from "../../../tests/support/start-stand-ins.mjs";
import { startStaticServer } from "./static-server.mjs";

const out = fileURLToPath(new URL("../../out/", import.meta.url));
let site;
let standIns;
let browser;

before(async () => {
  site = await startStaticServer(out);
  // The page is built against the stand-ins' default ports; only the page's origin is new.
  standIns = await startStandIns({ allowedOrigins: [site.origin] });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await standIns?.close();
  await site?.close();
});

test("sign in with the seeded account, keep the scenario choices across a reload, sign out", async () => {
  const { email, password } = standIns.settings.account;
  const page = await browser.newPage();
  page.setDefaultTimeout(15_000);
  await page.goto(`${site.origin}/login`);

  // German by default: the service's refusal shows in German and the page stays.
  await page.fill("#hosted-email", email);
  await page.fill("#hosted-password", "not-the-password");
  await page.getByRole("button", { name: "Mit Passwort anmelden" }).click();
  assert.equal(await page.locator(".zarvo-message.is-error").textContent(), "Die Login-Daten sind nicht korrekt.");
  assert.equal(new URL(page.url()).pathname, "/login");

  await page.fill("#hosted-password", password);
  await page.getByRole("button", { name: "Mit Passwort anmelden" }).click();
  await page.waitForURL(`${site.origin}/dashboard`);
  const summary = page.getByTestId("session-summary");
  await summary.waitFor();
  assert.match(await summary.textContent(), new RegExp(`^Session: ${email.replace(".", "\\.")}\\. Der Batch-Flow`));

  // Both pickers share their choices; the batch picker is the second.
  const batch = page.locator(".zarvo-scenario-picker").nth(1);
  await batch.locator('[data-scenario-id="sparkler_exit_night"] .zarvo-scenario-star').click();
  await batch.getByPlaceholder("Zum Beispiel Standesamt Winter / Luxury Indoor").fill("Winterhochzeit");
  await batch.getByRole("button", { name: "Kategorie anlegen" }).click();
  await batch.getByRole("button", { name: "Winterhochzeit", exact: true }).waitFor();

  await page.reload();
  await page.getByTestId("session-summary").waitFor();
  const reloaded = page.locator(".zarvo-scenario-picker").nth(1);
  await reloaded.getByRole("button", { name: "Winterhochzeit", exact: true }).waitFor();
  // The new category is also the filter, and it is empty; the favourite stays in the strip.
  await reloaded.getByText("In dieser eigenen Kategorie sind noch keine Szenarien gespeichert.").waitFor();
  await reloaded.locator(".zarvo-favorites-strip").getByRole("button", { name: "Sparkler Exit" }).waitFor();
  const favorites = await page.evaluate(() => window.localStorage.getItem("zarvo.batchScenarioFavorites"));
  assert.equal(favorites, '["sparkler_exit_night"]');

  await page.getByRole("button", { name: "Abmelden" }).click();
  await page.waitForURL(`${site.origin}/login`);
  // The session is gone: the dashboard asks for a sign-in again.
  await page.goto(`${site.origin}/dashboard`);
  await page.getByRole("heading", { name: "Anmeldung erforderlich" }).waitFor();
  await page.close();
});

test("a mailed link returns to the completion page, which exchanges its code and opens the dashboard", async () => {
  const page = await browser.newPage();
  page.setDefaultTimeout(15_000);
  await page.goto(`${site.origin}/login`);
  await page.getByRole("button", { name: "Magic Link senden" }).click();
  await page
    .getByText("Magic Link versendet. Du kannst im Browser oder über den Desktop-Callback fortfahren.")
    .waitFor();

  // The stand-in records the link instead of mailing it; following it gives the one-time code.
  const { link } = standIns.auth.sentLinks.at(-1);
  const landing = await fetch(link, { redirect: "manual" });
  const code = new URL(landing.headers.get("location")).searchParams.get("code");
  assert.ok(code);
  await page.goto(`${site.origin}/auth/callback?code=${encodeURIComponent(code)}`);
  await page.waitForURL(`${site.origin}/dashboard`);
  await page.getByTestId("session-summary").waitFor();

  // The code is spent (and its verifier gone): a second visit shows the refusal and stays.
  await page.goto(`${site.origin}/auth/callback?code=${encodeURIComponent(code)}`);
  await page.getByText(/code verifier not found/i).waitFor();
  assert.equal(new URL(page.url()).pathname, "/auth/callback");
  await page.close();
});

test("Enter in either field signs in like the button, and does nothing while the password is empty", async () => {
  const { email, password } = standIns.settings.account;
  for (const field of ["#hosted-email", "#hosted-password"]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(15_000);
    await page.goto(`${site.origin}/login`);
    await page.getByRole("button", { name: "Mit Passwort anmelden" }).waitFor();
    await page.fill("#hosted-email", email);
    // Without a password the button is disabled, and so is Enter.
    await page.press(field, "Enter");
    await page.waitForTimeout(500);
    assert.equal(new URL(page.url()).pathname, "/login", field);
    assert.equal(await page.locator(".zarvo-message").count(), 0, field);

    await page.fill("#hosted-password", password);
    await page.press(field, "Enter");
    await page.waitForURL(`${site.origin}/dashboard`);
    await page.getByTestId("session-summary").waitFor();
    await context.close();
  }
});
