// Signing in inside the real program: the page, served from the shell's own origin, reaches the
// local stand-ins of the sign-in and job services, keeps its session across a restart of the
// program and signs out again.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { startSession, startStandInsWhenFree } from "./harness.mjs";

describe("sign-in in the desktop shell", () => {
  let standIns;
  let session;
  let driver;

  const textOf = async (css) => (await driver.wait(until.elementLocated(By.css(css)), 15000)).getText();

  before(async () => {
    standIns = await startStandInsWhenFree();
    session = await startSession({ prefix: "zarvo-e2e-sign-in-" });
    driver = session.driver;
  });

  after(async () => {
    await session?.stop();
    await standIns?.close();
  });

  test("the seeded account signs in, its session survives a restart, and sign-out ends it", async () => {
    const { email, password } = standIns.settings.account;
    await driver.get("zarvo://localhost/login");
    const passwordField = await driver.wait(until.elementLocated(By.id("hosted-password")), 15000);
    await passwordField.sendKeys(password);
    await driver.findElement(By.xpath("//button[normalize-space()='Mit Passwort anmelden']")).click();
    await driver.wait(until.urlIs("zarvo://localhost/dashboard"), 15000);
    assert.match(
      await textOf('[data-testid="session-summary"]'),
      new RegExp(`^Session: ${email.replace(".", "\\.")}\\.`),
    );

    // The job service answers the page's origin with the session's bearer token.
    const answer = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const key = Object.keys(localStorage).find((name) => name.endsWith("-auth-token"));
       const token = JSON.parse(localStorage.getItem(key)).access_token;
       fetch("http://127.0.0.1:4000/api/jobs/job-none/parameters", {
         headers: { "Content-Type": "application/json", Authorization: "Bearer " + token },
       }).then(async (response) => done({ status: response.status, body: await response.text() }),
               (error) => done({ error: String(error) }));`,
    );
    assert.deepEqual(answer, { status: 404, body: '{"error":"Job job-none was not found."}' });

    await session.restart();
    driver = session.driver;
    await driver.get("zarvo://localhost/dashboard");
    assert.match(await textOf('[data-testid="session-summary"]'), /^Session: /);

    await driver.findElement(By.xpath("//button[normalize-space()='Abmelden']")).click();
    await driver.wait(until.urlIs("zarvo://localhost/login"), 15000);
    await driver.get("zarvo://localhost/dashboard");
    await driver.wait(until.elementLocated(By.xpath("//h1[normalize-space()='Anmeldung erforderlich']")), 15000);
  });
});
