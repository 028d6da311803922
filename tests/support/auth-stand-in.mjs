// Local stand-in of the hosted sign-in service. It speaks the HTTP API that the service's official
// JS client uses for what the page needs: password grant, PKCE code exchange, mailed one-time links
// (recorded for the tests instead of mailed), the current user, sign-out and token refresh. One
// account is seeded; access tokens are HS256 JWTs that the job stand-in verifies.
import { createHash, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import { createServer } from "node:http";
import { signJwt, verifyJwt } from "./jwt.mjs";
import { HttpError, applyCors, bearerToken, listen, readJson, sendJson } from "./http-util.mjs";

const API_VERSION = "2024-01-01";
const AUDIENCE = "authenticated";

const apiError = (status, code, msg) => new HttpError(status, { code, error_code: code, msg });

function sameText(a, b) {
  const left = Buffer.from(String(a));
  const right = Buffer.from(String(b));
  return left.length === right.length && timingSafeEqual(left, right);
}

const opaqueToken = () => randomBytes(24).toString("base64url");

export async function startAuthStandIn(settings) {
  const { host, authPort, allowedOrigins, anonKey, jwtSecret, account, accessTokenSeconds } = settings;
  const createdAt = new Date().toISOString();
  const user = {
    id: account.id,
    aud: AUDIENCE,
    role: "authenticated",
    email: account.email,
    email_confirmed_at: createdAt,
    phone: "",
    confirmed_at: createdAt,
    last_sign_in_at: null,
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: {},
    identities: [],
    created_at: createdAt,
    updated_at: createdAt,
    is_anonymous: false,
  };
  const sessions = new Map(); // session id -> { refreshToken }
  const refreshTokens = new Map(); // refresh token -> session id
  const flowStates = new Map(); // one-time link token -> { codeChallenge, method, redirectTo }
  const authCodes = new Map(); // auth code -> { codeChallenge, method }
  const sentLinks = [];
  let baseUrl = "";

  function issueSession(sessionId = randomUUID()) {
    const now = Math.floor(Date.now() / 1000);
    const refreshToken = opaqueToken();
    const previous = sessions.get(sessionId);
    if (previous) refreshTokens.delete(previous.refreshToken);
    sessions.set(sessionId, { refreshToken });
    refreshTokens.set(refreshToken, sessionId);
    user.last_sign_in_at = new Date().toISOString();
    const accessToken = signJwt(
      {
        iss: `${baseUrl}/auth/v1`,
        sub: user.id,
        aud: AUDIENCE,
        exp: now + accessTokenSeconds,
        iat: now,
        email: user.email,
        phone: "",
        role: "authenticated",
        aal: "aal1",
        session_id: sessionId,
        is_anonymous: false,
      },
      jwtSecret,
    );
    return {
      access_token: accessToken,
      token_type: "bearer",
      expires_in: accessTokenSeconds,
      expires_at: now + accessTokenSeconds,
      refresh_token: refreshToken,
      user,
    };
  }

  // A redirect address is followed only to the page's own origins, as the hosted service only
  // follows its allow-list; anything else lands on the site address.
  function safeRedirect(redirectTo) {
    if (typeof redirectTo === "string") {
      try {
        const target = new URL(redirectTo);
        const origin = target.protocol === "zarvo:" ? `zarvo://${target.host}` : target.origin;
        if (allowedOrigins.includes(origin)) return target;
      } catch {
        // not an address: fall through to the site address
      }
    }
    return new URL(settings.siteUrl);
  }

  function checkVerifier(flow, verifier) {
    if (typeof verifier !== "string" || verifier.length === 0) return false;
    const expected = flow.method === "s256" ? createHash("sha256").update(verifier).digest("base64url") : verifier;
    return sameText(expected, flow.codeChallenge);
  }

  function authenticatedSession(req) {
    const payload = verifyJwt(bearerToken(req), jwtSecret, { audience: AUDIENCE });
    if (!payload) throw apiError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token is expired");
    if (!sessions.has(payload.session_id)) {
      throw apiError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    return payload;
  }

  async function tokenGrant(req, url) {
    const grant = url.searchParams.get("grant_type");
    const body = await readJson(req);
    if (grant === "password") {
      const matches =
        typeof body.email === "string" &&
        body.email.trim().toLowerCase() === user.email.toLowerCase() &&
        sameText(body.password ?? "", account.password);
      if (!matches) throw apiError(400, "invalid_credentials", "Invalid login credentials");
      return issueSession();
    }
    if (grant === "pkce") {
      const flow = authCodes.get(body.auth_code);
      if (!flow) throw apiError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
      authCodes.delete(body.auth_code);
      if (!checkVerifier(flow, body.code_verifier)) {
        throw apiError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      }
      return issueSession();
    }
    if (grant === "refresh_token") {
      const sessionId = refreshTokens.get(body.refresh_token);
      if (!sessionId) throw apiError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      return issueSession(sessionId);
    }
    throw apiError(400, "unsupported_grant_type", "unsupported_grant_type");
  }

  async function requestLink(req, url) {
    const body = await readJson(req);
    const email = typeof body.email === "string" ? body.email.trim().toLowerCase() : "";
    if (!email) throw apiError(400, "validation_failed", "You must provide either an email or phone number.");
    if (email !== user.email.toLowerCase()) {
      throw apiError(422, "otp_disabled", "Signups not allowed for otp");
    }
    const token = opaqueToken();
    const redirectTo = safeRedirect(url.searchParams.get("redirect_to")).toString();
    flowStates.set(token, {
      codeChallenge: body.code_challenge ?? null,
      method: String(body.code_challenge_method ?? "plain").toLowerCase(),
      redirectTo,
    });
    const link = new URL(`${baseUrl}/auth/v1/verify`);
    link.searchParams.set("token", token);
    link.searchParams.set("type", "magiclink");
    link.searchParams.set("redirect_to", redirectTo);
    sentLinks.push({ email: user.email, redirectTo, link: link.toString(), sentAt: new Date().toISOString() });
    return {};
  }

  // Following a mailed link: PKCE links return to the page with a one-time `code`.
  function followLink(res, url) {
    const flow = flowStates.get(url.searchParams.get("token") ?? "");
    if (!flow) {
      const target = safeRedirect(url.searchParams.get("redirect_to"));
      target.searchParams.set("error", "access_denied");
      target.searchParams.set("error_code", "otp_expired");
      target.searchParams.set("error_description", "Email link is invalid or has expired");
      res.writeHead(303, { Location: target.toString() });
      res.end();
      return;
    }
    flowStates.delete(url.searchParams.get("token"));
    const target = new URL(flow.redirectTo);
    if (flow.codeChallenge) {
      const code = randomUUID();
      authCodes.set(code, { codeChallenge: flow.codeChallenge, method: flow.method });
      target.searchParams.set("code", code);
    } else {
      const session = issueSession();
      target.hash = new URLSearchParams({
        access_token: session.access_token,
        refresh_token: session.refresh_token,
        expires_in: String(session.expires_in),
        expires_at: String(session.expires_at),
        token_type: "bearer",
        type: "magiclink",
      }).toString();
    }
    res.writeHead(303, { Location: target.toString() });
    res.end();
  }

  async function route(req, res, url) {
    const path = url.pathname;
    if (path === "/__test/links" && req.method === "GET") return sendJson(res, 200, sentLinks);
    if (path === "/__test/reset" && req.method === "POST") {
      sessions.clear();
      refreshTokens.clear();
      flowStates.clear();
      authCodes.clear();
      sentLinks.length = 0;
      return sendJson(res, 200, {});
    }
    if (path === "/auth/v1/verify" && req.method === "GET") return followLink(res, url);
    if (path === "/auth/v1/authorize" && req.method === "GET") {
      // No OAuth provider is configured on the stand-in, as on a fresh hosted project.
      throw apiError(400, "validation_failed", "Unsupported provider: provider is not enabled");
    }
    if (!path.startsWith("/auth/v1/")) throw new HttpError(404, { message: "no Route matched with those values" });
    if (!sameText(req.headers.apikey ?? "", anonKey)) {
      throw new HttpError(401, {
        message: "Invalid API key",
        hint: "Double check your Supabase `anon` or `service_role` API key.",
      });
    }
    const endpoint = `${req.method} ${path.slice("/auth/v1".length)}`;
    switch (endpoint) {
      case "POST /token":
        return sendJson(res, 200, await tokenGrant(req, url));
      case "POST /otp":
        return sendJson(res, 200, await requestLink(req, url));
      case "GET /user":
        authenticatedSession(req);
        return sendJson(res, 200, user);
      case "POST /logout": {
        const payload = authenticatedSession(req);
        const scope = url.searchParams.get("scope") ?? "global";
        const ended =
          scope === "local"
            ? [payload.session_id]
            : [...sessions.keys()].filter((id) => scope === "global" || id !== payload.session_id);
        for (const id of ended) {
          refreshTokens.delete(sessions.get(id)?.refreshToken);
          sessions.delete(id);
        }
        res.writeHead(204);
        return res.end();
      }
      case "GET /settings":
        return sendJson(res, 200, {
          external: { email: true, google: false, apple: false },
          disable_signup: true,
          mailer_autoconfirm: false,
        });
      default:
        throw new HttpError(404, { code: 404, error_code: "not_found", msg: "Not Found" });
    }
  }

  const server = createServer(async (req, res) => {
    res.setHeader("X-Supabase-Api-Version", API_VERSION);
    const handledPreflight = applyCors(req, res, {
      allowedOrigins,
      allowedHeaders: ["apikey", "authorization", "content-type", "x-client-info", "x-supabase-api-version"],
      allowedMethods: ["GET", "POST", "PUT", "DELETE", "OPTIONS"],
    });
    if (handledPreflight) return;
    try {
      await route(req, res, new URL(req.url ?? "/", baseUrl));
    } catch (error) {
      if (error instanceof HttpError) sendJson(res, error.status, error.body);
      else sendJson(res, 500, { code: 500, error_code: "unexpected_failure", msg: String(error?.message ?? error) });
    }
  });
  const port = await listen(server, authPort, host);
  baseUrl = `http://${host}:${port}`;
  return {
    url: baseUrl,
    sentLinks,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
    server,
  };
}
