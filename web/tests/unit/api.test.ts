import { createServer } from "node:http";
import type { IncomingHttpHeaders, Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { apiRequest, fetchJobParameters, findUploadTarget, getApiBaseUrl, processBatchJob } from "@/lib/api";
import type { ProxyDescriptor, UploadTarget } from "@/lib/api";
import { localizeClientErrorMessage } from "@/lib/i18n";

afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
});

describe("getApiBaseUrl", () => {
  const page = (href: string) => vi.stubGlobal("window", { location: new URL(href) });
  // [setting (undefined: not set), page address, base address]
  const cases: [string | undefined, string, string][] = [
    [undefined, "zarvo://localhost/dashboard", "http://127.0.0.1:4000"],
    ["https://api.zarvo.example///", "zarvo://localhost/", "https://api.zarvo.example"],
    ["  https://api.zarvo.example/v1/ ", "zarvo://localhost/", "https://api.zarvo.example/v1"],
    ["   ", "http://localhost:3000/dashboard", "http://127.0.0.1:4000"],
    ["///", "http://127.0.0.1:3000/dashboard", "http://127.0.0.1:4000"],
    ["", "http://[::1]:3000/dashboard", "http://[::1]:3000"],
    ["", "https://studio.zarvo.example/dashboard", "https://studio.zarvo.example"],
  ];
  it.each(cases)("setting %j on %s gives %s", (setting, href, expected) => {
    if (setting !== undefined) vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", setting);
    page(href);
    expect(getApiBaseUrl()).toBe(expected);
  });
});

describe("apiRequest against a local server", () => {
  type Seen = { method: string; url: string; headers: IncomingHttpHeaders; body: string };
  const seen: Seen[] = [];
  let answer: { status: number; type?: string; body: string } = { status: 200, body: "{}" };
  let server: Server;

  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        seen.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
        res.writeHead(answer.status, answer.type ? { "Content-Type": answer.type } : {});
        res.end(answer.body);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  const useServer = (suffix = "") => {
    const { port } = server.address() as AddressInfo;
    vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", `http://127.0.0.1:${port}${suffix}`);
  };
  const failure = (locale = "en") =>
    apiRequest("/api/jobs", { method: "POST", accessToken: "t", locale, body: {} }).then(
      () => null,
      (error: Error) => error,
    );

  it("sends exactly the two headers, also on the GET, with one slash after the base and the id as one segment", async () => {
    useServer("//");
    answer = { status: 200, type: "application/json", body: '{"parameters":[]}' };
    seen.length = 0;
    await expect(fetchJobParameters("job/1 ä", "token-1", "en")).resolves.toEqual({ parameters: [] });
    await processBatchJob("j", "context", "token-1", "en");
    const [get, post] = seen;
    expect(get.method).toBe("GET");
    expect(get.url).toBe("/api/jobs/job%2F1%20%C3%A4/parameters");
    expect(get.headers["content-type"]).toBe("application/json");
    expect(get.headers.authorization).toBe("Bearer token-1");
    expect(get.body).toBe("");
    expect([post.method, post.url, JSON.parse(post.body)]).toEqual([
      "POST",
      "/api/jobs/j/process",
      { batchContext: "context" },
    ]);
  });

  // [status, content type, body, locale, message]
  const failures: [number, string | undefined, string, string, string][] = [
    [
      404,
      "text/html; charset=utf-8",
      "<html>404</html>",
      "en",
      "The web client did not reach a valid API endpoint. Please verify NEXT_PUBLIC_API_BASE_URL instead of calling the Vercel frontend directly.",
    ],
    [
      404,
      "text/html",
      "",
      "de",
      "Der Web-Client hat keinen gültigen API-Endpunkt erreicht. Bitte prüfe NEXT_PUBLIC_API_BASE_URL, statt das Vercel-Frontend direkt anzusprechen.",
    ],
    // Every other refusal leads with its status in the page's language, then the service's text.
    [
      404,
      "application/json",
      '{"error":"Job j was not found."}',
      "de",
      'Die Anfrage an den Job-Dienst ist mit Status 404 fehlgeschlagen. {"error":"Job j was not found."}',
    ],
    [500, undefined, "", "de", "Die Anfrage an den Job-Dienst ist mit Status 500 fehlgeschlagen."],
    [500, undefined, " \n", "en", "API request failed with status 500."],
    [403, "text/plain", "Forbidden here", "en", "API request failed with status 403. Forbidden here"],
  ];
  it.each(failures)("status %i (%s) gives its message", async (status, type, body, locale, message) => {
    useServer();
    answer = { status, type, body };
    const error = await failure(locale);
    expect(error).toBeInstanceOf(Error);
    expect(error!.message).toBe(message);
  });

  it("a successful answer that is not JSON fails with the reader's error", async () => {
    useServer();
    answer = { status: 200, type: "application/json", body: "<html>" };
    expect(await failure()).toBeInstanceOf(SyntaxError);
  });

  it("a request that cannot be sent fails with the platform's error object", async () => {
    vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", "http://127.0.0.1:1");
    expect(await failure()).toBeInstanceOf(TypeError);
  });
});

describe("findUploadTarget", () => {
  const proxy: ProxyDescriptor = {
    provider: "cloudflare_r2",
    bucket: "zarvo-proxies",
    objectKey: "users/u/a.webp",
    contentType: "image/webp",
    maxEdge: 1080,
  };
  const target = (bucket: string, objectKey: string): UploadTarget => ({
    bucket,
    objectKey,
    uploadUrl: `https://${bucket}/${objectKey}`,
    uploadMethod: "PUT",
    uploadHeaders: {},
  });

  it("takes the first target whose bucket and key both match", () => {
    const uploads = [
      target("other-bucket", proxy.objectKey),
      target("zarvo-proxies", proxy.objectKey),
      target("zarvo-proxies", proxy.objectKey),
    ];
    expect(findUploadTarget(uploads, proxy)).toBe(uploads[1]);
  });

  it("fails with the missing-target message, which localises with the key intact", () => {
    const attempt = () => findUploadTarget([target("other-bucket", proxy.objectKey)], proxy);
    expect(attempt).toThrow("Missing signed upload target for users/u/a.webp.");
    let message = "";
    try {
      attempt();
    } catch (error) {
      message = (error as Error).message;
    }
    expect(localizeClientErrorMessage(message, "de")).toBe("Signiertes Upload-Ziel für users/u/a.webp fehlt.");
  });
});
