import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The sign-in service's client as the session functions see it; each test says what it answers.
const client = {
  auth: {
    getSession: vi.fn(),
    getUser: vi.fn(),
    signOut: vi.fn(),
  },
};
let clientExists = true;
vi.mock("@/lib/supabase-browser", () => ({ getSupabaseBrowserClient: () => (clientExists ? client : null) }));

const { checkDashboardAccess, getUserIdForKeys, resolveAccessToken, signOutOfApp } = await import("@/lib/session");
const { localizeClientErrorMessage } = await import("@/lib/i18n");
const { authenticateLocalAppUser } = await import("@/lib/local-app-session");

const LEFTOVER = JSON.stringify({ email: "old@zarvo.example", accessToken: "old-token", userId: "old-user" });
const texts = { developmentTokenActive: "Development token active", appLoginSuffix: "App login" };

beforeEach(() => {
  clientExists = true;
  window.localStorage.clear();
  window.localStorage.setItem("zarvo.local-app-session", LEFTOVER);
  client.auth.getSession.mockResolvedValue({ data: { session: null }, error: null });
  client.auth.getUser.mockResolvedValue({ data: { user: null }, error: { message: "Auth session missing!" } });
  client.auth.signOut.mockResolvedValue({ error: null });
});
afterEach(() => vi.unstubAllEnvs());

describe("resolveAccessToken", () => {
  it("takes the client's session before the development token, and never a leftover local session", async () => {
    vi.stubEnv("NEXT_PUBLIC_DEV_AUTH_TOKEN", "dev-token");
    client.auth.getSession.mockResolvedValue({ data: { session: { access_token: "session-token" } }, error: null });
    await expect(resolveAccessToken()).resolves.toBe("session-token");
    expect(window.localStorage.getItem("zarvo.local-app-session")).toBeNull();
  });

  it("falls back to the development token, also when there is no client", async () => {
    vi.stubEnv("NEXT_PUBLIC_DEV_AUTH_TOKEN", " dev-token ");
    await expect(resolveAccessToken()).resolves.toBe("dev-token");
    clientExists = false;
    await expect(resolveAccessToken()).resolves.toBe("dev-token");
  });

  it("fails without any token with the message the flows localise", async () => {
    const error = (await resolveAccessToken().catch((failure: unknown) => failure)) as Error;
    expect(error.message).toBe(
      "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.",
    );
    expect(localizeClientErrorMessage(error.message, "de")).toBe(
      "Keine Supabase-Session gefunden. Bitte melde dich zuerst an oder konfiguriere NEXT_PUBLIC_DEV_AUTH_TOKEN für die lokale Entwicklung.",
    );
  });
});

describe("the dashboard's gate", () => {
  // [what the client answers (undefined: no client), development token, expected label or null]
  const cases: [string, { data: { user: unknown }; error: unknown } | undefined, string, string | null][] = [
    ["no client, no development token", undefined, "", null],
    ["no client, a development token", undefined, "dev", "Development token active"],
    ["the service refuses", { data: { user: null }, error: { message: "Failed to fetch" } }, "dev", null],
    ["a user without an e-mail address", { data: { user: { id: "u", email: "" } }, error: null }, "", null],
    [
      "a user with an e-mail address",
      { data: { user: { id: "u", email: "studio@zarvo.example" } }, error: null },
      "",
      "studio@zarvo.example",
    ],
  ];
  it.each(cases)("%s", async (_name, answer, devToken, label) => {
    clientExists = answer !== undefined;
    if (answer) client.auth.getUser.mockResolvedValue(answer);
    vi.stubEnv("NEXT_PUBLIC_DEV_AUTH_TOKEN", devToken);
    const check = await checkDashboardAccess(texts);
    expect(check.signedIn ? check.label : null).toBe(label);
    // With the local sign-in off, the gate neither reads nor removes a leftover local session.
    expect(window.localStorage.getItem("zarvo.local-app-session")).toBe(LEFTOVER);
  });
});

describe("user id for object keys and signing out", () => {
  it("gives the signed-in user's id, or the preview id without a user or a client", async () => {
    await expect(getUserIdForKeys()).resolves.toBe("local-preview-user");
    client.auth.getUser.mockResolvedValue({ data: { user: { id: "user-7", email: "a@b" } }, error: null });
    await expect(getUserIdForKeys()).resolves.toBe("user-7");
    clientExists = false;
    await expect(getUserIdForKeys()).resolves.toBe("local-preview-user");
  });

  it("removes the local session before asking the service, and finishes whatever the service answers", async () => {
    let keyWhenAsked: string | null = "unset";
    client.auth.signOut.mockImplementation(async () => {
      keyWhenAsked = window.localStorage.getItem("zarvo.local-app-session");
      throw new Error("Failed to fetch");
    });
    await expect(signOutOfApp()).resolves.toBeUndefined();
    expect(keyWhenAsked).toBeNull();
  });

  it("the local app sign-in of this build refuses with a message that localises", async () => {
    const error = (await authenticateLocalAppUser("a@b", "pw").catch((failure: unknown) => failure)) as Error;
    expect(error.message).toBe("Local app sign-in is disabled for this build.");
    expect(localizeClientErrorMessage(error.message, "de")).toBe(
      "Der lokale App-Login ist in diesem Build deaktiviert.",
    );
  });
});
