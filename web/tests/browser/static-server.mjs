// Serves the exported site from out/ on 127.0.0.1 the way the desktop shell resolves paths: the
// path as is, then with ".html", then as a folder with "index.html"; anything else gets 404.html.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".jpg": "image/jpeg",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".map": "application/json",
};

async function isFile(path) {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

export async function startStaticServer(root) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    const relative = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const base = join(root, relative);
    const candidates = [base, base + ".html", join(base, "index.html")];
    let found = null;
    for (const candidate of candidates) {
      if (candidate.startsWith(root) && (await isFile(candidate))) {
        found = candidate;
        break;
      }
    }
    const status = found ? 200 : 404;
    const path = found ?? join(root, "404.html");
    const body = await readFile(path);
    response.writeHead(status, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" });
    response.end(request.method === "HEAD" ? undefined : body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}
