// Checks the exported documents in out/ (run after `npm run build`).
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

const out = fileURLToPath(new URL("../../out/", import.meta.url));

const ROUTE_DOCUMENTS = [
  "index.html",
  "login.html",
  "auth/callback.html",
  "dashboard.html",
  "ueber-uns.html",
  "faq.html",
  "impressum.html",
  "datenschutz.html",
  "agb.html",
  "nutzungsbedingungen.html",
  "avv.html",
  "unterauftragsverarbeiter.html",
];
const NOT_FOUND_DOCUMENTS = ["404.html", "_not-found.html"];
const DESCRIPTION =
  "Desktop bootstrap for proxy-only AI parameter generation with XMP and local JPEG export workflows.";

const read = (name) => readFileSync(out + name, "utf8");
const head = (html) => html.slice(html.indexOf("<head>"), html.indexOf("</head>"));
const body = (html) => html.slice(html.indexOf("<body>") + "<body>".length);

test("every route and both not-found documents exist and share the frame", () => {
  for (const name of [...ROUTE_DOCUMENTS, ...NOT_FOUND_DOCUMENTS]) {
    assert.ok(existsSync(out + name), `${name} is missing`);
    const html = read(name);
    assert.match(html, /^<!DOCTYPE html><!--[A-Za-z0-9_-]{21}--><html lang="de"/, name);
    const h = head(html);
    assert.ok(h.startsWith('<head><meta charSet="utf-8"/>'), `${name}: charset first`);
    assert.ok(h.includes('<meta name="viewport" content="width=device-width, initial-scale=1"/>'), name);
    assert.ok(h.includes("<title>Zarvo Photo Studio</title>"), `${name}: title`);
    assert.ok(h.includes(`<meta name="description" content="${DESCRIPTION}"/>`), `${name}: description`);
    assert.equal((h.match(/rel="stylesheet"/g) ?? []).length, 1, `${name}: one stylesheet`);
    assert.ok(/<script src="[^"]+" noModule="">/.test(h), `${name}: polyfill script`);
    for (const tag of h.match(/<script src="[^"]+"[^>]*>/g) ?? []) {
      assert.ok(/async=""|noModule=""/.test(tag), `${name}: ${tag} loads asynchronously`);
    }
  }
});

test("the early script is the first script of the body, before any content", () => {
  for (const name of [...ROUTE_DOCUMENTS, ...NOT_FOUND_DOCUMENTS]) {
    const b = body(read(name));
    const first = b.indexOf("<script");
    assert.ok(b.slice(first).startsWith("<script>(function(){try{var d=document.documentElement"), name);
    // Only the framework's empty hidden placeholder may come before it.
    const before = b.slice(0, first).replace(/<div hidden="">(<!--\/?\$-->)*<\/div>/, "");
    assert.equal(before, "", `${name}: content before the early script`);
    assert.ok(b.slice(first).includes('class="zarvo-floating-tools"'), `${name}: floating tools`);
  }
});

test("only the start page preloads the showcase pictures; only not-found documents say noindex", () => {
  for (const name of [...ROUTE_DOCUMENTS, ...NOT_FOUND_DOCUMENTS]) {
    const h = head(read(name));
    const preloads = [...h.matchAll(/<link rel="preload"([^>]*)>/g)]
      .filter(([, attributes]) => attributes.includes('as="image"'))
      .map(([, attributes]) => /href="([^"]+)"/.exec(attributes)?.[1]);
    if (name === "index.html") {
      assert.deepEqual(preloads, ["/showcase/wedding-before.jpg", "/showcase/wedding-after.jpg"]);
    } else {
      assert.deepEqual(preloads, [], name);
    }
    const noindex = h.includes('<meta name="robots" content="noindex"/>');
    assert.equal(noindex, NOT_FOUND_DOCUMENTS.includes(name), `${name}: noindex`);
  }
});

test("the not-found documents are identical and title the 404 ahead of the product", () => {
  const html = read("404.html");
  assert.equal(html, read("_not-found.html"));
  const h = head(html);
  assert.ok(
    h.indexOf("<title>404: This page could not be found.</title>") < h.indexOf("<title>Zarvo Photo Studio</title>"),
  );
  assert.ok(h.indexOf("<title>404: This page could not be found.</title>") >= 0);
});

test("every in-page link and asset of the documents points at a file of the export", () => {
  const known = new Set(ROUTE_DOCUMENTS.map((name) => "/" + name.replace(/\.html$/, "")));
  known.add("/");
  for (const name of [...ROUTE_DOCUMENTS, ...NOT_FOUND_DOCUMENTS]) {
    const html = read(name);
    for (const [, href] of html.matchAll(/<a [^>]*href="(\/[^"]*)"/g)) {
      assert.ok(known.has(href), `${name}: link to ${href}`);
    }
    for (const [, src] of html.matchAll(/(?:src|href)="(\/(?:_next|showcase)\/[^"?#]+)"/g)) {
      assert.ok(existsSync(out + src.slice(1)), `${name}: ${src} is not in the export`);
    }
  }
});

test("long German words arrive with soft hyphens placed at build time; no script carries the patterns", () => {
  const title = read("avv.html").match(/<h1 class="zarvo-legal-title">([^<]*)<\/h1>/)[1];
  assert.equal(title, "Auf\u00ADtrags\u00ADver\u00ADar\u00ADbei\u00ADtungs\u00ADver\u00ADtrag");
  // The address in the footer is never split.
  assert.ok(read("avv.html").includes(">hello@velmora.example</a>"));
  const chunks = fileURLToPath(new URL("_next/static/chunks/", `file://${out}`));
  for (const name of readdirSync(chunks).filter((file) => file.endsWith(".js"))) {
    assert.ok(!readFileSync(chunks + name, "utf8").includes("hyphenationPatterns"), name);
  }
});
