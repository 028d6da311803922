// Defaults of the local stand-ins. Every value can be replaced through the environment, so the
// stand-ins and a page built with other settings can still meet.
import { randomBytes } from "node:crypto";

const env = process.env;
const list = (text) =>
  text
    .split(",")
    .map((item) => item.trim())
    .filter(Boolean);

export function standInSettings(overrides = {}) {
  return {
    host: "127.0.0.1",
    jobPort: Number(env.ZARVO_JOB_SERVICE_PORT ?? 4000),
    authPort: Number(env.ZARVO_AUTH_SERVICE_PORT ?? 54321),
    // The page in the desktop shell, and the page served over http for browser tests and development.
    allowedOrigins: list(env.ZARVO_STAND_IN_ORIGINS ?? "zarvo://localhost,http://localhost:3000,http://127.0.0.1:3000"),
    // Where mailed links land when a request names no allowed redirect address.
    siteUrl: env.ZARVO_AUTH_SITE_URL ?? "http://localhost:3000",
    // The public client key the page is built with; public by design, so it may have a default.
    anonKey:
      env.ZARVO_AUTH_ANON_KEY ??
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ6YXJ2by1sb2NhbC1hdXRoIiwicmVmIjoiemFydm8tbG9jYWwiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NTg0MzIwMCwiZXhwIjoyMDgxMzc2MDAwfQ.dUKbEF8SLEsjtz3orGVpbdba7DvaF4bUR2mgnD_BYYc",
    // The access-token key and the upload-signing key are made fresh for every start unless set.
    jwtSecret: env.ZARVO_STAND_IN_JWT_SECRET ?? randomBytes(32).toString("hex"),
    uploadSigningSecret: env.ZARVO_STAND_IN_UPLOAD_SECRET ?? randomBytes(32).toString("hex"),
    account: {
      id: env.ZARVO_DEMO_USER_ID ?? "5b0c7a52-3c1e-4d8a-9f61-2a7d43e9c001",
      email: env.ZARVO_DEMO_EMAIL ?? "studio@zarvo.example",
      password: env.ZARVO_DEMO_PASSWORD ?? "zarvo-demo-2026",
    },
    accessTokenSeconds: Number(env.ZARVO_AUTH_TOKEN_SECONDS ?? 3600),
    ...overrides,
  };
}
