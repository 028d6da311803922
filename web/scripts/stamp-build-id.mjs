// Puts the build identifier into an HTML comment right after the document type of every exported
// document, so a document can be matched with the build that made it.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const buildId = readFileSync(".next/BUILD_ID", "utf8").trim();
if (!/^[A-Za-z0-9_-]+$/.test(buildId)) throw new Error(`Unexpected build identifier "${buildId}".`);

const doctype = "<!DOCTYPE html>";
const stamp = `${doctype}<!--${buildId}-->`;

function stampTree(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "_next") stampTree(path);
    } else if (entry.name.endsWith(".html")) {
      const html = readFileSync(path, "utf8");
      if (!html.startsWith(doctype)) throw new Error(`${path} does not begin with ${doctype}.`);
      if (!html.startsWith(stamp)) writeFileSync(path, stamp + html.slice(doctype.length));
    }
  }
}

stampTree("out");
