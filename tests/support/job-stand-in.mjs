// Local stand-in of the remote job service: the five endpoints the page uses, with bearer-token
// checks, CORS for the page's origins, request validation against the page's JSON Schemas, signed
// upload targets pointing at its own PUT endpoint, and one LightroomParams record per image.
// `/__test/...` lets the tests read what it received.
import { createHash, createHmac, randomUUID, timingSafeEqual } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";
import { verifyJwt } from "./jwt.mjs";
import { HttpError, applyCors, bearerToken, listen, readBody, readJson, sendJson } from "./http-util.mjs";
import { deriveLightroomParams, readBatchContext } from "./lightroom-rule.mjs";

const SCHEMA_DIR = join(dirname(fileURLToPath(import.meta.url)), "../../web/lib/schemas");
const SCHEMA_HOST = "https://schemas.zarvo.photo/v1/";
const UPLOAD_LIFETIME_SECONDS = 15 * 60;
const MAX_PROXY_BYTES = 50_000_000;

function loadValidators() {
  const ajv = new Ajv2020({ allErrors: true, strict: true });
  addFormats(ajv);
  for (const file of readdirSync(SCHEMA_DIR).filter((name) => name.endsWith(".schema.json"))) {
    ajv.addSchema(JSON.parse(readFileSync(join(SCHEMA_DIR, file), "utf8")));
  }
  const get = (ref) => ajv.getSchema(SCHEMA_HOST + ref);
  const trainingSet = ajv.compile({
    type: "object",
    additionalProperties: false,
    required: ["versionLabel", "pairs"],
    properties: {
      versionLabel: { type: "string", minLength: 1, maxLength: 128 },
      pairs: {
        type: "array",
        minItems: 1,
        maxItems: 100,
        items: {
          type: "object",
          additionalProperties: false,
          required: [
            "pairId",
            "label",
            "sceneType",
            "beforeProxy",
            "afterProxy",
            "beforeExif",
            "afterExif",
            "beforeAnalysis",
            "afterAnalysis",
          ],
          properties: {
            pairId: { type: "string", format: "uuid" },
            label: { type: "string", minLength: 1, maxLength: 256 },
            sceneType: {
              $ref: `${SCHEMA_HOST}job-status-response.schema.json#/properties/images/items/properties/sceneType`,
            },
            beforeProxy: { $ref: `${SCHEMA_HOST}batch-upload-request.schema.json#/$defs/proxy` },
            afterProxy: { $ref: `${SCHEMA_HOST}batch-upload-request.schema.json#/$defs/proxy` },
            beforeExif: { $ref: `${SCHEMA_HOST}batch-upload-request.schema.json#/$defs/exif` },
            afterExif: { $ref: `${SCHEMA_HOST}batch-upload-request.schema.json#/$defs/exif` },
            beforeAnalysis: { $ref: "#/$defs/analysis" },
            afterAnalysis: { $ref: "#/$defs/analysis" },
          },
        },
      },
    },
    $defs: {
      analysis: {
        type: "object",
        additionalProperties: false,
        required: [
          "averageLuminance",
          "contrast",
          "averageSaturation",
          "warmth",
          "tintBias",
          "shadowRatio",
          "highlightRatio",
        ],
        properties: Object.fromEntries(
          [
            "averageLuminance",
            "contrast",
            "averageSaturation",
            "warmth",
            "tintBias",
            "shadowRatio",
            "highlightRatio",
          ].map((key) => [key, { type: "number" }]),
        ),
      },
    },
  });
  return {
    proxyTargets: ajv.compile({
      type: "object",
      additionalProperties: false,
      required: ["assets"],
      properties: {
        assets: {
          type: "array",
          minItems: 1,
          maxItems: 200,
          items: { $ref: `${SCHEMA_HOST}batch-upload-request.schema.json#/$defs/proxy` },
        },
      },
    }),
    createJob: get("batch-upload-request.schema.json"),
    jobStatus: get("job-status-response.schema.json"),
    lightroomParams: get("lightroom-params.schema.json"),
    trainingSet,
  };
}

function invalid(validate, value, what) {
  if (validate(value)) return;
  const details = validate.errors.map((error) => `${error.instancePath || "/"} ${error.message}`).join("; ");
  throw new HttpError(400, { error: `The ${what} does not match its schema: ${details}.` });
}

// The desktop shell sends the EXIF record exactly as its reader found it: every key present, null
// for what is unknown, and a capture time without a zone offset. The contract allows neither; the
// stand-in accepts both, as the production service does, by dropping nulls and reading a zoneless
// time as UTC before it validates.
export function acceptDesktopExif(exif) {
  if (typeof exif !== "object" || exif === null || Array.isArray(exif)) return exif;
  const kept = Object.fromEntries(Object.entries(exif).filter(([, value]) => value !== null));
  if (typeof kept.capturedAt === "string" && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?$/.test(kept.capturedAt)) {
    kept.capturedAt = `${kept.capturedAt}Z`;
  }
  return kept;
}

const objectPath = (bucket, objectKey) =>
  `/storage/${encodeURIComponent(bucket)}/${objectKey.split("/").map(encodeURIComponent).join("/")}`;

export async function startJobStandIn(settings) {
  const { host, jobPort, jobPublicUrl, allowedOrigins, jwtSecret, uploadSigningSecret } = settings;
  const validators = loadValidators();
  const received = []; // every API request: method, path, body
  const stored = new Map(); // "bucket/objectKey" -> { bytes, contentType, sha256, userId }
  const jobs = new Map(); // job id -> job record
  const jobsByKey = new Map(); // "userId idempotencyKey" -> job id
  const styles = [];
  // Set through /__test/faults: answers the tests need that a healthy service never gives.
  const faults = { unknownParameterSet: false, failures: {}, delayMs: 0 };
  let baseUrl = "";

  const signature = (fields) => createHmac("sha256", uploadSigningSecret).update(fields.join("\n")).digest("hex");

  function requireUser(req) {
    const payload = verifyJwt(bearerToken(req), jwtSecret, { audience: "authenticated" });
    if (!payload || typeof payload.sub !== "string") {
      throw new HttpError(401, { error: "A valid bearer token of a signed-in user is required." });
    }
    return payload.sub;
  }

  // Object keys of a user's proxies live below users/<id>/; nobody may ask to write another's.
  function requireOwnKey(userId, objectKey) {
    if (!objectKey.startsWith(`users/${userId}/`)) {
      throw new HttpError(403, { error: `Object key ${objectKey} does not belong to the signed-in user.` });
    }
  }

  function uploadTarget(userId, asset) {
    requireOwnKey(userId, asset.objectKey);
    const expires = String(Math.floor(Date.now() / 1000) + UPLOAD_LIFETIME_SECONDS);
    const sig = signature(["PUT", asset.bucket, asset.objectKey, asset.contentType, userId, expires]);
    return {
      bucket: asset.bucket,
      objectKey: asset.objectKey,
      uploadUrl: `${baseUrl}${objectPath(asset.bucket, asset.objectKey)}?X-Zarvo-Expires=${expires}&X-Zarvo-Owner=${encodeURIComponent(userId)}&X-Zarvo-Signature=${sig}`,
      uploadMethod: "PUT",
      uploadHeaders: { "Content-Type": asset.contentType, "x-zarvo-owner": userId },
    };
  }

  async function acceptUpload(req, res, url) {
    const parts = url.pathname.slice("/storage/".length).split("/").map(decodeURIComponent);
    const [bucket, ...keyParts] = parts;
    const objectKey = keyParts.join("/");
    const expires = url.searchParams.get("X-Zarvo-Expires") ?? "";
    const owner = url.searchParams.get("X-Zarvo-Owner") ?? "";
    const given = Buffer.from(url.searchParams.get("X-Zarvo-Signature") ?? "", "hex");
    const contentType = req.headers["content-type"] ?? "";
    const expected = Buffer.from(signature(["PUT", bucket, objectKey, contentType, owner, expires]), "hex");
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      throw new HttpError(403, {
        error: "The upload signature does not match the request (URL, Content-Type or owner header).",
      });
    }
    if (Number(expires) < Date.now() / 1000)
      throw new HttpError(403, { error: "The signed upload address has expired." });
    if (req.headers["x-zarvo-owner"] !== owner)
      throw new HttpError(403, { error: "The x-zarvo-owner header does not match the signed owner." });
    const bytes = await readBody(req, MAX_PROXY_BYTES);
    if (bytes.length === 0) throw new HttpError(400, { error: "The upload is empty." });
    const sha256 = createHash("sha256").update(bytes).digest("hex");
    stored.set(`${bucket}/${objectKey}`, { bucket, objectKey, bytes, contentType, sha256, userId: owner });
    res.writeHead(200, { ETag: `"${sha256}"` });
    res.end();
  }

  function jobAnswer(job) {
    const answer = {
      job: {
        id: job.id,
        userId: job.userId,
        status: job.status,
        totalImages: job.images.length,
        deduplicatedImages: job.deduplicatedImages,
        sourceFormats: [...new Set(job.images.map((image) => image.request.sourceFormat))],
        createdAt: job.createdAt,
        ...(job.completedAt ? { completedAt: job.completedAt } : {}),
      },
      images: job.images.map((image) => ({
        imageId: image.imageId,
        clientImageId: image.request.clientImageId,
        sourceFormat: image.request.sourceFormat,
        proxy: image.request.proxy,
        ...(job.sceneType ? { sceneType: job.sceneType } : {}),
        outputArtifacts: image.request.outputArtifacts,
        status:
          job.status === "completed"
            ? "parameterized"
            : stored.has(`${image.request.proxy.bucket}/${image.request.proxy.objectKey}`)
              ? "uploaded"
              : "pending",
      })),
    };
    invalid(validators.jobStatus, answer, "job service's own answer");
    return answer;
  }

  function ownJob(userId, id) {
    const job = jobs.get(id);
    if (!job || job.userId !== userId) throw new HttpError(404, { error: `Job ${id} was not found.` });
    return job;
  }

  function createJob(userId, body) {
    if (body && Array.isArray(body.images)) {
      body.images = body.images.map((image) =>
        typeof image === "object" && image !== null ? { ...image, exif: acceptDesktopExif(image.exif) } : image,
      );
    }
    invalid(validators.createJob, body, "job request");
    for (const image of body.images) requireOwnKey(userId, image.proxy.objectKey);
    const existing = jobsByKey.get(`${userId} ${body.idempotencyKey}`);
    if (existing) return jobs.get(existing);
    const seen = new Set();
    let deduplicatedImages = 0;
    for (const image of body.images) {
      if (image.perceptualHash === undefined) continue;
      if (seen.has(image.perceptualHash)) deduplicatedImages += 1;
      seen.add(image.perceptualHash);
    }
    const job = {
      id: `job-${randomUUID()}`,
      userId,
      status: "queued",
      createdAt: new Date().toISOString(),
      deduplicatedImages,
      images: body.images.map((request) => ({ imageId: `img-${randomUUID()}`, request })),
    };
    jobs.set(job.id, job);
    jobsByKey.set(`${userId} ${body.idempotencyKey}`, job.id);
    return job;
  }

  function processJob(job, body) {
    if (typeof body?.batchContext !== "string" || body.batchContext.trim() === "") {
      throw new HttpError(400, { error: "batchContext must be a non-empty text." });
    }
    const context = readBatchContext(body.batchContext);
    job.batchContext = body.batchContext;
    job.sceneType = context.sceneType;
    job.parameters = job.images.map((image) => {
      const proxy = stored.get(`${image.request.proxy.bucket}/${image.request.proxy.objectKey}`);
      const params = deriveLightroomParams(image.request, context, proxy?.sha256);
      invalid(validators.lightroomParams, params, "job service's own parameter set");
      return { imageId: image.imageId, params };
    });
    job.status = "completed";
    job.completedAt = new Date().toISOString();
    return job;
  }

  async function route(req, res, url) {
    const path = url.pathname;
    if (path.startsWith("/__test/")) {
      if (req.method === "GET" && path === "/__test/requests") return sendJson(res, 200, received);
      if (req.method === "GET" && path === "/__test/uploads") {
        return sendJson(
          res,
          200,
          [...stored.values()].map(({ bytes, ...rest }) => ({ ...rest, byteSize: bytes.length })),
        );
      }
      if (req.method === "GET" && path === "/__test/styles") return sendJson(res, 200, styles);
      if (req.method === "POST" && path === "/__test/faults") {
        // {unknownParameterSet: true} adds a parameter set for an image no job holds;
        // {failures: {"POST /api/jobs": 500}} answers that request with the status and an empty body;
        // {delayMs: n} holds every API answer for n ms, so a test can watch a run under way.
        const body = await readJson(req);
        faults.unknownParameterSet = body?.unknownParameterSet === true;
        faults.failures = typeof body?.failures === "object" && body.failures !== null ? body.failures : {};
        faults.delayMs = Number.isInteger(body?.delayMs) && body.delayMs > 0 ? body.delayMs : 0;
        return sendJson(res, 200, faults);
      }
      if (req.method === "POST" && path === "/__test/reset") {
        faults.unknownParameterSet = false;
        faults.failures = {};
        faults.delayMs = 0;
        received.length = 0;
        stored.clear();
        jobs.clear();
        jobsByKey.clear();
        styles.length = 0;
        return sendJson(res, 200, {});
      }
      throw new HttpError(404, { error: "Unknown test endpoint." });
    }
    if (req.method === "PUT" && path.startsWith("/storage/")) return acceptUpload(req, res, url);
    if (!path.startsWith("/api/")) throw new HttpError(404, { error: `No endpoint at ${path}.` });

    const record = {
      method: req.method,
      path,
      authorization: req.headers.authorization ?? null,
      contentType: req.headers["content-type"] ?? null,
      body: null,
    };
    received.push(record);
    const userId = requireUser(req);
    const body = req.method === "POST" ? await readJson(req) : null;
    record.body = body;
    if (faults.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, faults.delayMs));
    const failure = faults.failures[`${req.method} ${path}`];
    if (Number.isInteger(failure)) {
      res.writeHead(failure);
      res.end();
      return;
    }

    if (req.method === "POST" && path === "/api/uploads/proxy-targets") {
      invalid(validators.proxyTargets, body, "upload target request");
      return sendJson(res, 200, { uploads: body.assets.map((asset) => uploadTarget(userId, asset)) });
    }
    if (req.method === "POST" && path === "/api/jobs") return sendJson(res, 200, jobAnswer(createJob(userId, body)));
    const jobMatch = /^\/api\/jobs\/([^/]+)\/(process|parameters)$/.exec(path);
    if (jobMatch) {
      const job = ownJob(userId, decodeURIComponent(jobMatch[1]));
      if (req.method === "POST" && jobMatch[2] === "process")
        return sendJson(res, 200, jobAnswer(processJob(job, body)));
      if (req.method === "GET" && jobMatch[2] === "parameters") {
        if (!job.parameters) throw new HttpError(409, { error: `Job ${job.id} has not been processed yet.` });
        const extra = faults.unknownParameterSet
          ? [{ imageId: `img-unknown-${randomUUID()}`, params: job.parameters[0]?.params }]
          : [];
        return sendJson(res, 200, { parameters: [...job.parameters, ...extra] });
      }
    }
    if (req.method === "POST" && path === "/api/styles/training-set") {
      if (body && Array.isArray(body.pairs)) {
        for (const pair of body.pairs) {
          if (typeof pair !== "object" || pair === null) continue;
          pair.beforeExif = acceptDesktopExif(pair.beforeExif);
          pair.afterExif = acceptDesktopExif(pair.afterExif);
        }
      }
      invalid(validators.trainingSet, body, "training set");
      for (const pair of body.pairs) {
        requireOwnKey(userId, pair.beforeProxy.objectKey);
        requireOwnKey(userId, pair.afterProxy.objectKey);
      }
      styles.push({ userId, versionLabel: body.versionLabel, pairs: body.pairs });
      return sendJson(res, 200, { createdStyles: body.pairs.length, version: body.versionLabel });
    }
    throw new HttpError(404, { error: `No endpoint for ${req.method} ${path}.` });
  }

  const server = createServer(async (req, res) => {
    const handledPreflight = applyCors(req, res, {
      allowedOrigins,
      allowedHeaders: ["authorization", "content-type", "x-zarvo-owner"],
      allowedMethods: ["GET", "POST", "PUT", "OPTIONS"],
    });
    if (handledPreflight) return;
    try {
      await route(req, res, new URL(req.url ?? "/", baseUrl));
    } catch (error) {
      if (error instanceof HttpError) sendJson(res, error.status, error.body);
      else sendJson(res, 500, { error: String(error?.message ?? error) });
    }
  });
  const port = await listen(server, jobPort, host);
  // Upload targets name the address the clients reach the service at, which a relay in front of
  // it may hold instead of the service itself.
  baseUrl = jobPublicUrl ?? `http://${host}:${port}`;
  return {
    url: `http://${host}:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
    server,
  };
}
