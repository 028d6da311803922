// The stand-ins are checked against the sign-in service's official JS client and against the
// page's own JSON Schemas, so that the page's tests meet the same contract the real services keep.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { AuthClient } from "@supabase/auth-js";
import { signJwt } from "./jwt.mjs";
import { startStandIns } from "./start-stand-ins.mjs";

let standIns;
before(async () => {
  standIns = await startStandIns({ jobPort: 0, authPort: 0 });
});
after(() => standIns.close());

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

// The same client the page's library wraps, addressed the way that library addresses it.
const client = () => ({
  auth: new AuthClient({
    url: `${standIns.auth.url}/auth/v1`,
    headers: { apikey: standIns.settings.anonKey, Authorization: `Bearer ${standIns.settings.anonKey}` },
    persistSession: true,
    autoRefreshToken: false,
    flowType: "pkce",
    detectSessionInUrl: false,
    storage: memoryStorage(),
  }),
});

async function signIn() {
  const supabase = client();
  const { data, error } = await supabase.auth.signInWithPassword({
    email: standIns.settings.account.email,
    password: standIns.settings.account.password,
  });
  assert.equal(error, null);
  return { supabase, token: data.session.access_token, userId: data.user.id };
}

describe("sign-in stand-in through the official client", () => {
  test("a wrong password gives the service's invalid-credentials message", async () => {
    const { data, error } = await client().auth.signInWithPassword({
      email: standIns.settings.account.email,
      password: "not the password",
    });
    assert.equal(error.message, "Invalid login credentials");
    assert.equal(data.session, null);
  });

  test("password sign-in, user, refresh and sign-out", async () => {
    const { supabase, token } = await signIn();
    const { data: userData } = await supabase.auth.getUser();
    assert.equal(userData.user.email, standIns.settings.account.email);

    const { data: refreshed, error: refreshError } = await supabase.auth.refreshSession();
    assert.equal(refreshError, null);
    assert.notEqual(refreshed.session.refresh_token, undefined);

    await supabase.auth.signOut();
    assert.equal((await supabase.auth.getSession()).data.session, null);
    // The ended session's access token no longer opens the user endpoint.
    const response = await fetch(`${standIns.auth.url}/auth/v1/user`, {
      headers: { apikey: standIns.settings.anonKey, Authorization: `Bearer ${token}` },
    });
    assert.equal(response.status, 403);
  });

  test("a mailed link comes back with a code that only the requesting client can exchange, once", async () => {
    const supabase = client();
    const { error } = await supabase.auth.signInWithOtp({
      email: standIns.settings.account.email,
      options: { emailRedirectTo: "zarvo://localhost/auth/callback" },
    });
    assert.equal(error, null);
    const { link } = standIns.auth.sentLinks.at(-1);
    const landing = await fetch(link, { redirect: "manual" });
    assert.equal(landing.status, 303);
    const target = new URL(landing.headers.get("location"));
    assert.equal(`${target.protocol}//${target.host}${target.pathname}`, "zarvo://localhost/auth/callback");
    const code = target.searchParams.get("code");

    const stranger = await client().auth.exchangeCodeForSession(code);
    assert.notEqual(stranger.error, null, "a client without the code verifier must be refused");

    const { data, error: exchangeError } = await supabase.auth.exchangeCodeForSession(code);
    assert.equal(exchangeError, null);
    assert.equal(data.user.email, standIns.settings.account.email);
  });

  test("links go only to the page's origins; an unknown address is refused", async () => {
    await client().auth.signInWithOtp({
      email: standIns.settings.account.email,
      options: { emailRedirectTo: "https://elsewhere.example/steal" },
    });
    assert.equal(new URL(standIns.auth.sentLinks.at(-1).redirectTo).origin, standIns.settings.siteUrl);
    const { error } = await client().auth.signInWithOtp({ email: "nobody@zarvo.example" });
    assert.equal(error.message, "Signups not allowed for otp");
  });
});

const proxy = (userId, name, extra = {}) => ({
  provider: "cloudflare_r2",
  bucket: "zarvo-proxies",
  objectKey: `users/${userId}/jobs/job_1/proxies/${name}.webp`,
  contentType: "image/webp",
  maxEdge: 1080,
  width: 1080,
  height: 720,
  byteSize: 4,
  ...extra,
});

const desktopExif = {
  capturedAt: "2025-06-14T17:42:10",
  iso: 800,
  aperture: 2.8,
  shutter: "1/250",
  focalLength: 85,
  lens: null,
  width: 6000,
  height: 4000,
};

describe("job stand-in", () => {
  const api = (path, token, init = {}) =>
    fetch(`${standIns.jobs.url}${path}`, {
      ...init,
      headers: {
        "Content-Type": "application/json",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...init.headers,
      },
    });

  test("CORS admits exactly the page's origins with the two request headers", async () => {
    for (const [origin, allowed] of [
      ["zarvo://localhost", true],
      ["http://localhost:3000", true],
      ["https://evil.example", false],
    ]) {
      const response = await fetch(`${standIns.jobs.url}/api/jobs`, {
        method: "OPTIONS",
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "POST",
          "Access-Control-Request-Headers": "authorization,content-type",
        },
      });
      assert.equal(response.headers.get("access-control-allow-origin"), allowed ? origin : null, origin);
      if (allowed) assert.match(response.headers.get("access-control-allow-headers"), /authorization.*content-type/);
    }
  });

  test("tokens: missing, forged and expired ones are refused", async () => {
    const now = Math.floor(Date.now() / 1000);
    const forged = signJwt({ sub: "x", aud: "authenticated", exp: now + 60 }, "another key");
    const expired = signJwt({ sub: "x", aud: "authenticated", exp: now - 1 }, standIns.settings.jwtSecret);
    for (const token of [null, forged, expired]) {
      const response = await api("/api/jobs", token, { method: "POST", body: "{}" });
      assert.equal(response.status, 401);
    }
  });

  test("a batch from upload targets to parameters, with the desktop EXIF record", async () => {
    const { token, userId } = await signIn();
    const first = proxy(userId, "1-a.jpg");
    const second = proxy(userId, "2-b.cr3");
    const targets = await (
      await api("/api/uploads/proxy-targets", token, {
        method: "POST",
        body: JSON.stringify({ assets: [first, second] }),
      })
    ).json();
    assert.equal(targets.uploads.length, 2);
    const [target] = targets.uploads;
    assert.equal(target.objectKey, first.objectKey);

    // The signature covers the headers: another content type is refused, the prescribed one stored.
    const tampered = await fetch(target.uploadUrl, {
      method: "PUT",
      headers: { ...target.uploadHeaders, "Content-Type": "text/html" },
      body: "RIFF",
    });
    assert.equal(tampered.status, 403);
    const put = await fetch(target.uploadUrl, {
      method: target.uploadMethod,
      headers: target.uploadHeaders,
      body: "RIFF",
    });
    assert.equal(put.status, 200);
    const uploads = await (await fetch(`${standIns.jobs.url}/__test/uploads`)).json();
    assert.deepEqual(
      uploads.map((u) => [u.objectKey, u.byteSize, u.contentType]),
      [[first.objectKey, 4, "image/webp"]],
    );

    const request = {
      idempotencyKey: `job_${crypto.randomUUID()}`,
      images: [
        {
          clientImageId: "c1",
          fileName: "a.jpg",
          sourceFormat: "jpeg",
          proxy: first,
          perceptualHash: "AAAAAAAAAAA=",
          exif: desktopExif,
          outputArtifacts: ["xmp_sidecar", "jpeg_export"],
        },
        {
          clientImageId: "c2",
          fileName: "b.cr3",
          sourceFormat: "raw",
          proxy: second,
          perceptualHash: "AQAAAAAAAAA=",
          exif: { width: 10, height: 5 },
          outputArtifacts: ["xmp_sidecar"],
        },
      ],
    };
    const created = await (await api("/api/jobs", token, { method: "POST", body: JSON.stringify(request) })).json();
    assert.equal(created.job.status, "queued");
    assert.deepEqual(
      created.images.map((i) => [i.clientImageId, i.status]),
      [
        ["c1", "uploaded"],
        ["c2", "pending"],
      ],
    );
    const again = await (await api("/api/jobs", token, { method: "POST", body: JSON.stringify(request) })).json();
    assert.equal(again.job.id, created.job.id, "the same idempotency key gives the same job");

    const early = await api(`/api/jobs/${encodeURIComponent(created.job.id)}/parameters`, token);
    assert.equal(early.status, 409);
    const context =
      "Golden hour couple portraits. Scene type: golden_hour. Keywords: golden hour, sunset, couple, backlit, warm. Backlit warm portraits.";
    const processed = await (
      await api(`/api/jobs/${created.job.id}/process`, token, {
        method: "POST",
        body: JSON.stringify({ batchContext: context }),
      })
    ).json();
    assert.equal(processed.job.status, "completed");
    assert.ok(processed.images.every((i) => i.sceneType === "golden_hour"));

    const { parameters } = await (await api(`/api/jobs/${created.job.id}/parameters`, token)).json();
    assert.deepEqual(
      parameters.map((p) => p.imageId),
      created.images.map((i) => i.imageId),
    );
    assert.ok(parameters[0].params.whiteBalance.temp > 5500, "a warm golden-hour context warms the balance");
    // Re-processing the same job with the same context gives the same parameters.
    await api(`/api/jobs/${created.job.id}/process`, token, {
      method: "POST",
      body: JSON.stringify({ batchContext: context }),
    });
    assert.deepEqual(
      (await (await api(`/api/jobs/${created.job.id}/parameters`, token)).json()).parameters,
      parameters,
    );
  });

  test("upload targets name the address clients reach the service at, which a relay may hold", async () => {
    const publicUrl = "http://127.0.0.1:4999";
    const relayed = await startStandIns({ jobPort: 0, authPort: 0, jobPublicUrl: publicUrl });
    try {
      const userId = relayed.settings.account.id;
      const token = signJwt(
        { sub: userId, aud: "authenticated", exp: Math.floor(Date.now() / 1000) + 60 },
        relayed.settings.jwtSecret,
      );
      const response = await fetch(`${relayed.jobs.url}/api/uploads/proxy-targets`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ assets: [proxy(userId, "1-a.jpg")] }),
      });
      const [target] = (await response.json()).uploads;
      assert.ok(target.uploadUrl.startsWith(`${publicUrl}/storage/`), target.uploadUrl);
      assert.notEqual(new URL(relayed.jobs.url).port, "4999");
    } finally {
      await relayed.close();
    }
  });

  test("requests that break the contract or reach another user's data are refused", async () => {
    const { token, userId } = await signIn();
    const rawWithExport = {
      idempotencyKey: "k",
      images: [
        {
          clientImageId: "c",
          fileName: "b.cr3",
          sourceFormat: "raw",
          proxy: proxy(userId, "b"),
          exif: {},
          outputArtifacts: ["xmp_sidecar", "jpeg_export"],
        },
      ],
    };
    const cases = [
      ["/api/jobs", rawWithExport, 400, /outputArtifacts/],
      [
        "/api/jobs",
        { ...rawWithExport, images: [{ ...rawWithExport.images[0], outputArtifacts: ["xmp_sidecar"], extra: 1 }] },
        400,
        /additional properties/,
      ],
      ["/api/uploads/proxy-targets", { assets: [proxy(userId, "a", { maxEdge: 1081 })] }, 400, /maxEdge/],
      ["/api/uploads/proxy-targets", { assets: [proxy("someone-else", "a")] }, 403, /does not belong/],
      ["/api/jobs/job-unknown/process", { batchContext: "x" }, 404, /not found/],
    ];
    for (const [path, body, status, message] of cases) {
      const response = await api(path, token, { method: "POST", body: JSON.stringify(body) });
      assert.equal(response.status, status, path);
      assert.match(await response.text(), message);
    }
  });

  test("a training set is stored and answered with its count and version", async () => {
    const { token, userId } = await signIn();
    const analysis = {
      averageLuminance: 0.5,
      contrast: 0.2,
      averageSaturation: 0.3,
      warmth: 0.1,
      tintBias: 0,
      shadowRatio: 0.1,
      highlightRatio: 0.05,
    };
    const pair = {
      pairId: crypto.randomUUID(),
      label: "Outdoor-Zeremonie bei hartem Tageslicht",
      sceneType: "ceremony",
      beforeProxy: proxy(userId, "before"),
      afterProxy: proxy(userId, "after"),
      beforeExif: desktopExif,
      afterExif: desktopExif,
      beforeAnalysis: analysis,
      afterAnalysis: analysis,
    };
    const response = await api("/api/styles/training-set", token, {
      method: "POST",
      body: JSON.stringify({ versionLabel: "ceremony-outdoor-bright-m5x", pairs: [pair] }),
    });
    assert.deepEqual(await response.json(), { createdStyles: 1, version: "ceremony-outdoor-bright-m5x" });
  });
});
