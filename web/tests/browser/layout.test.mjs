// The exported pages' layout in headless Chromium from a small phone's size to a desktop's: the
// floating toggles leave the content free and the content starts at the layout's 48 px where they
// do so anyway, no page scrolls sideways, words break only at spaces, soft hyphens and the break
// points of identifiers, and only the start page preloads its pictures. Writes screenshots of
// every page looked at into tests/e2e/artifacts/. Needs `npm run build` first.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startStaticServer } from "./static-server.mjs";

const out = fileURLToPath(new URL("../../out/", import.meta.url));
const artifacts = fileURLToPath(new URL("../../../tests/e2e/artifacts/", import.meta.url));
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1440, height: 960 };
const SHOWCASE_PRELOADS = 'link[rel="preload"][href^="/showcase/"]';
const LEGAL_ROUTES = [
  "/ueber-uns",
  "/faq",
  "/impressum",
  "/datenschutz",
  "/agb",
  "/nutzungsbedingungen",
  "/avv",
  "/unterauftragsverarbeiter",
];

let server;
let browser;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  server = await startStaticServer(out);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The provider writes the locale cookie once its effects have run, so the page is live then.
async function open(route, viewport, { theme = "darkroom", locale = "de" } = {}) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(
    ([name, language]) => {
      window.localStorage.setItem("zarvo.theme", name);
      window.localStorage.setItem("zarvo.locale", language);
    },
    [theme, locale],
  );
  const page = await context.newPage();
  await page.goto(server.origin + route);
  await page.waitForFunction(() => document.cookie.includes("zarvo.locale="));
  return { page, close: () => context.close() };
}

const intersects = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Every text and control of the page's content that the toggles' box overlaps, at the top of the
// page: the text's own line boxes, not its block's, since a short line leaves the rest free.
function contentUnderTools() {
  const tools = document.querySelector(".zarvo-floating-tools").getBoundingClientRect();
  const overlaps = (box) =>
    box.width > 0 &&
    box.left < tools.right &&
    tools.left < box.right &&
    box.top < tools.bottom &&
    tools.top < box.bottom;
  const found = [];
  const walker = document.createTreeWalker(document.querySelector("main"), NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    range.selectNodeContents(node);
    if (node.data.trim() && [...range.getClientRects()].some(overlaps)) found.push(node.data.slice(0, 40));
  }
  for (const control of document.querySelectorAll("main :is(a, button, input, select)"))
    if (overlaps(control.getBoundingClientRect())) found.push(`<${control.localName}> ${control.textContent}`);
  return found;
}

test("the toggles cover no text at the top of any page at 390 and 1440 px; screenshots of every page", async () => {
  for (const route of ["/", "/login", "/datenschutz", "/auth/callback", "/avv", "/faq", "/dashboard"]) {
    for (const viewport of [PHONE, DESKTOP]) {
      for (const theme of ["darkroom", "warm"]) {
        const { page, close } = await open(route, viewport, { theme });
        // The completion page and the dashboard settle their first state after the session check.
        await page.locator("main h1, main h2").first().waitFor();
        await page.waitForTimeout(300);
        assert.deepEqual(await page.evaluate(contentUnderTools), [], `${route} at ${viewport.width}`);
        if (viewport === PHONE && ["/", "/login", "/datenschutz", "/auth/callback"].includes(route)) {
          // The first eyebrow line (or the completion page's badge in its place) and heading.
          const tools = await page.locator(".zarvo-floating-tools").boundingBox();
          for (const selector of ["main :is(.zarvo-home-eyebrow, .zarvo-status)", "main h1"]) {
            const box = await page.locator(selector).first().boundingBox();
            assert.ok(
              !intersects(tools, box),
              `${route}: toggles ${JSON.stringify(tools)} over ${selector} ${JSON.stringify(box)}`,
            );
          }
        }
        const name = `web-layout${route === "/" ? "-start" : route.replaceAll("/", "-")}-${viewport.width}-${theme}.png`;
        await page.screenshot({ path: join(artifacts, name), fullPage: true });
        await close();
      }
    }
  }
});

test("the toggles stay at the top of the page: scrolled down, no text lies under them", async () => {
  for (const route of ["/", "/datenschutz"]) {
    for (const viewport of [PHONE, DESKTOP]) {
      const { page, close } = await open(route, viewport);
      await page.locator("main h1").first().waitFor();
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
      await page.waitForFunction(() => window.scrollY > 0);
      assert.deepEqual(await page.evaluate(contentUnderTools), [], `${route} at ${viewport.width}, scrolled`);
      await close();
    }
  }
});

test("German legal pages have no sideways scrolling at 390 and 800 px, their titles broken at syllables", async () => {
  for (const width of [390, 800]) {
    for (const route of [
      "/avv",
      "/impressum",
      "/agb",
      "/datenschutz",
      "/nutzungsbedingungen",
      "/unterauftragsverarbeiter",
    ]) {
      const { page, close } = await open(route, { width, height: 900 });
      const sizes = await page.evaluate(() => [
        document.documentElement.scrollWidth,
        document.documentElement.clientWidth,
      ]);
      assert.ok(sizes[0] <= sizes[1], `${route} at ${width}: ${sizes[0]} px wide in ${sizes[1]}`);
      if (route === "/avv") {
        // The soft hyphens are invisible: the title reads as the text it is.
        const title = await page.locator("h1").textContent();
        assert.equal(title.replaceAll("\u00AD", ""), "Auftragsverarbeitungsvertrag");
        assert.ok(title.includes("\u00AD"));
      }
      await close();
    }
  }
});

// Where the text under `root` moves to the next line: the characters either side of each break.
// Only breaks inside one element's own text count; the next element may be another block.
function lineBreaksIn(root) {
  const breaks = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let [parent, top, seen] = [null, null, ""];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentNode !== parent) [parent, top, seen] = [node.parentNode, null, ""];
    for (let i = 0; i < node.data.length; i++) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      // Chromium gives the character after a used soft hyphen a second box for the hyphen it
      // draws; the character's own box is the last one. A space at the end of a line has none.
      const rect = [...range.getClientRects()].filter((r) => r.width > 0).at(-1);
      if (rect && top !== null && rect.top > top + 1) {
        const at = `${seen.slice(-12)}|${node.data.slice(i, i + 8)}`;
        breaks.push({ before: seen.at(-1), after: node.data[i], at });
      }
      if (rect) top = rect.top;
      seen += node.data[i];
    }
  }
  return breaks;
}

// A letter or digit: a line break between two of them cuts a word where it has no soft hyphen.
const LETTER = /[\p{L}\p{N}]/u;

test("at 320 and 375 px no page scrolls sideways and no word is cut between two letters; screenshots at 320", async () => {
  for (const viewport of [
    { width: 320, height: 640 },
    { width: 375, height: 720 },
  ]) {
    for (const locale of ["de", "en"]) {
      for (const route of ["/", "/login", "/auth/callback", ...LEGAL_ROUTES]) {
        const { page, close } = await open(route, viewport, { locale });
        await page.locator("main h1").waitFor();
        const where = `${route} at ${viewport.width} (${locale})`;
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(width <= viewport.width, `${where}: ${width} px wide`);
        const cuts = (await page.locator("main").evaluate(lineBreaksIn))
          .filter(({ before, after }) => LETTER.test(before) && LETTER.test(after))
          .map(({ at }) => at);
        assert.deepEqual(cuts, [], where);
        if (viewport.width === 320) {
          const name = `web-narrow${route === "/" ? "-start" : route.replaceAll("/", "-")}-320-${locale}.png`;
          await page.screenshot({ path: join(artifacts, name), fullPage: true });
        }
        await close();
      }
    }
  }
});

test("the content starts at 48 px where the toggles leave it free, and clears them where they would not", async () => {
  for (const width of [1280, 1440]) {
    for (const route of ["/", "/faq", "/datenschutz", "/login"]) {
      const { page, close } = await open(route, { width, height: 900 });
      const card = await page.locator("main .zarvo-card").first().boundingBox();
      assert.equal(card.y, 48, `${route} at ${width}`);
      await close();
    }
  }
  // Where the start page's console and the sign-in title reach the window's top right.
  for (const width of [981, 1000, 1024]) {
    for (const locale of ["de", "en"]) {
      for (const route of ["/", "/login"]) {
        const { page, close } = await open(route, { width, height: 900 }, { locale });
        assert.deepEqual(await page.evaluate(contentUnderTools), [], `${route} at ${width} (${locale})`);
        await close();
      }
    }
  }
});

// A larger text size, as a user sets it for the browser or the desktop; the toggles grow with it.
async function withRootFontSize(page, size) {
  await page.addStyleTag({ content: `html { font-size: ${size}px; }` });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test("with a larger text size nothing of / and /login lies under the toggles at 1100 and 1280 px", async () => {
  for (const [size, width] of [
    [18, 1100],
    [20, 1100],
    [20, 1280],
  ]) {
    for (const locale of ["de", "en"]) {
      for (const route of ["/", "/login"]) {
        const { page, close } = await open(route, { width, height: 900 }, { locale });
        await withRootFontSize(page, size);
        const where = `${route} at ${width} px, ${size} px text (${locale})`;
        assert.deepEqual(await page.evaluate(contentUnderTools), [], where);
        await close();
      }
    }
  }
});

// What the page's keyboard focus looks like on each element that Tab reaches, in tab order.
async function focusRingsByTab(page) {
  const rings = [];
  for (let stop = 0; stop < 60; stop++) {
    await page.keyboard.press("Tab");
    const ring = await page.evaluate(() => {
      const focused = document.activeElement;
      if (!focused || focused === document.body) return null;
      const style = getComputedStyle(focused);
      const name = (focused.textContent || focused.getAttribute("aria-label") || focused.id).trim().slice(0, 30);
      return {
        element: `<${focused.localName}> ${name}`,
        outline: `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor} ${style.outlineOffset}`,
      };
    });
    if (ring === null) break;
    rings.push(ring);
  }
  return rings;
}

test("links reached by Tab show the same 2 px ring as the page's buttons and fields", async () => {
  const { page, close } = await open("/login", DESKTOP);
  const rings = await focusRingsByTab(page);
  const links = rings.filter((ring) => ring.element.startsWith("<a>"));
  const buttons = rings.filter((ring) => ring.element.startsWith("<button>"));
  // The hero's and aside's links and every footer link.
  assert.ok(links.length >= 14 && buttons.length >= 4, JSON.stringify(rings));
  const buttonRing = buttons[0].outline;
  assert.match(buttonRing, /^2px solid /);
  assert.deepEqual(
    rings.filter((ring) => ring.outline !== buttonRing),
    [],
    `every ring as the buttons' ${buttonRing}`,
  );
  await close();
});

// Footer links whose text reaches past the right edge of their column.
function footerLinksPastTheirColumn() {
  return [...document.querySelectorAll(".zarvo-footer-group")].flatMap((group) => {
    const right = group.getBoundingClientRect().right;
    return [...group.querySelectorAll("a")]
      .filter((link) => {
        const range = document.createRange();
        range.selectNodeContents(link);
        return [...range.getClientRects()].some((rect) => rect.right > right + 0.5);
      })
      .map((link) => link.textContent);
  });
}

test("footer words break only at soft hyphens and stay in their columns; the e-mail address is one line", async () => {
  // 1440 px as on a desktop, and 1000 px, the narrowest width with the two footer cards side by side.
  for (const viewport of [DESKTOP, { width: 1000, height: 900 }]) {
    const { page, close } = await open("/datenschutz", viewport);
    let broken = 0;
    for (const link of await page.locator(".zarvo-footer-group a").all()) {
      const breaks = await link.evaluate(lineBreaksIn);
      const text = await link.textContent();
      for (const { before } of breaks)
        assert.ok(before === "\u00AD" || before === " ", `"${text}" cut after "${before}"`);
      broken += breaks.length;
    }
    // The long legal labels do need to break in these columns; if none did, nothing was tested.
    assert.ok(broken > 0, `${viewport.width}`);
    assert.deepEqual(await page.evaluate(footerLinksPastTheirColumn), [], `${viewport.width}`);
    const mail = page.locator('.zarvo-footer-group a[href^="mailto:"]');
    assert.equal(await mail.evaluate((a) => a.getClientRects().length), 1, `${viewport.width}`);
    await close();
  }
});

test("only the start page preloads the showcase pictures, also after moving between pages", async () => {
  for (const route of ["/login", "/faq", "/dashboard"]) {
    const { page, close } = await open(route, DESKTOP);
    // Long enough for the router to prefetch the start page's payload from the page's links.
    await page.waitForTimeout(2000);
    assert.equal(await page.locator(SHOWCASE_PRELOADS).count(), 0, route);
    await close();
  }
  const { page, close } = await open("/faq", DESKTOP);
  await page.locator(".zarvo-site-footer").getByRole("link", { name: "Startseite" }).click();
  await page.waitForURL(server.origin + "/");
  await page.locator(".zarvo-compare-frame").waitFor();
  const hrefs = await page
    .locator(SHOWCASE_PRELOADS)
    .evaluateAll((links) => links.map((link) => link.getAttribute("href")));
  assert.deepEqual(hrefs.sort(), ["/showcase/wedding-after.jpg", "/showcase/wedding-before.jpg"]);
  await close();
});
